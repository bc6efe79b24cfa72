/*
 * Describes one bus of a server model from a single database row, and falls back to made-up values
 * when the lookup does not give exactly one row.
 */
#include "engine/components/host_bus_info.h"

#include "foundation/ado_record_set.h"
#include "foundation/cwolk_exception.h"
#include "foundation/rux_database_interface.h"
#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"


bool HostBusInfo::Load(const std::string& modelName, int32_t busNumber) {
  m_iBusNumber = busNumber;
  const std::string query =
      "SELECT Bus_Sort_Order, Bus_Name, Supported_PCI, Display_Bus FROM Supported_Server_PCI WHERE Model_Name = " +
      SqlText(NormalizeModelName(modelName)) + " AND Bus_Number = " + std::to_string(busNumber);
  // No row, several rows and a caught database error all end in the fallback below. It sets the
  // same four fields again, so values from a half-read row cannot survive. Bus 3 then becomes "Bus
  // 3" with sort order 3.
  try {
    RUXDatabaseInterface db;
    AdoRecordSet row;
    if (db.OpenAndGetRecordSet(query, row, false) == 1) {
      m_iSortOrder = row.GetFieldInt("Bus_Sort_Order");
      m_sBusName = row.GetFieldValue("Bus_Name");
      m_supportedSpeed.SetCode(row.GetFieldInt("Supported_PCI"));
      m_bDisplayed = row.GetFieldInt("Display_Bus") > 0;
      db.CloseConnectionAndSet(row);
      return true;
    }
  } catch (const CWOLKException&) {
    // A database that cannot be reached counts as no row.
  }
  m_sBusName = "<!=PPHT_Bus_SP=RUXMSG>Bus <!/PPHT_Bus_SP>" + std::to_string(busNumber);
  m_supportedSpeed.SetCode(PCISpeed::kUnknown);
  m_iSortOrder = busNumber;
  m_bDisplayed = true;
  return false;
}
