/*
 * Turns a tool's argument words into valued options, flags and plain words, then answers what such
 * a tool asks next: its password, log-in, default database, connection string and call log.
 * ParseOptions walks the words by index and lets OptionValue move that index when a value stands
 * in the next word, with IsOptionWord deciding which words cannot be values. LogInName reads the
 * parsed result, and SetDefaultDatabase writes the registry values that DefaultDatabase looks up.
 * Nothing is kept in memory between calls.
 */
#include "platform/sqltools/tool_options.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/registry/registry.h"

namespace platform::sqltools {

bool ParsedOptions::Has(char option) const {
  return values.count(option) != 0 || std::find(flags.begin(), flags.end(), option) != flags.end();
}

std::string ParsedOptions::Value(char option) const {
  auto it = values.find(option);
  return it == values.end() ? std::string() : it->second;
}

bool IsOptionWord(const std::string& word, const std::string& letters) {
  return word.size() >= 2 && word[0] == '-' && letters.find(word[1]) != std::string::npos;
}

std::string OptionValue(const std::vector<std::string>& arguments, size_t* pIndex,
                        const std::function<bool(const std::string&)>& isNoValue) {
  const std::string& a = arguments[*pIndex];
  if (a.size() > 2) return a.substr(2);
  // The index moves only here, so the caller's own ++i then steps past the value: for {"-S",
  // "srv", "x"} it goes from 0 to 1, and parsing goes on at "x".
  if (*pIndex + 1 < arguments.size() && !isNoValue(arguments[*pIndex + 1])) return arguments[++*pIndex];
  return std::string();
}

ParsedOptions ParseOptions(const std::vector<std::string>& arguments, const std::string& withValue,
                           const std::string& flags) {
  ParsedOptions parsed;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a.size() < 2 || a[0] != '-') {
      parsed.words.push_back(a);
      continue;
    }
    char letter = a[1];
    // Valued letters are tried first, so a letter in both lists takes a value. A repeated valued
    // option keeps its last value; a flag with text after its letter, as in "-Ex", is an error
    // when E is only a flag.
    if (withValue.find(letter) != std::string::npos) {
      parsed.values[letter] =
          OptionValue(arguments, &i, [&](const std::string& word) { return IsOptionWord(word, withValue + flags); });
    } else if (flags.find(letter) != std::string::npos && a.size() == 2) {
      parsed.flags.push_back(letter);
    } else {
      parsed.error = "unknown option " + a;
    }
    if (!parsed.error.empty()) break;
  }
  return parsed;
}

bool ReadPasswordFile(const std::string& path, std::string* pPassword) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The checks use the open descriptor, not the path, so they hold for the very file that is read.
  // Mode 0600 passes; 0640 leaves 040 under the mask and is refused.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 && st.st_uid == geteuid();
  std::string text;
  char buffer[1024];
  ssize_t n = 0;
  while (ok && (n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  if (!ok) return false;
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  *pPassword = text;
  return true;
}

std::string ConnectionValue(const std::string& value) {
  bool plain = value.find_first_of(";\"'") == std::string::npos &&
               (value.empty() || (value.front() != ' ' && value.back() != ' ' && value.front() != '\t' &&
                                  value.back() != '\t'));
  if (plain) return value;
  std::string quoted = "\"";
  // An inner quote is doubled so that it does not end the value: a"b becomes "a""b".
  for (char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string LogInName(const ParsedOptions& options, bool trusted) {
  if (!trusted) return options.Value('U');
  passwd* account = getpwuid(geteuid());
  return account != nullptr ? account->pw_name : "";
}

std::string DefaultDatabase(const std::string& logIn) {
  std::string fallback = platform::registry::ReadSetting(kDatabaseSettingsKey, "DefaultDatabase", "master");
  if (logIn.empty()) return fallback;
  return platform::registry::ReadSetting(kLogInsKey, logIn, fallback);
}

bool SetDefaultDatabase(const std::string& logIn, const std::string& database) {
  return platform::registry::CreateKey(kLogInsKey) && platform::registry::WriteString(kLogInsKey, logIn, database);
}

void LogToolCall(const std::string& tool, const std::vector<std::string>& arguments) {
  std::string path = platform::registry::ReadSetting(kDatabaseSettingsKey, "ToolCallLog", "");
  if (path.empty()) return;
  std::string line = tool + "|";
  for (const auto& a : arguments) line += a + "|";
  line += "\n";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // A log that cannot be opened does not stop the tool.
  if (fd < 0) return;
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

std::string SqlServerConnectionString(const std::string& server, const std::string& database) {
  return "Provider=sqloledb;Data Source=" + ConnectionValue(server) + ";Initial Catalog=" + ConnectionValue(database) +
         ";Integrated Security=SSPI";
}

}  // namespace platform::sqltools
