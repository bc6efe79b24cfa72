/*
 * Turns the two tab-separated list files into a vector of loads, then runs these one at a time
 * through the bcp tool. ReadDataLists fills the vector, checks its names and settles which loads
 * replace rows. RunBulkCopies has BulkCopyCommand build each command line and stops at the first
 * failure. Neither of these two checks a name again, so only loads that ReadDataLists answered
 * with 0 should reach them.
 */
#include "setup/provisor/data_list.h"

#include <strings.h>

#include <fstream>

#include "platform/paths/paths.h"
#include "setup/provisor/command_values.h"
#include "setup/provisor/debug_output.h"
#include "setup/provisor/run_hidden.h"
#include "setup/provisor/trim.h"

namespace setup {

namespace {

bool ReadList(const std::string& path, std::vector<DataListLoad>* pLoads) {
  std::ifstream list(path, std::ios::binary);
  if (!list) return false;
  std::string line;
  while (std::getline(list, line)) {
    TrimRight(line);
    if (line.empty()) continue;
    size_t tab = line.find('\t');
    DataListLoad load{line, line};
    if (tab != std::string::npos) {
      size_t next = line.find('\t', tab + 1);
      load.dataFile = line.substr(0, tab);
      // For "a.txt", tab, "T1", tab, "x" the tabs are at 5 and 8, so the length is 8 - 5 - 1 = 2
      // and the table is "T1".
      load.table = line.substr(tab + 1, next == std::string::npos ? std::string::npos : next - tab - 1);
    }
    pLoads->push_back(load);
  }
  return true;
}

}  // namespace

int32_t ReadDataLists(const std::string& call, const std::string& folder, const std::string& language,
                      std::vector<DataListLoad>* pLoads) {
  pLoads->clear();
  if (!ReadList(platform::paths::Join(folder, "\\DataLoad.txt"), pLoads)) return -1;
  if (!ReadList(platform::paths::Join(folder, language == "ja" ? "\\DataLoadJpn.txt" : "\\DataLoadEng.txt"), pLoads))
    return -1;
  CommandValueCheck check(call);
  for (size_t i = 0; i < pLoads->size(); ++i) {
    DataListLoad& load = (*pLoads)[i];
    check.SqlName("the table", load.table).FileName("the data file", load.dataFile);
    // Compares with every earlier load of both lists, ignoring case, and stops at the first match:
    // for tables A, B, a the third load gets replace = false, or it would wipe the rows of the
    // first.
    for (size_t j = 0; j < i && load.replace; ++j) load.replace = strcasecmp((*pLoads)[j].table.c_str(), load.table.c_str()) != 0;
  }
  // After a refusal *pLoads still holds the lines read, so the caller must go by the result, not
  // by the vector.
  return check.Ok() ? 0 : kInvalidParameter;
}

std::string BulkCopyCommand(const std::string& folder, const DataListLoad& load, const std::string& database,
                            const std::string& server, const std::string& options) {
  // Database and table stand unquoted, and options is appended as it is, so it must bring its own
  // leading blank.
  return Quoted(platform::paths::Join(folder, "\\bcp")) + " " + database + ".." + load.table + " in " +
         Quoted(platform::paths::Join(folder, "\\") + load.dataFile) + " -S" + Quoted(server) + options +
         (load.replace ? " -h" + Quoted("REPLACE") : std::string());
}

int32_t RunBulkCopies(const std::string& call, const std::string& folder, const std::vector<DataListLoad>& loads,
                      const std::string& database, const std::string& server, const std::string& options) {
  for (const auto& load : loads) {
    std::string command = BulkCopyCommand(folder, load, database, server, options);
    std::string output;
    int32_t result = RunHidden(command, command, &output);
    if (result == 0) continue;
    // bcp's message made one line: its line breaks as blanks, other control characters dropped.
    std::string reason;
    for (char c : output) {
      if (c == '\n' || c == '\r') c = ' ';
      if (c == ' ' && (reason.empty() || reason.back() == ' ')) continue;
      // The cast keeps bytes from 0x80 up, as in UTF-8 text, which a signed char would make
      // negative and drop.
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) reason += c;
    }
    while (!reason.empty() && reason.back() == ' ') reason.pop_back();
    OutputDebugText(call + ": the load of " + load.table + " into " + database + " failed (" + std::to_string(result) +
                    ")" + (reason.empty() ? std::string() : ": " + reason));
    return result;
  }
  return 0;
}

}  // namespace setup
