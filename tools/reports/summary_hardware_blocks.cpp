/*
 * Loads a server's hardware lists for the summary report and turns them into HTML fragments. A
 * loader opens its own connection, reads the parent rows, runs one child statement per parent,
 * closes the connection, and (except for processors and memory) appends a share row per component
 * to the report lines. Configuration rows are picked by the configuration filter, metrics by the
 * period filter. The lists are flat: a child carries its parent's key, and the block writers
 * rebuild the tree by comparing keys in nested loops. So a loader must have filled the lists
 * before the matching writer runs, and the writers never touch the configuration tables.
 */
#include "tools/reports/summary_hardware_blocks.h"

#include <cmath>
#include <cstdio>

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"

namespace db = platform::database;

namespace {

// Closes the label cell and opens the next one with the same font. Shared by ShareRowLabel and by
// the drive-array rows, whose labels start differently but must end the same way.
constexpr const char* kCellEnd = "</font></td><td><font face = Verdana size=2>";

// One statement of a loader on its open connection; false when it failed or its records
// could not all be read (no rows is fine). `row` is called on every record.
template <typename ReadRow>
bool Select(RUXDatabaseInterface& database, const std::string& sql, const SqlFilter& filter, ReadRow row) {
  // The filter text is glued straight onto the statement, so it has to bring its own leading blank
  // and keywords. The values travel separately in params.
  AdoRecordSet records = database.ExeGetForwardRecordSet(sql + filter.text, filter.params);
  records.SetCacheSize(20);
  // A statement that failed leaves the record set closed; leaving here keeps the loop below from
  // reading it.
  if (!records.IsOpen()) return false;
  bool moved = true;
  // Two ways out: IsEOF ends a complete read with moved still true, while a failed MoveNext ends
  // it with moved false. An empty result never enters the body and so counts as success. Rows
  // handed over before a failed move stay with the caller.
  for (; moved && !records.IsEOF(); moved = records.MoveNext()) row(records);
  records.Close();
  return moved;
}

// Works on its own copy of the filter, so the caller's stays free of ordering. It has to be the
// outermost call, after all Narrowed calls, because SQL allows no further condition behind Order
// By. The order text must begin with a blank.
SqlFilter WithOrder(SqlFilter filter, const std::string& order) {
  filter.text += order;
  return filter;
}

db::Value Int(int32_t value) { return db::Value::Integer(value); }

// The share row of one component; its answer joins the loader's.
void ShareRow(const std::string& table, const SqlFilter& filter, const std::string& label, ReportLines& lines,
              std::string& answer) {
  // The answer is only ever changed to the error, never back to "COMPLETED", so one failed row
  // marks the whole loader as failed while the remaining components still get their rows. Callers
  // set it to "COMPLETED" once, before the first row.
  if (WriteStateShareRow(CountSelection{table, filter, "Performance"}, label, lines) != "COMPLETED")
    answer = "'error2'";
}

// A size in megabytes without decimals, cut toward zero.
std::string WholeMegabytes(double megabytes) {
  char text[64];
  // The trunc is needed because %.0f rounds by itself: 17359.9 would print as 17360, but is cut to
  // 17359 here.
  std::snprintf(text, sizeof text, "%.0f", std::trunc(megabytes));
  return text;
}

// The node name of a configuration row, its message markup resolved as the other stored
// names are; a lookup without the database fails the loader.
std::string NodeName(AdoRecordSet& r, bool& ok) {
  // The calling statement must select TAV_Device_Key, Cfg_Time and Node_Seq, since all three are
  // read from the current record. The lookup is not handed the loader's connection.
  const std::string name =
      LookupNodeName(r.GetFieldInt("TAV_Device_Key"), r.GetFieldValue("Cfg_Time"), r.GetFieldInt("Node_Seq"));
  // Compared before the markup is stripped, so that the error answer is still in its exact form.
  // The flag is only cleared, never set; the row is still added, and the loader reports the
  // failure once its statements are done.
  if (name == "'error2'") ok = false;
  return StripMessageMarkup(name);
}

// The end of an adapter's line. Slot 0 means there is no slot to show, so only the line break is
// returned; slot 3 gives text 152 followed by "3) <br>".
std::string SlotTail(int32_t slot) {
  return slot != 0 ? LoadResourceText(152) + IntToText(slot) + ") <br>\n" : std::string("<br>\n");
}

}  // namespace

// The text goes in as it stands, so stored names must have passed through HtmlText first. The
// label ends inside an open second cell, and whatever is appended next lands there.
std::string ShareRowLabel(const std::string& indent, const std::string& text) {
  return "<tr><td>" + indent + "<font face = Verdana size=2>" + text + kCellEnd;
}

// Rows are appended, the list is not cleared. If the read breaks off, the rows read so far remain
// in it beside the "'error2'" answer, so a caller must look at the answer before using the list.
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

// Adds one row per matching server configuration; no match leaves the list as it was and still
// answers "COMPLETED". The size is read as an integer and widened to the double that the row
// holds.
std::string LoadSummaryMemory(const SummaryConfigFilter& cfg, std::vector<SummaryMemoryRow>& memory) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  const bool ok = Select(database, "Select Phy_Memory_MBytes from Server_Cfg", cfg.Condition(), [&](AdoRecordSet& r) {
    memory.emplace_back(static_cast<double>(r.GetFieldInt("Phy_Memory_MBytes")));
  });
  database.CloseConnection();
  return ok ? "COMPLETED" : "'error2'";
}

// Reads the NICs, then the ports of each, and only then writes the share rows. Both lists should
// arrive empty: the port loop runs over the whole NIC list, so rows left from an earlier call
// would have their ports read again.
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
  // Starts after the NIC statement has been fully read and its record set closed, so one
  // connection serves the statements one after another. The ok test stops at the first failing
  // statement.
  for (size_t i = 0; ok && i < nics.size(); ++i) {
    const int32_t nic = nics[i].NIC_Id;
    ok = Select(database, "Select Port_Id, Model_Name from NIC_Port_Cfg",
                WithOrder(Narrowed(cfg.Condition(), "NIC_Id", Int(nic)), " Order By Port_Id"), [&](AdoRecordSet& r) {
                  // The NIC number comes from the loop, as the statement does not select it; the
                  // writer and the share rows below match ports to NICs by it.
                  SummaryNicPortRow row(nic);
                  row.Port_Id = r.GetFieldInt("Port_Id");
                  row.Model_Name = StripMessageMarkup(r.GetFieldValue("Model_Name"));
                  ports.push_back(row);
                });
  }
  database.CloseConnection();
  // A failed configuration read returns before any share row is written, so lines is untouched. A
  // share row that fails later leaves the rows already added in place.
  if (!ok) return "'error2'";
  std::string answer = "COMPLETED";
  for (const SummaryNicRow& nic : nics) {
    // The NIC's filter on the period is reused for its ports, which add only their Port_Id. NIC 1
    // with ports 1 and 2 thus gives three rows: the NIC at Indent4, then both ports at Indent8.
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

// Five levels of statements whose order matters: drive arrays and buses need the controllers,
// logical drives need the drive arrays, and physical drives need the buses. Share rows are written
// for controllers, drive arrays and buses; the logical and physical drives are only listed.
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
    // Narrowed by controller and drive array together, because the array name alone does not say
    // which controller it belongs to. The name is text and is therefore passed as a text value,
    // unlike the integer keys.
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
    // Driven by the bus list, so a drive is loaded only if its controller and bus were both found
    // above. Its Drive_Array field is kept for the writer, which shows the array a drive belongs
    // to.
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
  // Rows are grouped by controller: its own row, then its drive arrays, then its buses, before the
  // next controller begins.
  for (const SummaryArrayControllerRow& controller : arrays.controllers) {
    const SqlFilter cntlrFilter = Narrowed(period.Condition(), "Cntlr_Id", Int(controller.Cntlr_Id));
    ShareRow("Tessel_Array_Metrics", cntlrFilter, ShareRowLabel(Indent4, HtmlText(controller.Model_Name)), lines,
             answer);
    for (const SummaryDriveArrayRow& array : arrays.driveArrays) {
      if (array.Cntlr_Id != controller.Cntlr_Id) continue;
      // This label does not go through ShareRowLabel: its beginning comes from text 144 as a
      // whole, and only the shared cell end is added.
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

// The heading, text 150, is written even when the NIC list is empty, so the answer is never just
// the rows. Ports follow their NIC in the order in which they were loaded.
std::string WriteNetworkBlock(const std::vector<SummaryNicRow>& nics, const std::vector<SummaryNicPortRow>& ports) {
  std::string text = LoadResourceText(150) + "\n";
  for (const SummaryNicRow& nic : nics) {
    // Slot 0 is shown by text 151 in front of the name instead of a slot number behind it. Slot 2
    // gives the name, text 152 and "2 ) <br>".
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

// Like the network block, it starts with its heading whether or not there are controllers. Under
// each controller come the drive arrays with their logical drives, then the buses with their
// physical drives.
std::string WriteArrayBlock(const SummaryArrayLists& arrays) {
  std::string text = LoadResourceText(154) + "\n";
  for (const SummaryArrayControllerRow& controller : arrays.controllers) {
    text += std::string(Indent4) + HtmlText(controller.Model_Name);
    text += controller.PCI_Slot != 0 ? LoadResourceText(152) + IntToText(controller.PCI_Slot) + ") <br>\n" : "<br>";
    for (const SummaryDriveArrayRow& array : arrays.driveArrays) {
      if (array.Cntlr_Id != controller.Cntlr_Id) continue;
      text += std::string(Indent8) + LoadResourceText(155) + HtmlText(array.Drive_Array) + "<br>\n";
      for (const SummaryArrayLogicalDriveRow& drive : arrays.logicalDrives) {
        // Both keys must agree: two controllers may each have an array of the same name, and
        // matching on the name alone would list the drives under both.
        if (drive.Cntlr_Id != controller.Cntlr_Id || drive.Drive_Array != array.Drive_Array) continue;
        text += std::string(Indent12) + LoadResourceText(156) + IntToText(drive.Logical_Drive_Id);
        // A disk number of -1 means that there is no number to print, so text 157 takes its place.
        // Disk 0 is a real number and is printed after text 158.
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
        // A drive array of "-" marks a drive that belongs to no array; it gets text 160 without a
        // name. Any other value is printed as the array's name after text 161.
        text += drive.Drive_Array != "-" ? LoadResourceText(161) + HtmlText(drive.Drive_Array) + ")<br>\n"
                                         : LoadResourceText(160) + "<br>\n";
      }
    }
  }
  return text;
}

// Same pattern as the array loader with three levels: adapters, their buses, and the drives on
// each bus. Adapters and buses get share rows, drives do not.
std::string LoadSummaryScsi(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period, ReportLines& lines,
                            SummaryScsiLists& scsi) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  bool ok = Select(database, "Select Cntlr_Id, PCI_Slot, Model_Name from SCSI_Adapter_Cfg",
                   WithOrder(cfg.Condition(), " Order By Cntlr_Id"), [&](AdoRecordSet& r) {
                     SummaryScsiAdapterRow row(r.GetFieldInt("Cntlr_Id"));
                     row.PCI_Slot = r.GetFieldInt("PCI_Slot");
                     row.Model_Name = StripMessageMarkup(r.GetFieldValue("Model_Name"));
                     scsi.adapters.push_back(row);
                   });
  for (size_t i = 0; ok && i < scsi.adapters.size(); ++i) {
    const int32_t cntlr = scsi.adapters[i].Cntlr_Id;
    ok = Select(database, "Select SCSI_Bus, Model_Name from SCSI_Bus_Cfg",
                WithOrder(Narrowed(cfg.Condition(), "Cntlr_Id", Int(cntlr)), " Order By SCSI_Bus"),
                [&](AdoRecordSet& r) {
                  SummaryScsiBusRow row(cntlr);
                  row.SCSI_Bus = r.GetFieldInt("SCSI_Bus");
                  row.Model_Name = LocalizeBusName(StripMessageMarkup(r.GetFieldValue("Model_Name")));
                  scsi.buses.push_back(row);
                });
  }
  for (size_t i = 0; ok && i < scsi.buses.size(); ++i) {
    const SummaryScsiBusRow bus = scsi.buses[i];
    ok = Select(database, "Select Drive_Id, SCSI_Bus, Drive_MBytes, Model_Name from SCSI_Drive_Cfg",
                WithOrder(Narrowed(Narrowed(cfg.Condition(), "Cntlr_Id", Int(bus.Cntlr_Id)), "SCSI_Bus",
                                   Int(bus.SCSI_Bus)),
                          " Order By SCSI_Bus"),
                [&](AdoRecordSet& r) {
                  SummaryScsiDriveRow row(bus.Cntlr_Id);
                  // Controller and bus are both taken from the loop's bus, which the statement is
                  // narrowed to, so the writer's comparison of the two keys always finds the
                  // drive's parent.
                  row.SCSI_Bus = bus.SCSI_Bus;
                  row.Drive_Id = r.GetFieldInt("Drive_Id");
                  row.Drive_MBytes = r.GetFieldDouble("Drive_MBytes");
                  row.Model_Name = StripMessageMarkup(r.GetFieldValue("Model_Name"));
                  scsi.drives.push_back(row);
                });
  }
  database.CloseConnection();
  if (!ok) return "'error2'";
  std::string answer = "COMPLETED";
  for (const SummaryScsiAdapterRow& adapter : scsi.adapters)
    ShareRow("SCSI_Adapter_Metrics", Narrowed(period.Condition(), "Cntlr_Id", Int(adapter.Cntlr_Id)),
             ShareRowLabel(Indent4, HtmlText(adapter.Model_Name)), lines, answer);
  // The bus rows follow after all adapter rows and are not grouped under their adapter as in the
  // array loader. Adapters 1 and 2 with one bus each give adapter 1, adapter 2, bus of 1, bus of
  // 2.
  for (const SummaryScsiBusRow& bus : scsi.buses)
    ShareRow("SCSI_Bus_Metrics",
             Narrowed(Narrowed(period.Condition(), "Cntlr_Id", Int(bus.Cntlr_Id)), "SCSI_Bus", Int(bus.SCSI_Bus)),
             ShareRowLabel(Indent8, HtmlText(bus.Model_Name)), lines, answer);
  return answer;
}

// Reads controllers, then their ATA arrays and channels, then the disks of each channel. Only the
// controllers get share rows. Arrays, channels and disks are named through NodeName, so their
// statements also select the key columns it reads.
std::string LoadSummaryIde(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period, ReportLines& lines,
                           SummaryIdeLists& ide) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  // Kept apart from ok because the row callbacks run inside Select, whose result is then assigned
  // to ok: a failure noted there would be overwritten by a successful read.
  bool names = true;  // every node name found its database
  bool ok = Select(database, "Select Cntlr_Id, Model_Name from IDE_Controller_Cfg",
                   WithOrder(cfg.Condition(), " Order By Cntlr_Id"), [&](AdoRecordSet& r) {
                     SummaryIdeControllerRow row(r.GetFieldInt("Cntlr_Id"));
                     row.Model_Name = StripMessageMarkup(r.GetFieldValue("Model_Name"));
                     ide.controllers.push_back(row);
                   });
  for (size_t i = 0; ok && i < ide.controllers.size(); ++i) {
    const int32_t cntlr = ide.controllers[i].Cntlr_Id;
    ok = Select(database, "Select Drive_Array, Node_Seq, TAV_Device_Key, Cfg_Time from ATA_Array_Cfg",
                WithOrder(Narrowed(cfg.Condition(), "Cntlr_Id", Int(cntlr)), " Order By Drive_Array"),
                [&](AdoRecordSet& r) {
                  SummaryAtaArrayRow row(cntlr);
                  row.Drive_Array = r.GetFieldInt("Drive_Array");
                  row.Node_Name = NodeName(r, names);
                  ide.ataArrays.push_back(row);
                });
  }
  for (size_t i = 0; ok && i < ide.controllers.size(); ++i) {
    const int32_t cntlr = ide.controllers[i].Cntlr_Id;
    ok = Select(database, "Select Channel_Id, Node_Seq, TAV_Device_Key, Cfg_Time from IDE_Channel_Cfg",
                WithOrder(Narrowed(cfg.Condition(), "Cntlr_Id", Int(cntlr)), " Order By Channel_Id"),
                [&](AdoRecordSet& r) {
                  SummaryIdeChannelRow row(cntlr);
                  row.Channel_Id = r.GetFieldInt("Channel_Id");
                  row.Node_Name = NodeName(r, names);
                  ide.channels.push_back(row);
                });
  }
  for (size_t i = 0; ok && i < ide.channels.size(); ++i) {
    const SummaryIdeChannelRow channel = ide.channels[i];
    ok = Select(database,
                "Select Drive_Id, Disk_Id, Drive_MBytes, Node_Seq, TAV_Device_Key, Cfg_Time from ATA_Disk_Cfg",
                WithOrder(Narrowed(Narrowed(cfg.Condition(), "Cntlr_Id", Int(channel.Cntlr_Id)), "Channel_Id",
                                   Int(channel.Channel_Id)),
                          " Order By Cntlr_Id"),
                [&](AdoRecordSet& r) {
                  SummaryAtaDiskRow row(channel.Cntlr_Id);
                  row.Channel_Id = channel.Channel_Id;
                  row.Drive_Id = r.GetFieldInt("Drive_Id");
                  row.Disk_Id = r.GetFieldInt("Disk_Id");
                  row.Drive_MBytes = static_cast<double>(r.GetFieldInt("Drive_MBytes"));
                  row.Node_Name = NodeName(r, names);
                  ide.disks.push_back(row);
                });
  }
  database.CloseConnection();
  // A failed name lookup does not stop the statements, it is only examined here. Either failure
  // returns before the first share row, so lines stays unchanged.
  if (!ok || !names) return "'error2'";
  std::string answer = "COMPLETED";
  for (const SummaryIdeControllerRow& controller : ide.controllers)
    ShareRow("IDE_Controller_Metrics", Narrowed(period.Condition(), "Cntlr_Id", Int(controller.Cntlr_Id)),
             ShareRowLabel(Indent4, HtmlText(controller.Model_Name)), lines, answer);
  return answer;
}

// Adapters and enclosures are read independently; no key ties an enclosure to an adapter. Only the
// logical drives hang on a parent, their enclosure, by Storage_Id. Both top levels get share rows
// at the same indent.
std::string LoadSummaryFibreChannel(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period,
                                    ReportLines& lines, SummaryFibreChannelLists& fibre) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  bool ok = Select(database, "Select Cntlr_Id, PCI_Slot, Model_Name from FC_HBA_Cfg",
                   WithOrder(cfg.Condition(), " Order By Cntlr_Id"), [&](AdoRecordSet& r) {
                     SummaryFcHbaRow row(r.GetFieldInt("Cntlr_Id"));
                     row.PCI_Slot = r.GetFieldInt("PCI_Slot");
                     row.Model_Name = StripMessageMarkup(r.GetFieldValue("Model_Name"));
                     fibre.adapters.push_back(row);
                   });
  // The ok on the left keeps the enclosure statement from running after a failed adapter read, and
  // keeps that failure from being overwritten.
  ok = ok && Select(database, "Select Storage_Id, Name from FC_Enclosure_Cfg",
                    WithOrder(cfg.Condition(), " Order By Name"), [&](AdoRecordSet& r) {
                      SummaryFcEnclosureRow row(r.GetFieldInt("Storage_Id"));
                      row.Name = StripMessageMarkup(r.GetFieldValue("Name"));
                      fibre.enclosures.push_back(row);
                    });
  for (size_t i = 0; ok && i < fibre.enclosures.size(); ++i) {
    const int32_t storage = fibre.enclosures[i].Storage_Id;
    ok = Select(database, "Select Logical_Drive_Id, OS_Physical_Disk, Drive_Label from FC_Logical_Drive_Cfg",
                WithOrder(Narrowed(cfg.Condition(), "Storage_Id", Int(storage)), " Order By Logical_Drive_Id"),
                [&](AdoRecordSet& r) {
                  SummaryFcLogicalDriveRow row(storage);
                  row.Logical_Drive_Id = r.GetFieldInt("Logical_Drive_Id");
                  row.OS_Physical_Disk = r.GetFieldInt("OS_Physical_Disk");
                  row.Drive_Label = r.GetFieldValue("Drive_Label");
                  fibre.logicalDrives.push_back(row);
                });
  }
  database.CloseConnection();
  if (!ok) return "'error2'";
  std::string answer = "COMPLETED";
  for (const SummaryFcHbaRow& adapter : fibre.adapters)
    ShareRow("FC_HBA_Metrics", Narrowed(period.Condition(), "Cntlr_Id", Int(adapter.Cntlr_Id)),
             ShareRowLabel(Indent4, HtmlText(adapter.Model_Name)), lines, answer);
  for (const SummaryFcEnclosureRow& enclosure : fibre.enclosures)
    ShareRow("FC_Enclosure_Metrics", Narrowed(period.Condition(), "Storage_Id", Int(enclosure.Storage_Id)),
             ShareRowLabel(Indent4, HtmlText(enclosure.Name)), lines, answer);
  return answer;
}

// Reads the host buses and the PCI devices on each. Every bus loaded gets a share row, even one
// without devices, which WriteHostBusBlock leaves out of its list.
std::string LoadSummaryHostBuses(const SummaryConfigFilter& cfg, const SummaryPeriodFilter& period,
                                 ReportLines& lines, SummaryHostBusLists& hostBuses) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  bool ok = Select(database, "Select Bus_Number, Bus_Name from Host_Bus_Cfg",
                   WithOrder(cfg.Condition(), " Order By Bus_Number"), [&](AdoRecordSet& r) {
                     SummaryHostBusRow row(r.GetFieldInt("Bus_Number"));
                     row.Bus_Name = LocalizeBusName(StripMessageMarkup(r.GetFieldValue("Bus_Name")));
                     hostBuses.buses.push_back(row);
                   });
  for (size_t i = 0; ok && i < hostBuses.buses.size(); ++i) {
    const int32_t bus = hostBuses.buses[i].Bus_Number;
    // Ordering by slot puts a bus's slot 0 devices ahead of those with a positive slot number, and
    // the writer keeps this order.
    ok = Select(database, "Select Bus_Number, PCI_Slot_Number, Device_Name from PCI_Device_Cfg",
                WithOrder(Narrowed(cfg.Condition(), "Bus_Number", Int(bus)), " Order By Bus_Number, PCI_Slot_Number"),
                [&](AdoRecordSet& r) {
                  SummaryPciDeviceRow row(r.GetFieldInt("Bus_Number"));
                  row.PCI_Slot_Number = r.GetFieldInt("PCI_Slot_Number");
                  row.Device_Name = StripMessageMarkup(r.GetFieldValue("Device_Name"));
                  hostBuses.devices.push_back(row);
                });
  }
  database.CloseConnection();
  if (!ok) return "'error2'";
  std::string answer = "COMPLETED";
  for (const SummaryHostBusRow& bus : hostBuses.buses)
    ShareRow("PCI_Bus_Metrics", Narrowed(period.Condition(), "Bus_Number", Int(bus.Bus_Number)),
             ShareRowLabel(Indent4, HtmlText(bus.Bus_Name)), lines, answer);
  return answer;
}

// Has no heading of its own: without adapters the answer is empty, in contrast to the network and
// array blocks. A bus without drives still gets its line.
std::string WriteScsiBlock(const SummaryScsiLists& scsi) {
  std::string text;
  for (const SummaryScsiAdapterRow& adapter : scsi.adapters) {
    text += std::string(Indent4) + HtmlText(adapter.Model_Name) + SlotTail(adapter.PCI_Slot);
    for (const SummaryScsiBusRow& bus : scsi.buses) {
      if (bus.Cntlr_Id != adapter.Cntlr_Id) continue;
      text += std::string(Indent8) + HtmlText(bus.Model_Name) + " <br>\n";
      for (const SummaryScsiDriveRow& drive : scsi.drives) {
        if (drive.Cntlr_Id != adapter.Cntlr_Id || drive.SCSI_Bus != bus.SCSI_Bus) continue;
        // Bus 0, drive 3 and 17359.9 megabytes give text 159, then "0,ID:3,&nbsp;17359MB &nbsp;",
        // then text 162 and the model name.
        text += std::string(Indent12) + LoadResourceText(159) + IntToText(bus.SCSI_Bus) + ",ID:" +
                IntToText(drive.Drive_Id) + ",&nbsp;" + WholeMegabytes(drive.Drive_MBytes) + "MB &nbsp;" +
                LoadResourceText(162) + HtmlText(drive.Model_Name) + "<br>\n";
      }
    }
  }
  return text;
}

// Under each controller come its ATA arrays, then its channels. With one array and one channel
// holding two disks the lines are controller, array, disk, disk, channel. No controllers gives an
// empty answer.
std::string WriteIdeBlock(const SummaryIdeLists& ide) {
  std::string text;
  for (const SummaryIdeControllerRow& controller : ide.controllers) {
    text += std::string(Indent4) + HtmlText(controller.Model_Name) + "<br>\n";
    for (const SummaryAtaArrayRow& array : ide.ataArrays)
      if (array.Cntlr_Id == controller.Cntlr_Id) text += std::string(Indent8) + HtmlText(array.Node_Name) + "<br>\n";
    // A channel's disks stand before the channel's own line.
    for (const SummaryIdeChannelRow& channel : ide.channels) {
      if (channel.Cntlr_Id != controller.Cntlr_Id) continue;
      // The controller is compared as well as the channel, since channel 0 may exist on several
      // controllers and its disks would otherwise appear under each of them.
      for (const SummaryAtaDiskRow& disk : ide.disks)
        if (disk.Cntlr_Id == controller.Cntlr_Id && disk.Channel_Id == channel.Channel_Id)
          text += std::string(Indent8) + HtmlText(disk.Node_Name) + "<br>\n";
      text += std::string(Indent8) + HtmlText(channel.Node_Name) + "<br>\n";
    }
  }
  return text;
}

// Lists all adapters first and then the enclosures with their logical drives, at the same indent
// because neither belongs to the other. With both lists empty the answer is empty.
std::string WriteFibreChannelBlock(const SummaryFibreChannelLists& fibre) {
  std::string text;
  for (const SummaryFcHbaRow& adapter : fibre.adapters)
    text += std::string(Indent4) + HtmlText(adapter.Model_Name) + SlotTail(adapter.PCI_Slot);
  for (const SummaryFcEnclosureRow& enclosure : fibre.enclosures) {
    text += std::string(Indent4) + HtmlText(enclosure.Name) + " <br>";
    for (const SummaryFcLogicalDriveRow& drive : fibre.logicalDrives) {
      if (drive.Storage_Id != enclosure.Storage_Id) continue;
      text += std::string(Indent8);
      // For a drive with disk number -1, text 157 replaces the label altogether; any other drive
      // is shown by its label after text 447, and the disk number itself is not printed.
      text += drive.OS_Physical_Disk == -1 ? LoadResourceText(157) + ")<br>\n"
                                           : LoadResourceText(447) + HtmlText(drive.Drive_Label) + "<br>\n";
    }
  }
  return text;
}

// The heading depends on the bus list and not on the devices, so buses that all lack devices still
// produce text 164 alone. Without buses the answer is empty.
std::string WriteHostBusBlock(const SummaryHostBusLists& hostBuses) {
  std::string text;
  if (!hostBuses.buses.empty()) text = LoadResourceText(164);
  for (const SummaryHostBusRow& bus : hostBuses.buses) {
    bool first = true;
    for (const SummaryPciDeviceRow& device : hostBuses.devices) {
      if (device.Bus_Number != bus.Bus_Number) continue;
      // The bus name waits for the bus's first matching device, so a bus without devices leaves no
      // line. The flag is reset for each bus and lets the name appear once.
      if (first) text += std::string(Indent4) + HtmlText(bus.Bus_Name) + "<br>\n";
      first = false;
      // A slot number is printed only when it is not 0. Slot 0 puts text 151 before the device
      // name, as the network block does for its NICs.
      if (device.PCI_Slot_Number != 0)
        text += std::string(Indent8) + HtmlText(device.Device_Name) + "\n" + LoadResourceText(165) +
                IntToText(device.PCI_Slot_Number) + "\n" + ")\n <br>\n";
      else
        text += std::string(Indent8) + LoadResourceText(151) + HtmlText(device.Device_Name) + "<br>\n";
    }
  }
  return text;
}
