/*
 * Turns a user, a net service name and a password into a checked log-on. CheckLogOn splits the
 * name at "@", has ResolveServiceName look the service up in the name file under the registry's
 * Oracle home, confirms that a catalog file exists, and only then has CheckAccount compare the
 * password with the stored hash. The functions keep no state between calls: accounts and the name
 * file are read afresh each time.
 */
#include "platform/sqltools/oracle_client.h"

#include <crypt.h>
#include <strings.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "platform/database/catalog_folder.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/sqltools/tool_options.h"

namespace platform::sqltools {

namespace reg = platform::registry;

namespace {

// The value of the account, found without regard to case.
std::string AccountValue(const std::string& user) {
  // The first name that matches wins; an unknown user and an account with an empty value both give
  // "".
  for (const auto& name : reg::ValueNames(kAccountsKey))
    if (strcasecmp(name.c_str(), user.c_str()) == 0) return reg::ReadSetting(kAccountsKey, name, "");
  return "";
}

}  // namespace

std::string OracleHome() { return reg::ReadSetting("HKEY_LOCAL_MACHINE\\SOFTWARE\\oracle", "ORACLE_HOME", ""); }

std::string NameFilePath() { return platform::paths::Join(OracleHome(), "\\network\\admin\\tnsnames.ora"); }

std::string ResolveServiceName(const std::string& netServiceName) {
  if (netServiceName.empty()) return "";
  std::ifstream in(NameFilePath(), std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  // The entry runs from "NAME =" at a line's start to the next such line.
  static const std::regex kEntryStart(R"((^|\n)([A-Za-z0-9_.\-]+)[ \t]*=)");
  static const std::regex kService(R"(\(\s*SERVICE_NAME\s*=\s*([^)\s]+)\s*\))", std::regex::icase);
  std::vector<std::pair<size_t, std::string>> starts;
  // Group 2 is the name itself, so an offset skips the newline matched before it: "A=1\nBB=2"
  // gives (0, "A") and (4, "BB"), and A's entry is the four characters from 0.
  for (std::sregex_iterator it(text.begin(), text.end(), kEntryStart), end; it != end; ++it)
    starts.emplace_back(static_cast<size_t>(it->position(2)), (*it)[2].str());
  for (size_t i = 0; i < starts.size(); ++i) {
    // The first entry of that name decides: without a SERVICE_NAME in it the result is empty, even
    // if a later duplicate has one.
    if (strcasecmp(starts[i].second.c_str(), netServiceName.c_str()) != 0) continue;
    size_t stop = i + 1 < starts.size() ? starts[i + 1].first : text.size();
    std::string entry = text.substr(starts[i].first, stop - starts[i].first);
    std::smatch m;
    if (std::regex_search(entry, m, kService)) return m[1].str();
    return "";
  }
  return "";
}

bool CheckAccount(const std::string& user, const std::string& password, bool* pDba) {
  std::string value = AccountValue(user);
  if (value.empty()) return false;
  // With no blank, find gives npos and the whole value is the hash.
  std::string hash = value.substr(0, value.find(' '));
  *pDba = value.find(" DBA") != std::string::npos;
  crypt_data data{};
  // The stored hash also serves as the setting, since it carries its own method and salt. Failure
  // shows as null or a string starting with "*".
  const char* computed = crypt_r(password.c_str(), hash.c_str(), &data);
  return computed != nullptr && computed[0] != '*' && hash == computed;
}

bool HasDbaRole(const std::string& user) { return AccountValue(user).find(" DBA") != std::string::npos; }

LogOn CheckLogOn(const std::string& userAtService, const std::string& password) {
  LogOn logOn;
  size_t at = userAtService.find('@');
  logOn.user = userAtService.substr(0, at);
  // Without "@" the service is empty, which ends in ORA-12154 below.
  logOn.netServiceName = at == std::string::npos ? "" : userAtService.substr(at + 1);
  if (logOn.user.find('/') != std::string::npos) {
    logOn.error = "ORA-01017: invalid username/password; logon denied";
    return logOn;
  }
  std::string service = ResolveServiceName(logOn.netServiceName);
  std::string folder = platform::database::CatalogFolder();
  if (service.empty() || !platform::database::IsValidCatalogName(service) ||
      platform::database::FindCatalogFile(folder, service).empty()) {
    logOn.error = "ORA-12154: TNS:could not resolve the connect identifier specified";
    return logOn;
  }
  if (!CheckAccount(logOn.user, password, &logOn.dba)) {
    logOn.error = "ORA-01017: invalid username/password; logon denied";
    return logOn;
  }
  // Set only once every check has passed; callers tell success by an empty error.
  logOn.catalog = service;
  return logOn;
}

bool ReadPassword(const std::string& file, std::string* pPassword) {
  if (!file.empty()) return ReadPasswordFile(file, pPassword);
  std::string line;
  // At end of input the line stays empty, and the result is still true with an empty password.
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  *pPassword = line;
  return true;
}

std::string OracleConnectionString(const std::string& user, const std::string& password, const std::string& catalog) {
  return "Provider=OraOLEDB.Oracle;User ID=" + ConnectionValue(user) + ";Password=" + ConnectionValue(password) +
         ";Data Source=" + ConnectionValue(catalog);
}

}  // namespace platform::sqltools
