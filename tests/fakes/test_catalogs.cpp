/*
 * Sets up database files for a test by copying two templates into a temporary folder and writing a
 * registry text that names it. The handle pool is cleared on destruction.
 */
#include "tests/fakes/test_catalogs.h"

#include <filesystem>
#include <stdexcept>

#include "platform/database/handle_pool.h"

namespace tavtest {

namespace fs = std::filesystem;

namespace {

std::string RegistryText(const std::string& folder, const std::string& extra) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database]\nFolder=" + folder +
         "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database\\Links]\nTAV_DVKOR=DVKOR\n" + extra;
}

}  // namespace

// The registry starts empty because its own temporary folder has to exist before the database path
// can be formed.
TestCatalogs::TestCatalogs(const std::string& extraRegistry) : m_registry("") {
  m_sFolder = m_registry.dir().File("databases");
  fs::create_directories(m_sFolder);
  for (const char* name : {"TAV_v3_0.sqlite", "DVKOR.sqlite"}) {
    fs::path from = fs::path(TAV_CATALOG_TEMPLATE_DIR) / name;
    if (!fs::exists(from)) throw std::runtime_error("template catalog missing: " + from.string());
    fs::copy_file(from, fs::path(m_sFolder) / name);
  }
  // The registry file is written again now that the folder is known.
  m_registry.dir().Write(fs::path(m_registry.file()).filename().string(), RegistryText(m_sFolder, extraRegistry));
}

// This body runs before the members are destroyed, so pooled handles are closed before the folder
// is removed.
TestCatalogs::~TestCatalogs() { platform::database::HandlePool::Clear(); }

}  // namespace tavtest
