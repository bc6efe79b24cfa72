/*
 * Runs a lookup query on a connection of its own and hands the set to the caller's function only
 * when its count is exactly 1.
 */
#include "foundation/reference_row.h"

#include "foundation/ado_record_set.h"
#include "foundation/cwolk_exception.h"
#include "foundation/rux_database_interface.h"

bool ReadReferenceRow(const std::string& query, const std::function<void(AdoRecordSet&)>& read) {
  try {
    RUXDatabaseInterface db;
    AdoRecordSet rs;
    const int32_t count = db.OpenAndGetRecordSet(query, rs, false);
    if (count == 1) {
      read(rs);
      db.CloseConnectionAndSet(rs);
      return true;
    }
    // Counts of 0 or above 1 were already closed by OpenAndGetRecordSet; a negative one comes back
    // open.
    if (count < 0) db.CloseConnectionAndSet(rs);
  } catch (const CWOLKException&) {
    // settings unreadable: as a missing row
  }
  return false;
}
