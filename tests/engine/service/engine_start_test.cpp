#include "engine/service/engine_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/server/server_scheduler.h"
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

// A product catalog that cannot be opened at the start (its folder not writable, and no log
// or shared memory of it left): why nothing is sampled is logged once, the retries log
// nothing, and the first retry after the folder became writable makes the start, whose
// scheduler then runs.
TEST(EngineStart, ACatalogFolderNotWritableAtTheStartIsRetriedQuietlyUntilItOpens) {
  constexpr int kRetries = 20;
  tavtest::TestInstallation install("MSSQL", false);
  {
    RUXDatabaseInterface product;
    ZR7DatabaseInterface management;
    ASSERT_TRUE(product.OpenGlobalConnection());
    ASSERT_TRUE(management.OpenGlobalConnection());
  }
  platform::database::HandlePool::Clear();  // the last handles close: the log and shared memory go
  const std::string folder = install.CatalogFolder();
  struct FolderMode {  // searchable and writable again whatever happens
    std::string path;
    ~FolderMode() { chmod(path.c_str(), 0755); }
  } mode{folder};
  tavtest::ReadOnlyFile notWritable(folder);  // for this thread and those it starts
  ASSERT_EQ(0, chmod(folder.c_str(), 0555));
  const std::string probe = folder + "/probe";
  const int fd = open(probe.c_str(), O_CREAT | O_WRONLY, 0644);
  if (fd >= 0) {
    close(fd);
    unlink(probe.c_str());
    GTEST_SKIP() << "this thread writes in folders that are not writable";
  }
  RUXDatabaseInterface product;
  ZR7DatabaseInterface management;
  EngineStart start(product, management);
  start.Run();
  start.Stop();  // the retries are made here, one at a time
  EXPECT_FALSE(start.IsSchedulerStarted());
  const std::string atStart = install.LogText();
  EXPECT_EQ(1u, tavtest::CountOf(atStart, "EngineStart - No server is sampled: the product database cannot be opened"))
      << atStart;
  for (int i = 0; i < kRetries; ++i) ASSERT_FALSE(start.RetryLeft()) << i;
  EXPECT_EQ(atStart, install.LogText());

  ASSERT_EQ(0, chmod(folder.c_str(), 0755));
  EXPECT_TRUE(start.RetryLeft()) << install.LogText();
  EXPECT_TRUE(start.IsSchedulerStarted());
  EXPECT_TRUE(start.IsPerfStatusReset());
  const std::string log = install.LogText().substr(atStart.size());
  EXPECT_NE(std::string::npos, log.find("EngineStart - The product database opens now")) << log;
  EXPECT_NE(std::string::npos, log.find(" loaders) created")) << log;
  EXPECT_EQ(1u, tavtest::CountOf(log, "TAV_Licensed_Storage Perf_Status reset after 1 failed attempt")) << log;
  GetServerScheduler().Destroy();
}

}  // namespace
