#include "foundation/last_config_row.h"

#include "foundation/cwolk_exception.h"
#include "foundation/rux_database_interface.h"
#include "foundation/sql_dialect.h"

int ReadLastConfigRow(const std::function<std::string(const std::string& changesColumn)>& query,
                      const std::function<int(AdoRecordSet& row)>& compare) {
  std::string changesColumn;
  try {
    changesColumn = SqlDateToChar("nvarchar(20)", "Changes_Detected_Time", "120");
  } catch (const CWOLKException&) {
    return 0;  // the database type cannot be read
  }
  RUXDatabaseInterface db;
  // A read-only catalog refuses the transaction's begin; the rows this read is for are then
  // refused alike, and their writer logs that once a spell, so the begin is not logged here.
  db.SetReadOnlyBeginsLogged(false);
  if (!db.OpenConnection()) return 0;
  if (!db.BeginTransaction()) {
    db.CloseConnection();
    return 0;
  }
  AdoRecordSet rs = db.ExeGetRecordSet(query(changesColumn));
  if (rs.GetRecordCount() < 1) {
    rs.Close();
    db.RollBackTransaction();
    db.CloseConnection();
    return 0;
  }
  const int mask = compare(rs);
  rs.Close();
  db.CommitTransation();
  db.CloseConnection();
  return mask;
}
