/*
 * Gives two storage rows nonzero performance statuses, then expects the registry's reset to leave
 * no row with one.
 */
#include "engine/storage/fibre/ns_enclosure_registry.h"

#include <gtest/gtest.h>

#include "foundation/rux_database_interface.h"
#include "tests/fakes/test_installation.h"

namespace {

TEST(NSEnclosureRegistry, ResetsThePerformanceStatusOfEveryStorageEntry) {
  tavtest::TestInstallation install;
  {
    // The inner scope ends the seeding connection before the reset runs; the result is read
    // through a new one.
    RUXDatabaseInterface db;
    ASSERT_TRUE(db.OpenConnection());
    ASSERT_TRUE(db.ExecuteQuery("INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Perf_Status) VALUES (1, 'a', 3)"));
    ASSERT_TRUE(db.ExecuteQuery("INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Perf_Status) VALUES (2, 'b', 4)"));
    db.CloseConnection();
  }
  GetNSEnclosureRegistry().ResetPerfStatus();
  RUXDatabaseInterface db;
  EXPECT_EQ(0, db.ExecuteForIntValue("SELECT COUNT(*) AS N FROM TAV_Licensed_Storage WHERE Perf_Status <> 0", "N"));
  // Both calls must return the same object, so callers share one registry.
  EXPECT_EQ(&GetNSEnclosureRegistry(), &GetNSEnclosureRegistry());
}

}  // namespace
