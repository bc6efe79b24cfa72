/*
 * Fills the settings object from a file of key=value lines whose folder comes from the registry.
 * Keys must match exactly, other lines are skipped, and a repeated key overwrites the earlier
 * value.
 */
#include "setup/quietstarter/legacy_database_settings.h"

#include <fstream>

#include "foundation/base64_decoder.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "setup/provisor/registry_strings.h"
#include "setup/provisor/trim.h"

void LegacyDatabaseSettings::Load() {
  std::string folder = setup::RegReadString(platform::registry::kLocalMachine, "Software\\Torvex\\Lumerak Manager XE",
                                            "DestDir");
  std::ifstream in(platform::paths::Join(folder, "\\config\\database.props"), std::ios::binary);
  DatabaseName = kDatabaseName;
  if (!in) return;
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    // Only the first '=' splits the line, so the '=' padding of a Base64 value stays in the value.
    std::string value = line.substr(eq + 1);
    if (key == "torvex.Database.server") {
      ServerName = value;
      // The file is opened in binary, so a carriage return before the line feed is still there and
      // goes here.
      setup::TrimRight(ServerName);
    } else if (key == "torvex.Database.username") {
      UserName = value;
      setup::TrimRight(UserName);
    } else if (key == "torvex.Database.authentication") {
      setup::TrimRight(value);
      // Any value but "Windows" counts as "SQL", even an empty one.
      Authentication = value == "Windows" ? "Windows" : "SQL";
    } else if (key == "torvex.Database.ep") {
      StoredPassword = value;
      setup::TrimRight(StoredPassword);
      Base64Decoder decoder;
      const char* decoded = decoder.Decode(StoredPassword.c_str());
      Password = decoded != nullptr ? std::string(decoded) : std::string();
    }
  }
}
