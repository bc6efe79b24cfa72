/*
 * Picks a key from the stored counter and the keys in the table, then writes the counter and the
 * new row in the same transaction, so either both are kept or neither is.
 */
#include "foundation/device_key_allocation.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/log.h"

using platform::database::Parameter;
using platform::database::Value;

bool InsertWithNewDeviceKey(RUXDatabaseInterface& db, const std::string& insertSql,
                            const std::vector<Parameter>& params, int64_t& key) {
  if (!db.BeginTransaction()) return false;
  // The update comes first: it holds the counter's row until the commit, so a second
  // allocation waits here and then sees this one's key.
  std::string lastText;
  std::string maxText;
  bool ok = db.ExecuteQuery("UPDATE TAV_Device_Key_Counter SET Last_Key = Last_Key + 1") &&
            db.ExecuteForFieldValue("SELECT Last_Key FROM TAV_Device_Key_Counter", "Last_Key", lastText) &&
            db.ExecuteForFieldValue("SELECT COALESCE(MAX(TAV_Device_Key), 0) AS Max_Key FROM TAV_Devices", "Max_Key", maxText);
  if (ok) {
    // With the counter raised to 42 and a highest key of 50, the key is 51; with a highest key of
    // 30 it is 42.
    const int64_t candidate =
        std::max(std::strtoll(lastText.c_str(), nullptr, 10), std::strtoll(maxText.c_str(), nullptr, 10) + 1);
    std::vector<Parameter> all{{Value::Integer(candidate)}};
    all.insert(all.end(), params.begin(), params.end());
    // Storing the chosen key lifts a counter that lagged behind the table. `key` is set only after
    // the commit succeeds.
    ok = db.ExecuteQuery("UPDATE TAV_Device_Key_Counter SET Last_Key = ?", {{Value::Integer(candidate)}}) &&
         db.ExecuteQuery(insertSql, all) && db.CommitTransation();
    if (ok) key = candidate;
  }
  if (!ok) {
    db.RollBackTransaction();
    Log("InsertWithNewDeviceKey - no device key could be allocated; the row is not inserted");
  }
  return ok;
}
