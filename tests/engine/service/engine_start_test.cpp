#include "engine/service/engine_start.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"
#include "platform/database/catalog_folder.h"
#include "platform/database/handle_pool.h"
#include "tests/fakes/read_only_file.h"
#include "tests/fakes/test_installation.h"
#include "tests/fakes/text_count.h"

namespace {

// The storage list's performance status, refused at the start by a read-only catalog, is
// tried again at every retry: the statement is logged at the first refusal only, the count of
// refused attempts once it is written, and the retries end then.
TEST(EngineStart, AReadOnlySpellLogsTheRefusedPerformanceStatusResetOnce) {
  constexpr int kRetries = 20;
  // No handle of this process stays open on the catalog (an engine starting): a handle
  // closed while another held the file would leave SQLite a writable descriptor to reuse.
  tavtest::TestInstallation install("MSSQL", false);
  {
    RUXDatabaseInterface db;
    ASSERT_TRUE(db.OpenGlobalConnection());
    ASSERT_TRUE(db.ExecuteQuery("INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Name, Perf_Status) VALUES (1, 'a', 3)"));
  }
  platform::database::HandlePool::Clear();
  tavtest::ReadOnlyFile catalog(platform::database::FindCatalogFile(install.CatalogFolder(), "TAV_v3_0"));
  if (!catalog.Holds()) GTEST_SKIP() << "this thread writes read-only files";
  RUXDatabaseInterface product;
  ZR7DatabaseInterface management;
  EngineStart start(product, management);
  const char* kStatement = "UPDATE TAV_Licensed_Storage SET Perf_Status = 0";
  for (int i = 0; i < kRetries; ++i) ASSERT_FALSE(start.RetryLeft()) << i << install.LogText();
  EXPECT_FALSE(start.IsPerfStatusReset());
  EXPECT_EQ(1u, tavtest::CountOf(install.LogText(), kStatement)) << install.LogText();

  catalog.MakeWritable();
  EXPECT_TRUE(start.RetryLeft()) << install.LogText();
  EXPECT_TRUE(start.IsPerfStatusReset());
  const std::string log = install.LogText();
  EXPECT_EQ(1u, tavtest::CountOf(log, kStatement));
  EXPECT_EQ(1u, tavtest::CountOf(log, "EngineStart - TAV_Licensed_Storage Perf_Status reset after " +
                                          std::to_string(kRetries) + " failed attempts"))
      << log;
  RUXDatabaseInterface db;
  EXPECT_EQ(0, db.ExecuteForIntValue("SELECT COUNT(*) AS N FROM TAV_Licensed_Storage WHERE Perf_Status <> 0", "N"));
}

}  // namespace
