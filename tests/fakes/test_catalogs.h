// Fresh product ("TAV_v3_0") and management-server ("DVKOR") catalogs for one test: copies
// of the template catalogs that the build makes from schema/, in a private folder that a
// private registry names as the database folder, with the link TAV_DVKOR leading to DVKOR.
// Owned by the test that makes it; the registry and folder go with it.
#pragma once

#include <string>

#include "tests/fakes/temp_dir.h"

namespace tavtest {

class TestCatalogs {
 public:
  // extraRegistry: more registry text (sections and values) for the test.
  explicit TestCatalogs(const std::string& extraRegistry = "");
  ~TestCatalogs();  // also closes the idle handles of the stand-in's pool
  TestCatalogs(const TestCatalogs&) = delete;
  TestCatalogs& operator=(const TestCatalogs&) = delete;

  const std::string& Folder() const { return m_sFolder; }
  const TempRegistry& Registry() const { return m_registry; }

  static constexpr const char* kProductConnection =
      "Provider=sqloledb;Data Source=localhost;Initial Catalog=TAV_v3_0;Integrated Security=SSPI";
  static constexpr const char* kManagementConnection =
      "Provider=sqloledb;Data Source=localhost;Initial Catalog=DVKOR;Integrated Security=SSPI";

 private:
  TempRegistry m_registry;
  std::string m_sFolder;
};

}  // namespace tavtest
