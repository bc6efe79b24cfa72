// Servers of the monitored list and enclosures of the storage list take their device keys
// through one allocation: no key is handed out twice, whichever list asks and in which order.
#include <string>

#include <gtest/gtest.h>

#include "engine/web/discovered_server_sync.h"
#include "foundation/device_key_allocation.h"
#include "foundation/rux_database_interface.h"
#include "tests/engine/web/web_test_support.h"
#include "tests/fakes/test_installation.h"

using platform::database::Value;
using tavtest::ProductRows;
using tavtest::Rows;
using tavtest::RunProductSql;

namespace {

int64_t AddStorageRow(const std::string& serial) {
  RUXDatabaseInterface db;
  EXPECT_TRUE(db.OpenConnection());
  int64_t key = 0;
  EXPECT_TRUE(InsertWithNewDeviceKey(
      db, "INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Serial_Number, Log_Statistics, Perf_Status) VALUES (?, ?, 0, 0)",
      {{Value::Text(serial)}}, key));
  db.CloseConnection();
  return key;
}

TEST(DeviceKeys, ServersAndEnclosuresNeverShareAKey) {
  tavtest::TestInstallation install;
  RunProductSql(
      "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial) VALUES (1, 'S1');"
      "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Serial) VALUES (2, 'S2');");
  EXPECT_EQ(1, AddStorageRow("ENC-1"));
  ASSERT_TRUE(ReconcileMonitoredServers());
  EXPECT_EQ(4, AddStorageRow("ENC-2"));
  EXPECT_EQ((Rows{{"1", "ENC-1"}, {"2", "S1"}, {"3", "S2"}, {"4", "ENC-2"}}),
            ProductRows("SELECT TAV_Device_Key, Server_Serial AS S FROM TAV_Monitored_Servers UNION "
                        "SELECT TAV_Device_Key, Serial_Number FROM TAV_Licensed_Storage ORDER BY 1"));

  // A key once handed out is not handed out again, even when its row is gone.
  RunProductSql("DELETE FROM TAV_Licensed_Storage WHERE TAV_Device_Key = 4");
  EXPECT_EQ(5, AddStorageRow("ENC-3"));
  // And a key in use above the counter (a row from an older installation) is passed over.
  RunProductSql("INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time) VALUES (20, '2005-10-03 10:00:00')");
  EXPECT_EQ(21, AddStorageRow("ENC-4"));
}

TEST(DeviceKeys, NothingIsInsertedWithoutTheCounter) {
  tavtest::TestInstallation install;
  RunProductSql("DROP TABLE TAV_Device_Key_Counter");
  RUXDatabaseInterface db;
  ASSERT_TRUE(db.OpenConnection());
  int64_t key = -1;
  EXPECT_FALSE(InsertWithNewDeviceKey(
      db, "INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Serial_Number) VALUES (?, ?)", {{Value::Text("E")}}, key));
  db.CloseConnection();
  EXPECT_EQ(-1, key);
  EXPECT_TRUE(ProductRows("SELECT * FROM TAV_Licensed_Storage").empty());
}

}  // namespace
