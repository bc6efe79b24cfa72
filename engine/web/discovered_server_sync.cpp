#include "engine/web/discovered_server_sync.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "engine/web/list_page_lock.h"
#include "foundation/ado_record_set.h"
#include "foundation/device_key_allocation.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/sql_dialect.h"
#include "foundation/text_helpers.h"
#include "foundation/zr7_database_interface.h"
#include "platform/database/value.h"

namespace {

using platform::database::Parameter;
using platform::database::Value;

constexpr const char* kColumns =
    " (Corvane_Device_Key, Corvane_GUID, Server_Name, Product_Name, Server_Serial, OS_Name, "
    "OS_Version, OS_Description, Server_IP, Server_IP_Number, Agent_Version) ";

// The management agents whose presence makes a device a server the product can monitor.
constexpr const char* kAgentCondition =
    " AND (e.TARGETTYPE = 'TxMgHost.exe' OR e.TARGETTYPE = 'PROBEREV.DLL' or e.TARGETTYPE = 'dvqox' "
    "or e.TARGETTYPE = 'VAZIRAVO.DLL' ) and e.SnapshotID = -1";

// One row per device: a device with several agent identities gives its highest version
// text, and several matching Supported_Software rows only decide whether it is copied.
constexpr const char* kGroupBy =
    " GROUP BY a.DeviceKey, a.GUID, a.Name, a.ProductName, b.SerialNumber, b.OSName, b.OSVersion, "
    "b.OSDescription, c.IPAddress, c.IPAddressNumber ORDER BY a.DeviceKey";

std::string SqlServerCopy(const std::string& d) {
  return std::string("INSERT INTO TAV_Discovered_Servers") + kColumns +
         "SELECT a.DeviceKey, a.GUID, a.Name, a.ProductName, b.SerialNumber, "
         "b.OSName, b.OSVersion, b.OSDescription, c.IPAddress, c.IPAddressNumber, "
         "ISNULL(MAX(e.VERSIONSTRING), ' ') "
         "FROM " + d + ".dbo.DEVICES a "
         "LEFT OUTER JOIN " + d + ".dbo.DB_DEVICEINFOEX b ON a.DeviceKey = b.DeviceKey "
         "JOIN " + d + ".dbo.IPADDRESS c ON a.DeviceKey = c.DeviceKey AND c.ipindex = 0 "
         "JOIN " + d + ".dbo.CIM_SOFTWAREIDENTITY e ON a.DeviceKey = e.NodeId" + kAgentCondition +
         " WHERE a.ProductType = 1 AND EXISTS (SELECT 1 FROM Supported_Software f WHERE f.OS_Name <= b.OSName)" +
         kGroupBy;
}

// A missing serial number becomes one blank, as on SQL Server it stays null: either way the
// reconciliation leaves the device alone.
std::string OracleCopy(const std::string& u) {
  return "INSERT INTO " + u + ".TAV_Discovered_Servers" + kColumns +
         "SELECT a.DeviceKey, NVL(a.GUID, ' '), a.Name, a.ProductName, NVL(b.SerialNumber, ' '), "
         "b.OSName, b.OSVersion, b.OSDescription, c.IPAddress, c.IPAddressNumber, "
         "NVL(MAX(e.VERSIONSTRING), ' ') "
         "FROM DEVICES@TAV_DVKOR a "
         "LEFT OUTER JOIN DB_DEVICEINFOEX@TAV_DVKOR b ON a.DeviceKey = b.DeviceKey "
         "JOIN IPADDRESS@TAV_DVKOR c ON a.DeviceKey = c.DeviceKey AND c.ipindex = 0 "
         "JOIN CIM_SOFTWAREIDENTITY@TAV_DVKOR e ON a.DeviceKey = e.NodeId" + std::string(kAgentCondition) +
         " WHERE a.ProductType = 1 AND EXISTS (SELECT 1 FROM " + u +
         ".Supported_Software f WHERE f.OS_Name <= b.OSName)" + kGroupBy;
}

}  // namespace

bool IsPlainIdentifier(const std::string& name) {
  if (name.empty()) return false;
  unsigned char first = static_cast<unsigned char>(name[0]);
  if (!std::isalpha(first) && first != '_') return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_' && c != '$' && c != '#') return false;
  return true;
}

bool SyncDiscoveredServers() {
  GateLockGuard guard(ListPageLock);
  const bool oracle = ReadDatabaseType() == "Oracle";

  std::string managementDatabase;
  {
    ZR7DatabaseInterface management;
    management.OpenConnection();
    managementDatabase = management.GetDatabaseName();
    management.CloseConnection();
  }

  RUXDatabaseInterface db;
  db.OpenConnection();
  const std::string user = RUXDatabaseInterface::GetSchemaUser();
  const std::string& qualifier = oracle ? user : managementDatabase;
  if (!IsPlainIdentifier(qualifier)) {
    Log(std::string("SyncDiscoveredServers - the ") + (oracle ? "product database user" : "management database name") +
        " from the settings is not a plain name; the server list is not copied");
    db.CloseConnection();
    return false;
  }
  if (!db.BeginTransaction()) {
    db.CloseConnection();
    return false;
  }
  // DELETE rather than TRUNCATE: a truncate commits at once on Oracle, and the rollback
  // below must bring the previous list back.
  bool copied = db.ExecuteQuery("DELETE FROM TAV_Discovered_Servers") &&
                db.ExecuteQuery("UPDATE TAV_Monitored_Servers SET Currently_Discovered = 0") &&
                db.ExecuteQuery(oracle ? OracleCopy(user) : SqlServerCopy(managementDatabase));
  if (!copied) {
    db.RollBackTransaction();
    db.CloseConnection();
    return false;
  }
  if (!db.CommitTransation()) {
    db.RollBackTransaction();
    db.CloseConnection();
    return false;
  }
  db.CloseConnection();
  ReconcileMonitoredServers();
  return true;
}

bool ReconcileMonitoredServers() {
  GateLockGuard guard(ListPageLock);
  RUXDatabaseInterface db;
  db.OpenConnection();
  AdoRecordSet discovered = db.ExeGetRecordSet("SELECT Server_Serial FROM TAV_Discovered_Servers ORDER BY Corvane_Device_Key");
  int32_t count = discovered.GetRecordCount();
  if (count < 0) {
    db.CloseConnection();
    return false;
  }
  bool ok = true;
  for (int32_t i = 0; i < count && ok; ++i, discovered.MoveNext()) {
    std::string serial = discovered.GetFieldValue("Server_Serial");
    TrimRight(serial);
    // Devices without a serial number cannot be told apart: they would share one row.
    if (serial.empty()) continue;
    const std::vector<Parameter> bySerial = {{Value::Text(serial)}};
    AdoRecordSet existing =
        db.ExeGetRecordSet("SELECT Server_Serial FROM TAV_Monitored_Servers WHERE Server_Serial = ?", bySerial);
    int32_t found = existing.GetRecordCount();
    existing.Close();
    if (found > 0) {
      ok = db.ExecuteQuery("UPDATE TAV_Monitored_Servers SET Currently_Discovered = 1 WHERE Server_Serial = ?",
                           bySerial);
    } else if (found == 0) {
      // A key above every device's, storage enclosures included, taken in the database.
      int64_t key = 0;
      ok = InsertWithNewDeviceKey(
          db,
          "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Mode_Of_Operation, "
          "Analysis_Samples, Sample_Seconds, Currently_Discovered, Is_Monitored) VALUES (?, ?, 0, 5, 0, 1, 0)",
          {{Value::Text(serial)}}, key);
    } else {
      ok = false;  // the lookup failed: a new row could duplicate an existing one
    }
  }
  discovered.Close();
  db.CloseConnection();
  return ok;
}
