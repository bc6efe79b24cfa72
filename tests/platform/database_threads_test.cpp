// The database stand-in's shared state under several threads at once: the connections of one
// catalog, its pooled and retired handles, its write turn and its writer, while the catalog's
// file turns read-only and writable again. Run under the thread sanitizer: a fixed count of
// operations each, no test waits on the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/catalog_builder.h"
#include "platform/database/catalog_folder.h"
#include "platform/database/connection.h"
#include "platform/database/handle_pool.h"
#include "tests/fakes/open_descriptors.h"
#include "tests/fakes/read_only_file.h"
#include "tests/fakes/temp_dir.h"

namespace db = platform::database;

namespace {

const char* kThreadsCatalog = "Provider=sqloledb;Data Source=dbhost;Initial Catalog=TAV_v3_0;Integrated Security=SSPI";

std::string CatalogScript(const std::string& name) { return std::string(TAV_FIXTURES_DIR) + "/database/" + name; }

class DatabaseThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pRegistry = std::make_unique<tavtest::TempRegistry>(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Database]\nFolder=" + m_dir.path() + "\n");
    db::Error e;
    ASSERT_TRUE(db::CreateCatalog(m_dir.path(), "TAV_v3_0", {CatalogScript("product.sql")}, false, &e)) << e.description;
    m_sPath = db::FindCatalogFile(m_dir.path(), "TAV_v3_0");
    db::HandlePool::Clear();
  }
  void TearDown() override { db::HandlePool::Clear(); }

  tavtest::TempDir m_dir;
  std::unique_ptr<tavtest::TempRegistry> m_pRegistry;
  std::string m_sPath;
};

// One connection reads forward and drops each result unread, while another thread, which
// finds the catalog read-only, opens, has its write refused and closes, again and again:
// each refusal retires the catalog's handles, the reader's among them, and the reader's
// handle is let go only where its own thread is not inside it (not while the result it
// dropped still finalizes its statement). Every read succeeds on a handle of its own time.
TEST_F(DatabaseThreads, AReaderKeepsReadingWhileAnotherThreadsRefusedWritesRetireItsHandle) {
  constexpr int kReads = 3000;
  constexpr int kWrites = 300;
  std::atomic<bool> readOnly{false};
  std::atomic<int> refused{0};
  std::thread writer([&] {
    tavtest::ReadOnlyFile file(m_sPath);  // for this thread only: the reader still could write
    if (!file.Holds()) return;
    readOnly = true;
    for (int i = 0; i < kWrites; ++i) {
      db::Connection c;
      if (!c.Open(kThreadsCatalog)) {
        ADD_FAILURE() << "open: " << c.GetLastError().description;
        return;
      }
      if (!c.Execute("update Server_Metrics set Busy = Busy")) ++refused;
      c.Close();
    }
  });
  db::Connection reader;
  ASSERT_TRUE(reader.Open(kThreadsCatalog));
  int read = 0;
  for (int i = 0; i < kReads; ++i) {
    std::shared_ptr<db::Recordset> rs;
    if (!reader.ExecuteForwardOnly("select TAV_Device_Key, Busy from Server_Metrics order by rowid", {}, &rs)) {
      ADD_FAILURE() << "read " << i << ": " << reader.GetLastError().description;
      break;
    }
    bool eof = true;
    if (rs->IsEOF(&eof) && !eof) ++read;
  }
  writer.join();
  if (!readOnly) GTEST_SKIP() << "this thread writes read-only files";
  EXPECT_EQ(kReads, read);
  EXPECT_GT(refused.load(), 0);
  EXPECT_TRUE(reader.Close());
}

}  // namespace
