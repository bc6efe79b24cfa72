// The file map the database tests' catalog handles open with: the default, or the bytes a run
// names in TAV_TEST_CATALOG_MAP (the engine's service runs with none, 0), so that one suite
// covers both. Called from a fixture's SetUp, before its first open, on the test's thread.
#pragma once

#include <cstdlib>

#include "platform/database/catalog_handle.h"

namespace tavtest {

inline void UseTestCatalogMap() {
  const char* bytes = std::getenv("TAV_TEST_CATALOG_MAP");
  platform::database::CatalogHandle::SetMappedBytes(bytes != nullptr ? std::atoll(bytes)
                                                                     : platform::database::CatalogHandle::kMappedBytes);
}

}  // namespace tavtest
