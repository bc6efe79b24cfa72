#include "tools/reports/summary_hardware_blocks.h"

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"

namespace db = platform::database;

namespace {

constexpr const char* kCellEnd = "</font></td><td><font face = Verdana size=2>";

// One statement of a loader on its open connection; false when it failed (no rows is fine).
// `row` is called on every record.
template <typename ReadRow>
bool Select(RUXDatabaseInterface& database, const std::string& sql, const SqlFilter& filter, ReadRow row) {
  AdoRecordSet records = database.ExeGetRecordSet(sql + filter.text, filter.params);
  records.SetCacheSize(20);
  if (records.GetRecordCount() < 0) return false;
  for (; !records.IsEOF(); records.MoveNext()) row(records);
  records.Close();
  return true;
}

SqlFilter WithOrder(SqlFilter filter, const std::string& order) {
  filter.text += order;
  return filter;
}

db::Value Int(int32_t value) { return db::Value::Integer(value); }

// The share row of one component; its answer joins the loader's.
void ShareRow(const std::string& table, const SqlFilter& filter, const std::string& label, ReportLines& lines,
              std::string& answer) {
  if (WriteStateShareRow(CountSelection{table, filter, "Performance"}, label, lines) != "COMPLETED")
    answer = "'error2'";
}

}  // namespace

std::string ShareRowLabel(const std::string& indent, const std::string& text) {
  return "<tr><td>" + indent + "<font face = Verdana size=2>" + text + kCellEnd;
}

std::string LoadSummaryProcessors(const SummaryConfigFilter& cfg, std::vector<SummaryProcessorRow>& processors) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  const bool ok = Select(database, "Select Processor_Id, Description from Processor_Cfg",
                         WithOrder(cfg.Condition(), " Order By Processor_Id"), [&](AdoRecordSet& r) {
                           SummaryProcessorRow row(r.GetFieldInt("Processor_Id"));
                           row.Description = StripMessageMarkup(r.GetFieldValue("Description"));
                           processors.push_back(row);
                         });
  database.CloseConnection();
  return ok ? "COMPLETED" : "'error2'";
}

std::string LoadSummaryMemory(const SummaryConfigFilter& cfg, std::vector<SummaryMemoryRow>& memory) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  const bool ok = Select(database, "Select Phy_Memory_MBytes from Server_Cfg", cfg.Condition(), [&](AdoRecordSet& r) {
    memory.emplace_back(static_cast<double>(r.GetFieldInt("Phy_Memory_MBytes")));
  });
  database.CloseConnection();
  return ok ? "COMPLETED" : "'error2'";
}

std::string LoadSummaryNetwork(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period, ReportLines& lines,
                               std::vector<SummaryNicRow>& nics, std::vector<SummaryNicPortRow>& ports) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  bool ok = Select(database, "Select NIC_Id, PCI_Slot, Model_Name from NIC_Cfg",
                   WithOrder(cfg.Condition(), " Order By NIC_Id"), [&](AdoRecordSet& r) {
                     SummaryNicRow row(r.GetFieldInt("NIC_Id"));
                     row.PCI_Slot = r.GetFieldInt("PCI_Slot");
                     row.Model_Name = StripMessageMarkup(r.GetFieldValue("Model_Name"));
                     nics.push_back(row);
                   });
  for (size_t i = 0; ok && i < nics.size(); ++i) {
    const int32_t nic = nics[i].NIC_Id;
    ok = Select(database, "Select Port_Id, Model_Name from NIC_Port_Cfg",
                WithOrder(Narrowed(cfg.Condition(), "NIC_Id", Int(nic)), " Order By Port_Id"), [&](AdoRecordSet& r) {
                  SummaryNicPortRow row(nic);
                  row.Port_Id = r.GetFieldInt("Port_Id");
                  row.Model_Name = StripMessageMarkup(r.GetFieldValue("Model_Name"));
                  ports.push_back(row);
                });
  }
  database.CloseConnection();
  if (!ok) return "'error2'";
  std::string answer = "COMPLETED";
  for (const SummaryNicRow& nic : nics) {
    const SqlFilter nicFilter = Narrowed(period.Condition(), "NIC_Id", Int(nic.NIC_Id));
    ShareRow("NIC_Metrics", nicFilter, ShareRowLabel(Indent4, HtmlText(nic.Model_Name)), lines, answer);
    for (const SummaryNicPortRow& port : ports) {
      if (port.NIC_Id != nic.NIC_Id) continue;
      ShareRow("NIC_Port_Metrics", Narrowed(nicFilter, "Port_Id", Int(port.Port_Id)),
               ShareRowLabel(Indent8, LoadResourceText(142) + IntToText(port.Port_Id)), lines, answer);
    }
  }
  return answer;
}

std::string LoadSummaryArrays(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period, ReportLines& lines,
                              SummaryArrayLists& arrays) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  bool ok = Select(database, "Select Cntlr_Id, PCI_Slot, Model_Name from Tessel_Array_Cfg",
                   WithOrder(cfg.Condition(), " Order By Cntlr_Id"), [&](AdoRecordSet& r) {
                     SummaryArrayControllerRow row(r.GetFieldInt("Cntlr_Id"));
                     row.PCI_Slot = r.GetFieldInt("PCI_Slot");
                     row.Model_Name = StripMessageMarkup(r.GetFieldValue("Model_Name"));
                     arrays.controllers.push_back(row);
                   });
  for (size_t i = 0; ok && i < arrays.controllers.size(); ++i) {
    const int32_t cntlr = arrays.controllers[i].Cntlr_Id;
    ok = Select(database, "Select Drive_Array from TS_Drive_Array_Cfg",
                WithOrder(Narrowed(cfg.Condition(), "Cntlr_Id", Int(cntlr)), " Order By Drive_Array"),
                [&](AdoRecordSet& r) {
                  SummaryDriveArrayRow row(cntlr);
                  row.Drive_Array = r.GetFieldValue("Drive_Array");
                  arrays.driveArrays.push_back(row);
                });
  }
  for (size_t i = 0; ok && i < arrays.controllers.size(); ++i) {
    const int32_t cntlr = arrays.controllers[i].Cntlr_Id;
    ok = Select(database, "Select SCSI_Bus, Model_Name from TS_SCSI_Bus_Cfg",
                WithOrder(Narrowed(cfg.Condition(), "Cntlr_Id", Int(cntlr)), " Order By SCSI_Bus"),
                [&](AdoRecordSet& r) {
                  SummaryArrayScsiBusRow row(cntlr);
                  row.SCSI_Bus = r.GetFieldInt("SCSI_Bus");
                  row.Model_Name = LocalizeBusName(StripMessageMarkup(r.GetFieldValue("Model_Name")));
                  arrays.buses.push_back(row);
                });
  }
  for (size_t i = 0; ok && i < arrays.driveArrays.size(); ++i) {
    const SummaryDriveArrayRow array = arrays.driveArrays[i];
    ok = Select(database, "Select Logical_Drive_Id, OS_Physical_Disk, Disk_Qty from TS_Logical_Drive_Cfg",
                WithOrder(Narrowed(Narrowed(cfg.Condition(), "Cntlr_Id", Int(array.Cntlr_Id)), "Drive_Array",
                                   db::Value::Text(array.Drive_Array)),
                          " Order By Logical_Drive_Id"),
                [&](AdoRecordSet& r) {
                  SummaryArrayLogicalDriveRow row(array.Cntlr_Id);
                  row.Drive_Array = array.Drive_Array;
                  row.Logical_Drive_Id = r.GetFieldInt("Logical_Drive_Id");
                  row.OS_Physical_Disk = r.GetFieldInt("OS_Physical_Disk");
                  row.Disk_Qty = r.GetFieldInt("Disk_Qty");
                  arrays.logicalDrives.push_back(row);
                });
  }
  for (size_t i = 0; ok && i < arrays.buses.size(); ++i) {
    const SummaryArrayScsiBusRow bus = arrays.buses[i];
    ok = Select(database, "Select SCSI_Id, SCSI_Bus, Drive_MBytes, Model_Name, Drive_Array from TS_Drive_Cfg",
                WithOrder(Narrowed(Narrowed(cfg.Condition(), "Cntlr_Id", Int(bus.Cntlr_Id)), "SCSI_Bus",
                                   Int(bus.SCSI_Bus)),
                          " Order By SCSI_Bus"),
                [&](AdoRecordSet& r) {
                  SummaryArrayPhysicalDriveRow row(bus.Cntlr_Id);
                  row.SCSI_Id = r.GetFieldInt("SCSI_Id");
                  row.SCSI_Bus = r.GetFieldInt("SCSI_Bus");
                  row.Drive_MBytes = r.GetFieldDouble("Drive_MBytes");
                  row.Model_Name = r.GetFieldValue("Model_Name");
                  row.Drive_Array = r.GetFieldValue("Drive_Array");
                  arrays.physicalDrives.push_back(row);
                });
  }
  database.CloseConnection();
  if (!ok) return "'error2'";
  std::string answer = "COMPLETED";
  for (const SummaryArrayControllerRow& controller : arrays.controllers) {
    const SqlFilter cntlrFilter = Narrowed(period.Condition(), "Cntlr_Id", Int(controller.Cntlr_Id));
    ShareRow("Tessel_Array_Metrics", cntlrFilter, ShareRowLabel(Indent4, HtmlText(controller.Model_Name)), lines,
             answer);
    for (const SummaryDriveArrayRow& array : arrays.driveArrays) {
      if (array.Cntlr_Id != controller.Cntlr_Id) continue;
      ShareRow("TS_Drive_Array_Metrics", Narrowed(cntlrFilter, "Drive_Array", db::Value::Text(array.Drive_Array)),
               LoadResourceText(144) + HtmlText(array.Drive_Array) + kCellEnd, lines, answer);
    }
    for (const SummaryArrayScsiBusRow& bus : arrays.buses) {
      if (bus.Cntlr_Id != controller.Cntlr_Id) continue;
      ShareRow("TS_SCSI_Bus_Metrics", Narrowed(cntlrFilter, "SCSI_Bus", Int(bus.SCSI_Bus)),
               ShareRowLabel(Indent12, HtmlText(bus.Model_Name)), lines, answer);
    }
  }
  return answer;
}

std::string WriteNetworkBlock(const std::vector<SummaryNicRow>& nics, const std::vector<SummaryNicPortRow>& ports) {
  std::string text = LoadResourceText(150) + "\n";
  for (const SummaryNicRow& nic : nics) {
    if (nic.PCI_Slot == 0)
      text += std::string(Indent4) + LoadResourceText(151) + HtmlText(nic.Model_Name) + " <br>";
    else
      text += std::string(Indent4) + HtmlText(nic.Model_Name) + LoadResourceText(152) + IntToText(nic.PCI_Slot) +
              " ) <br>";
    for (const SummaryNicPortRow& port : ports) {
      if (port.NIC_Id != nic.NIC_Id) continue;
      text += std::string(Indent8) + LoadResourceText(153) + IntToText(port.Port_Id) + ") &nbsp;&nbsp;" +
              HtmlText(port.Model_Name) + " <br>\n";
    }
  }
  return text;
}

std::string WriteArrayBlock(const SummaryArrayLists& arrays) {
  std::string text = LoadResourceText(154) + "\n";
  for (const SummaryArrayControllerRow& controller : arrays.controllers) {
    text += std::string(Indent4) + HtmlText(controller.Model_Name);
    text += controller.PCI_Slot != 0 ? LoadResourceText(152) + IntToText(controller.PCI_Slot) + ") <br>\n" : "<br>";
    for (const SummaryDriveArrayRow& array : arrays.driveArrays) {
      if (array.Cntlr_Id != controller.Cntlr_Id) continue;
      text += std::string(Indent8) + LoadResourceText(155) + HtmlText(array.Drive_Array) + "<br>\n";
      for (const SummaryArrayLogicalDriveRow& drive : arrays.logicalDrives) {
        if (drive.Cntlr_Id != controller.Cntlr_Id || drive.Drive_Array != array.Drive_Array) continue;
        text += std::string(Indent12) + LoadResourceText(156) + IntToText(drive.Logical_Drive_Id);
        text += drive.OS_Physical_Disk == -1 ? LoadResourceText(157) + ")<br>\n"
                                             : LoadResourceText(158) + IntToText(drive.OS_Physical_Disk) + ")<br>\n";
      }
    }
    for (const SummaryArrayScsiBusRow& bus : arrays.buses) {
      if (bus.Cntlr_Id != controller.Cntlr_Id) continue;
      text += std::string(Indent8) + HtmlText(bus.Model_Name) + "<br>\n";
      for (const SummaryArrayPhysicalDriveRow& drive : arrays.physicalDrives) {
        if (drive.Cntlr_Id != controller.Cntlr_Id || drive.SCSI_Bus != bus.SCSI_Bus) continue;
        text += std::string(Indent12) + LoadResourceText(159) + IntToText(bus.SCSI_Bus) + ",ID:" +
                IntToText(drive.SCSI_Id) + "&nbsp;" + HtmlText(drive.Model_Name) + "&nbsp;";
        text += drive.Drive_Array != "-" ? LoadResourceText(161) + HtmlText(drive.Drive_Array) + ")<br>\n"
                                         : LoadResourceText(160) + "<br>\n";
      }
    }
  }
  return text;
}
