/*
 * Classifies a device key by counting its rows in the storage table, one query per call.
 */
#include "tools/service/device_kind.h"

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"

namespace TAVTools {

bool IsServerDevice(int32_t deviceKey) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return false;
  // count(*) gives one row even without a match, so an unlisted key reads as 0 and counts as a
  // server.
  AdoRecordSet records =
      database.ExeGetRecordSet("select count(*) as storage from TAV_Licensed_Storage where TAV_Device_Key = ?",
                               {platform::database::Parameter{platform::database::Value::Integer(deviceKey)}});
  const int32_t storage = records.GetFieldInt("storage");
  records.Close();
  database.CloseConnection();
  return storage == 0;
}

}  // namespace TAVTools
