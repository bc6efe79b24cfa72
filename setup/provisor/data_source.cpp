#include "setup/provisor/data_source.h"

#include <fcntl.h>
#include <glob.h>
#include <odbcinst.h>
#include <sys/stat.h>
#include <unistd.h>

// unixODBC's folder of the system configuration files ($ODBCSYSINI, else its built-in one).
extern "C" char* odbcinst_system_file_path(char* buffer);

#include <cerrno>

#include "platform/database/catalog_folder.h"
#include "platform/file/shared_file_edit.h"
#include "platform/file/whole_file_writer.h"
#include "platform/registry/registry.h"
#include "setup/provisor/command_values.h"
#include "setup/provisor/debug_output.h"
#include "setup/provisor/registry_strings.h"

namespace setup {

namespace {

constexpr const char* kIni = "odbc.ini";
constexpr const char* kListing = "ODBC Data Sources";
constexpr const char* kProductListing = "SQL Server";  // the driver's name in the product's listing

std::string SystemFile() {
  // The answer may be the library's own kept copy rather than the buffer.
  char buffer[4097] = {};
  const char* folder = odbcinst_system_file_path(buffer);
  if (folder == nullptr || folder[0] == '\0') return "";
  return std::string(folder) + "/" + kIni;
}

// True (and told) when a link stands at odbc.ini's name that no edit may follow.
bool LinkAtSystemFile() {
  std::string why;
  const std::string path = SystemFile();
  if (path.empty() || platform::file::MayFollowLinkAt(path, why)) return false;
  OutputDebugText("The system data sources were left as they are: " + why);
  return true;
}

// The system odbc.ini must exist before odbcinst writes into it. The library rewrites the
// file through whatever stands at its name: an administrator's link is followed, a
// stranger's in a folder every user may write is refused.
bool EnsureSystemFile() {
  const std::string path = SystemFile();
  if (path.empty() || LinkAtSystemFile()) return false;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    OutputDebugText("The system data sources " + path + " cannot be written: " + platform::file::ReasonText(errno));
    return false;
  }
  close(fd);
  return true;
}

// Every edit of odbc.ini (the library reads, changes and writes it whole) holds its
// shared-edit lock, so two set-up calls at once keep both their data sources.
struct SystemFileEdit {
  platform::file::SharedFileEdit lock{SystemFile()};
};

// Writes one value to the system data sources; the mode is put back afterwards.
bool WriteValue(const std::string& section, const std::string& name, const char* text) {
  UWORD oldMode = ODBC_BOTH_DSN;
  SQLGetConfigMode(&oldMode);
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  BOOL ok = SQLWritePrivateProfileString(section.c_str(), name.empty() ? nullptr : name.c_str(), text, kIni);
  SQLSetConfigMode(oldMode);
  return ok != 0;
}

std::string ReadValue(const std::string& section, const std::string& name) {
  UWORD oldMode = ODBC_BOTH_DSN;
  SQLGetConfigMode(&oldMode);
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  char buffer[4096] = {};
  int n = SQLGetPrivateProfileString(section.c_str(), name.c_str(), "", buffer, sizeof buffer, kIni);
  SQLSetConfigMode(oldMode);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// True when the section exists (its key list is not empty).
bool SectionExists(const std::string& section) {
  UWORD oldMode = ODBC_BOTH_DSN;
  SQLGetConfigMode(&oldMode);
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  char buffer[4096] = {};
  int n = SQLGetPrivateProfileString(section.c_str(), nullptr, "", buffer, sizeof buffer, kIni);
  SQLSetConfigMode(oldMode);
  return n > 0;
}

// A value stays one line "name=text" of its section: no line break, and a name that neither
// opens a section nor holds the "=".
bool IsOneLineValue(const DataSourceValue& v) {
  return IsLineText(v.name) && IsLineText(v.text) && v.name.find_first_of("[]=") == std::string::npos;
}

// The name is the section's head "[name]" and the listing's line "name=listing".
bool NameFits(const char* call, const std::string& name, const std::string& listing) {
  return CommandValueCheck(call)
      .OdbcLine("the data-source name", name.size() + 2)
      .OdbcLine("the data-source name", name.size() + 1 + listing.size())
      .Ok();
}

bool ValueFits(const char* call, const DataSourceValue& v) {
  const std::string what = "the value " + v.name.substr(0, 64);
  return CommandValueCheck(call).OdbcLine(what.c_str(), v.name.size() + 1 + v.text.size()).Ok();
}

}  // namespace

std::string SqliteOdbcDriver() {
  std::string set = platform::registry::ReadSetting(kSetupSettingsKey, "OdbcDriver", "");
  if (!set.empty()) return set;
  std::string found = "libsqlite3odbc.so";
  glob_t g{};
  if (glob("/usr/lib/*/odbc/libsqlite3odbc.so", 0, nullptr, &g) == 0 && g.gl_pathc > 0) found = g.gl_pathv[0];
  else if (glob("/usr/lib/odbc/libsqlite3odbc.so", 0, nullptr, &g) == 0 && g.gl_pathc > 0) found = g.gl_pathv[0];
  globfree(&g);
  return found;
}

std::string CatalogFileOf(const std::string& database) {
  std::string folder = platform::database::CatalogFolder();
  std::string existing = platform::database::FindCatalogFile(folder, database);
  return existing.empty() ? folder + "/" + database + platform::database::kCatalogSuffix : existing;
}

int32_t WriteSystemDataSource(const char* call, const std::string& name, const std::vector<DataSourceValue>& values,
                              const std::string& listing) {
  if (name.empty() || name.find_first_of("[]\r\n") != std::string::npos) return kCannotWrite;
  // Every value is a line of odbc.ini: a line break in one would add lines of its own.
  for (const auto& v : values)
    if (!IsOneLineValue(v)) return kCannotWrite;
  if (!IsLineText(listing)) return kCannotWrite;
  // And each line must come back whole: the section's head, its values and its listing.
  if (!NameFits(call, name, listing)) return kInvalidParameter;
  for (const auto& v : values)
    if (!ValueFits(call, v)) return kInvalidParameter;
  SystemFileEdit edit;
  if (!EnsureSystemFile()) return kCannotWrite;
  for (const auto& v : values)
    if (!WriteValue(name, v.name, v.text.c_str())) return kCannotWrite;
  return WriteValue(kListing, name, listing.c_str()) ? 0 : kCannotWrite;
}

int32_t RemoveProductDataSource(const std::string& name) {
  if (!CommandValueCheck("DeleteDSN").DataSourceName("the data-source name", name).Ok()) return kInvalidParameter;
  // A name too long for odbc.ini's lines was never written there.
  if (!NameFits("DeleteDSN", name, kProductListing)) return kInvalidParameter;
  return RemoveSystemDataSource(name);
}

int32_t SetDataSourceValue(const char* call, const std::string& name, const DataSourceValue& value) {
  SystemFileEdit edit;
  if (LinkAtSystemFile()) return kCannotWrite;
  if (!SectionExists(name)) return kValueNotFound;
  if (!IsOneLineValue(value)) return kCannotWrite;
  if (!ValueFits(call, value)) return kInvalidParameter;
  return WriteValue(name, value.name, value.text.c_str()) ? 0 : kCannotWrite;
}

int32_t RemoveSystemDataSource(const std::string& name) {
  SystemFileEdit edit;
  if (LinkAtSystemFile()) return kCannotWrite;
  if (name.empty() || !SectionExists(name)) return kValueNotFound;
  if (!WriteValue(name, "", nullptr)) return kCannotWrite;
  if (!ReadValue(kListing, name).empty() && !WriteValue(kListing, name, nullptr)) return kCannotWrite;
  return 0;
}

std::string ReadDataSourceValue(const std::string& name, const std::string& value) { return ReadValue(name, value); }

int32_t CreateProductDataSource(const std::string& name, const std::string& server, const std::string& database) {
  if (!CommandValueCheck("CreateDSN")
           .DataSourceName("the data-source name", name)
           .Server("the server", server)
           .SqlName("the database name", database)
           .Ok())
    return kInvalidParameter;
  return WriteSystemDataSource("CreateDSN", name,
                               {{"Trusted_Connection", "yes"},
                                {"Database", CatalogFileOf(database)},
                                {"Description", "Connection to " + database},
                                {"Server", server},
                                {"Driver", SqliteOdbcDriver()}},
                               kProductListing);
}

}  // namespace setup
