// The SQLite library's set-up for many threads: in force once a catalog is open (the test
// main makes it first, as a program's first catalog does), with no memory statistics kept
// and no connection guarded by a mutex of its own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "platform/database/catalog_handle.h"
#include "platform/database/sqlite_library.h"
#include "tests/fakes/temp_dir.h"

namespace db = platform::database;

TEST(SqliteLibrary, SetUpForManyThreadsBeforeTheFirstCatalog) {
  EXPECT_TRUE(db::SetUpSqliteLibrary());
  EXPECT_TRUE(db::SetUpSqliteLibrary()) << "a later call answers the first one's result";
  tavtest::TempDir dir;
  db::Error error;
  std::unique_ptr<db::CatalogHandle> handle = db::CatalogHandle::Open(dir.File("c.sqlite"), true, &error);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(handle->Run("CREATE TABLE t (a TEXT)", &error));
  ASSERT_TRUE(handle->Run("INSERT INTO t VALUES ('a text long enough to be allocated')", &error));
  // With statistics on, every allocation above would be counted under the process's one lock.
  EXPECT_EQ(0, sqlite3_memory_used());
  EXPECT_EQ(0, sqlite3_memory_highwater(0));
  // Multi-thread mode: a connection opened without asking for it has no mutex either.
  sqlite3* plain = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(dir.File("c.sqlite").c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr));
  EXPECT_EQ(nullptr, sqlite3_db_mutex(plain));
  sqlite3_close(plain);
}
