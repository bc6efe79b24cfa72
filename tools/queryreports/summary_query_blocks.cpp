/*
 * Lists the statements for a server's hardware components and collects the component rows in the
 * caller's vectors. A block function opens its own BlockConnection, runs the statement for the
 * parent components first and then uses the ids read to build the statements for their children. C
 * goes into each of these statements with its values bound. The connection is closed before the
 * state counts, which take S as finished text. A block answers "COMPLETED", or "'error2'" when no
 * connection opens or records cannot be read to the end; lines and rows gathered until then stay.
 */
#include "tools/queryreports/summary_query_blocks.h"

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"
#include "tools/queryreports/query_report_frame.h"
#include "tools/queryreports/summary_query_report.h"
#include "tools/reports/report_text_helpers.h"

namespace {

// The one connection of a block call: open from the start of the block until its
// enumeration statements are done.
class BlockConnection {
 public:
  BlockConnection() : m_database(DatabaseService::Tools) { m_bOpen = m_database.OpenConnection(); }
  // Covers the early returns and the blocks that never call Close themselves.
  ~BlockConnection() { Close(); }
  // A copy would close the same connection a second time.
  BlockConnection(const BlockConnection&) = delete;
  BlockConnection& operator=(const BlockConnection&) = delete;

  bool IsOpen() const { return m_bOpen; }

  // Runs the statement with its values bound, lists it and a blank line, then hands every
  // record to read. A failing statement is listed all the same and yields no record. Records
  // that cannot be read after the first fail the block: nothing more is run or listed.
  template <typename Read>
  void Run(const QueryStatement& statement, std::vector<std::string>& lines, Read read) {
    // Makes a failure stick: the loops in the blocks keep calling Run without a test, and each
    // later call returns at once, so one look at ReadFailed at the end is enough.
    if (m_bReadFailed) return;
    AdoRecordSet records = m_database.ExeGetForwardRecordSet(statement.Bound(), statement.Parameters());
    // Listed before the records are read, so lines that a read callback adds itself stand below
    // the statement and its blank line.
    lines.push_back(statement.Listed());
    lines.push_back(kBlankLine);
    bool moved = true;
    // A false MoveNext is the one sign of failure, so moving past the last record has to return
    // true. With no record at all, moved stays true and the statement counts as read. If the
    // second move fails, read has seen two records and the block is marked as failed.
    for (; moved && !records.IsEOF(); moved = records.MoveNext()) read(records);
    records.Close();
    m_bReadFailed = !moved;
  }
  bool ReadFailed() const { return m_bReadFailed; }

  void Close() {
    if (m_bOpen) m_database.CloseConnection();
    // Keeps the destructor from closing again after an explicit Close.
    m_bOpen = false;
  }

 private:
  RUXDatabaseInterface m_database;
  bool m_bOpen = false;
  bool m_bReadFailed = false;
};

QueryStatement Enumeration(const std::string& head, const QueryStatement& C, const std::string& tail = "") {
  // No spaces are put between the parts: a head ends in one and a tail begins with one. Tails such
  // as " and NIC_Id = 2" only fit when C has already opened the WHERE clause.
  QueryStatement statement(head);
  statement.Append(C).Text(tail);
  return statement;
}

// Ids from the database go into a statement as text, in both renderings, and get no "?" marker.
std::string Id(int32_t value) { return IntToText(value); }

std::string Stripped(AdoRecordSet& records, const std::string& column) {
  return StripMessageMarkup(records.GetFieldValue(column));
}

// The fragment of a component's state counts: the metrics table, the sample condition and
// the component's keys, up to " and Performance = ".
std::string CountFragment(const std::string& table, const QueryStatement& S, const std::string& keys) {
  // For NIC 2 this gives " NIC_Metrics ", then S with its values written inline, then " and NIC_Id
  // = 2 and Performance = ". The result is plain text with no values to bind, so it suits listing
  // only. Text keys have to be quoted by the caller.
  return " " + table + " " + S.Listed() + keys + " and Performance = ";
}

}  // namespace

// Adapters, then the ports of each, then the counts. Rows are appended and the loops run over the
// whole vectors, so a row already there on entry would be queried and counted too; this holds for
// the other blocks with child statements as well.
std::string WriteSummaryQueryNics(const QueryStatement& C, const QueryStatement& S, std::vector<std::string>& lines,
                                  std::vector<SummaryNicRow>& adapters, std::vector<SummaryNicPortRow>& ports) {
  BlockConnection connection;
  if (!connection.IsOpen()) return "'error2'";
  connection.Run(Enumeration("Select NIC_Id, PCI_Slot, Model_Name from NIC_Cfg ", C, " Order by NIC_Id"), lines,
                 [&](AdoRecordSet& r) {
                   SummaryNicRow row(r.GetFieldInt("NIC_Id"));
                   row.PCI_Slot = r.GetFieldInt("PCI_Slot");
                   row.Model_Name = Stripped(r, "Model_Name");
                   adapters.push_back(row);
                 });
  for (const SummaryNicRow& adapter : adapters) {
    const QueryStatement ports_ = Enumeration("Select Port_Id, Model_Name from Nic_Port_Cfg ", C,
                                              " and NIC_Id = " + Id(adapter.NIC_Id) + " order by Port_id");
    connection.Run(ports_, lines, [&](AdoRecordSet& r) {
      // The statement does not select NIC_Id, so the row takes it from the adapter; the counts
      // below need it to find the adapter's ports.
      SummaryNicPortRow row(adapter.NIC_Id);
      row.Port_Id = r.GetFieldInt("Port_Id");
      row.Model_Name = Stripped(r, "Model_Name");
      ports.push_back(row);
    });
  }
  connection.Close();
  // Tested before the counts, since rows that broke off halfway would give an incomplete list of
  // counts. What is already in lines and the vectors stays.
  if (connection.ReadFailed()) return "'error2'";
  for (const SummaryNicRow& adapter : adapters) {
    const std::string n = Id(adapter.NIC_Id);
    WriteStateCountStatements(CountFragment("NIC_Metrics", S, " and NIC_Id = " + n), lines);
    // ports holds the ports of all adapters in one list, so each adapter picks its own. Port 1 of
    // adapter 1 and ports 1 and 2 of adapter 2 give the order: adapter 1, its port 1, adapter 2,
    // its ports 1 and 2.
    for (const SummaryNicPortRow& port : ports)
      if (port.NIC_Id == adapter.NIC_Id)
        WriteStateCountStatements(
            CountFragment("NIC_Port_Metrics", S, " and NIC_Id = " + n + " and Port_Id = " + Id(port.Port_Id)), lines);
  }
  return "COMPLETED";
}

// Three levels: a controller has drive arrays and SCSI buses, logical drives hang on an array and
// physical drives on a bus. Each level is read completely before the next uses it, so statements
// are grouped by table and not by controller.
std::string WriteSummaryQueryArrayControllers(const QueryStatement& C, const QueryStatement& S,
                                              std::vector<std::string>& lines,
                                              std::vector<SummaryArrayControllerRow>& controllers,
                                              std::vector<SummaryDriveArrayRow>& driveArrays,
                                              std::vector<SummaryArrayLogicalDriveRow>& logicalDrives,
                                              std::vector<SummaryArrayScsiBusRow>& scsiBuses,
                                              std::vector<SummaryArrayPhysicalDriveRow>& physicalDrives) {
  BlockConnection connection;
  if (!connection.IsOpen()) return "'error2'";
  connection.Run(Enumeration("Select Cntlr_Id, PCI_Slot, Model_Name from Tessel_Array_Cfg ", C, " Order by Cntlr_id"),
                 lines, [&](AdoRecordSet& r) {
                   SummaryArrayControllerRow row(r.GetFieldInt("Cntlr_Id"));
                   row.PCI_Slot = r.GetFieldInt("PCI_Slot");
                   row.Model_Name = Stripped(r, "Model_Name");
                   controllers.push_back(row);
                 });
  for (const SummaryArrayControllerRow& controller : controllers)
    connection.Run(Enumeration("Select Drive_Array from TS_Drive_Array_Cfg ", C,
                               " and Cntlr_Id = " + Id(controller.Cntlr_Id) + " order by Drive_Array"),
                   lines, [&](AdoRecordSet& r) {
                     SummaryDriveArrayRow row(controller.Cntlr_Id);
                     // Kept as text, unlike the ATA arrays, whose Drive_Array is read as a number.
                     row.Drive_Array = r.GetFieldValue("Drive_Array");
                     driveArrays.push_back(row);
                   });
  // A second pass over the controllers, so that all drive-array statements are listed before the
  // first bus statement.
  for (const SummaryArrayControllerRow& controller : controllers)
    connection.Run(Enumeration("Select SCSI_Bus, Model_Name from TS_SCSI_Bus_Cfg ", C,
                               " and Cntlr_Id = " + Id(controller.Cntlr_Id) + " order by SCSI_Bus"),
                   lines, [&](AdoRecordSet& r) {
                     SummaryArrayScsiBusRow row(controller.Cntlr_Id);
                     row.SCSI_Bus = r.GetFieldInt("SCSI_Bus");
                     row.Model_Name = LocalizeBusName(Stripped(r, "Model_Name"));
                     scsiBuses.push_back(row);
                   });
  // A drive-array name is the agent's text: bound when run, quoted when listed.
  for (const SummaryDriveArrayRow& array : driveArrays) {
    // Built in two steps because the name is a value in the middle of the text. For controller 1
    // and array A the listing ends in " and Cntlr_Id = 1 and Drive_Array = 'A' order by
    // Logical_Drive_Id"; the statement that runs has "?" in place of 'A'.
    QueryStatement statement =
        Enumeration("Select Logical_Drive_Id, OS_Physical_Disk, Disk_Qty from TS_Logical_Drive_Cfg ", C,
                    " and Cntlr_Id = " + Id(array.Cntlr_Id) + " and Drive_Array = ");
    statement.TextValue(array.Drive_Array).Text(" order by Logical_Drive_Id");
    connection.Run(statement, lines, [&](AdoRecordSet& r) {
      // Neither key is selected, so both come from the array the statement was made for.
      SummaryArrayLogicalDriveRow row(array.Cntlr_Id);
      row.Drive_Array = array.Drive_Array;
      row.Logical_Drive_Id = r.GetFieldInt("Logical_Drive_Id");
      row.OS_Physical_Disk = r.GetFieldInt("OS_Physical_Disk");
      row.Disk_Qty = r.GetFieldInt("Disk_Qty");
      logicalDrives.push_back(row);
    });
  }
  // The drives are reached through their bus, named by controller and bus number together;
  // Drive_Array comes along in the row as the link to the array.
  for (const SummaryArrayScsiBusRow& bus : scsiBuses)
    connection.Run(Enumeration("Select SCSI_Id, SCSI_Bus, Drive_MBytes, Model_Name, Drive_Array from TS_Drive_Cfg ", C,
                               " and Cntlr_Id = " + Id(bus.Cntlr_Id) + " and SCSI_Bus = " + Id(bus.SCSI_Bus) +
                                   " order by SCSI_Bus"),
                   lines, [&](AdoRecordSet& r) {
                     SummaryArrayPhysicalDriveRow row(bus.Cntlr_Id);
                     row.SCSI_Id = r.GetFieldInt("SCSI_Id");
                     row.SCSI_Bus = r.GetFieldInt("SCSI_Bus");
                     row.Drive_MBytes = r.GetFieldDouble("Drive_MBytes");
                     row.Model_Name = r.GetFieldValue("Model_Name");
                     row.Drive_Array = r.GetFieldValue("Drive_Array");
                     physicalDrives.push_back(row);
                   });
  connection.Close();
  if (connection.ReadFailed()) return "'error2'";
  // Unlike the reading order, the counts go controller by controller: its own, then its drive
  // arrays, then its buses. Logical and physical drives get none.
  for (const SummaryArrayControllerRow& controller : controllers) {
    const std::string c = Id(controller.Cntlr_Id);
    WriteStateCountStatements(CountFragment("Tessel_Array_Metrics", S, " and Cntlr_Id = " + c), lines);
    // CountFragment takes finished text, so here the array name is quoted with SqlText, not bound
    // as in the logical-drive statement.
    for (const SummaryDriveArrayRow& array : driveArrays)
      if (array.Cntlr_Id == controller.Cntlr_Id)
        WriteStateCountStatements(CountFragment("TS_Drive_Array_Metrics", S,
                                                " and Cntlr_Id = " + c + " and Drive_Array = " + SqlText(array.Drive_Array)),
                                  lines);
    for (const SummaryArrayScsiBusRow& bus : scsiBuses)
      if (bus.Cntlr_Id == controller.Cntlr_Id)
        WriteStateCountStatements(
            CountFragment("TS_SCSI_Bus_Metrics", S, " and Cntlr_Id = " + c + " and SCSI_Bus = " + Id(bus.SCSI_Bus)),
            lines);
  }
  return "COMPLETED";
}

// Built like the array controllers but with a single chain: adapter, bus, drive. The ids of one
// level are the conditions of the next, so the three steps cannot change places.
std::string WriteSummaryQueryScsiAdapters(const QueryStatement& C, const QueryStatement& S,
                                          std::vector<std::string>& lines, std::vector<SummaryScsiAdapterRow>& adapters,
                                          std::vector<SummaryScsiBusRow>& buses,
                                          std::vector<SummaryScsiDriveRow>& drives) {
  BlockConnection connection;
  if (!connection.IsOpen()) return "'error2'";
  connection.Run(Enumeration("Select Cntlr_Id, PCI_Slot, Model_Name from SCSI_Adapter_Cfg ", C, " Order by Cntlr_id"),
                 lines, [&](AdoRecordSet& r) {
                   SummaryScsiAdapterRow row(r.GetFieldInt("Cntlr_Id"));
                   row.PCI_Slot = r.GetFieldInt("PCI_Slot");
                   row.Model_Name = Stripped(r, "Model_Name");
                   adapters.push_back(row);
                 });
  for (const SummaryScsiAdapterRow& adapter : adapters)
    connection.Run(Enumeration("Select SCSI_Bus, Model_Name from SCSI_Bus_cfg ", C,
                               " and Cntlr_Id = " + Id(adapter.Cntlr_Id) + " order by SCSI_Bus"),
                   lines, [&](AdoRecordSet& r) {
                     SummaryScsiBusRow row(adapter.Cntlr_Id);
                     row.SCSI_Bus = r.GetFieldInt("SCSI_Bus");
                     row.Model_Name = LocalizeBusName(Stripped(r, "Model_Name"));
                     buses.push_back(row);
                   });
  for (const SummaryScsiBusRow& bus : buses)
    connection.Run(Enumeration("Select Drive_Id, SCSI_Bus, Drive_MBytes, Model_Name from SCSI_Drive_Cfg ", C,
                               " and Cntlr_Id = " + Id(bus.Cntlr_Id) + " and SCSI_Bus = " + Id(bus.SCSI_Bus) +
                                   " order by SCSI_Bus"),
                   lines, [&](AdoRecordSet& r) {
                     SummaryScsiDriveRow row(bus.Cntlr_Id);
                     row.SCSI_Bus = bus.SCSI_Bus;
                     row.Drive_Id = r.GetFieldInt("Drive_Id");
                     row.Drive_MBytes = r.GetFieldDouble("Drive_MBytes");
                     row.Model_Name = Stripped(r, "Model_Name");
                     drives.push_back(row);
                   });
  connection.Close();
  if (connection.ReadFailed()) return "'error2'";
  // Here the counts of all adapters come first and those of all buses after them, not nested as
  // for the array controllers. Drives get none.
  for (const SummaryScsiAdapterRow& adapter : adapters)
    WriteStateCountStatements(CountFragment("SCSI_Adapter_Metrics", S, " and Cntlr_Id = " + Id(adapter.Cntlr_Id)),
                              lines);
  for (const SummaryScsiBusRow& bus : buses)
    WriteStateCountStatements(CountFragment("SCSI_Bus_Metrics", S,
                                            " and Cntlr_Id = " + Id(bus.Cntlr_Id) + " and SCSI_Bus = " + Id(bus.SCSI_Bus)),
                              lines);
  return "COMPLETED";
}

// Controllers lead to ATA arrays and to channels, and channels to disks. Arrays and channels both
// depend on the controllers alone, while the disks need the channels.
std::string WriteSummaryQueryIdeControllers(const QueryStatement& C, const QueryStatement& S,
                                            std::vector<std::string>& lines,
                                            std::vector<SummaryIdeControllerRow>& controllers,
                                            std::vector<SummaryIdeChannelRow>& channels,
                                            std::vector<SummaryAtaDiskRow>& disks,
                                            std::vector<SummaryAtaArrayRow>& ataArrays) {
  BlockConnection connection;
  if (!connection.IsOpen()) return "'error2'";
  // Lists the node-name statement for the current record, so a statement whose callback uses it
  // must select TAV_Device_Key, Cfg_Time and Node_Seq. It runs while the records are being read:
  // with two channels found, the channel statement and its blank line are followed by two
  // node-name listings before the next statement.
  auto nodeName = [&](AdoRecordSet& r) {
    WriteNodeNameStatement(r.GetFieldInt("TAV_Device_Key"), r.GetFieldValue("Cfg_Time"), r.GetFieldInt("Node_Seq"),
                           lines);
  };
  connection.Run(Enumeration("Select Cntlr_Id, Model_Name from IDE_Controller_Cfg ", C, " Order by Cntlr_id"), lines,
                 [&](AdoRecordSet& r) {
                   SummaryIdeControllerRow row(r.GetFieldInt("Cntlr_Id"));
                   row.Model_Name = Stripped(r, "Model_Name");
                   controllers.push_back(row);
                 });
  for (const SummaryIdeControllerRow& controller : controllers)
    connection.Run(Enumeration("Select Drive_Array, Node_Seq, TAV_Device_Key, Cfg_Time from ATA_Array_Cfg ", C,
                               " and Cntlr_Id = " + Id(controller.Cntlr_Id) + " order by Drive_Array"),
                   lines, [&](AdoRecordSet& r) {
                     SummaryAtaArrayRow row(controller.Cntlr_Id);
                     row.Drive_Array = r.GetFieldInt("Drive_Array");
                     ataArrays.push_back(row);
                     nodeName(r);
                   });
  for (const SummaryIdeControllerRow& controller : controllers)
    connection.Run(Enumeration("Select Channel_Id, Node_Seq, TAV_Device_Key, Cfg_Time from IDE_Channel_cfg ", C,
                               " and Cntlr_Id = " + Id(controller.Cntlr_Id) + " order by Channel_Id"),
                   lines, [&](AdoRecordSet& r) {
                     SummaryIdeChannelRow row(controller.Cntlr_Id);
                     row.Channel_Id = r.GetFieldInt("Channel_Id");
                     channels.push_back(row);
                     nodeName(r);
                   });
  // Both keys come from the channel row, which is why that row carries its controller's id.
  for (const SummaryIdeChannelRow& channel : channels)
    connection.Run(Enumeration("Select Drive_Id, Disk_Id, Drive_MBytes, Node_Seq, TAV_Device_Key, Cfg_Time from "
                               "ATA_Disk_Cfg ",
                               C,
                               " and Cntlr_Id = " + Id(channel.Cntlr_Id) + " and Channel_Id = " +
                                   Id(channel.Channel_Id) + " order by Cntlr_Id"),
                   lines, [&](AdoRecordSet& r) {
                     SummaryAtaDiskRow row(channel.Cntlr_Id);
                     row.Channel_Id = channel.Channel_Id;
                     row.Drive_Id = r.GetFieldInt("Drive_Id");
                     row.Disk_Id = r.GetFieldInt("Disk_Id");
                     row.Drive_MBytes = r.GetFieldInt("Drive_MBytes");
                     disks.push_back(row);
                     nodeName(r);
                   });
  connection.Close();
  if (connection.ReadFailed()) return "'error2'";
  // Only the controllers have state counts; arrays, channels and disks are listed just with their
  // configuration.
  for (const SummaryIdeControllerRow& controller : controllers)
    WriteStateCountStatements(CountFragment("IDE_Controller_Metrics", S, " and Cntlr_Id = " + Id(controller.Cntlr_Id)),
                              lines);
  return "COMPLETED";
}

// Two separate chains share the connection: the adapters stand alone, and the enclosures lead to
// their logical drives. No key links an enclosure to an adapter here.
std::string WriteSummaryQueryFibreChannel(const QueryStatement& C, const QueryStatement& S,
                                          std::vector<std::string>& lines, std::vector<SummaryFcHbaRow>& adapters,
                                          std::vector<SummaryFcEnclosureRow>& enclosures,
                                          std::vector<SummaryFcLogicalDriveRow>& logicalDrives) {
  BlockConnection connection;
  if (!connection.IsOpen()) return "'error2'";
  connection.Run(Enumeration("Select Cntlr_Id, PCI_Slot, Model_Name from FC_HBA_Cfg ", C, " Order by Cntlr_id"), lines,
                 [&](AdoRecordSet& r) {
                   SummaryFcHbaRow row(r.GetFieldInt("Cntlr_Id"));
                   row.PCI_Slot = r.GetFieldInt("PCI_Slot");
                   row.Model_Name = Stripped(r, "Model_Name");
                   adapters.push_back(row);
                 });
  connection.Run(Enumeration("Select Storage_Id, Name from FC_Enclosure_Cfg ", C, " Order by Storage_id"), lines,
                 [&](AdoRecordSet& r) { enclosures.emplace_back(r.GetFieldInt("Storage_id")); });
  for (const SummaryFcEnclosureRow& enclosure : enclosures)
    connection.Run(Enumeration("Select Logical_Drive_Id, OS_Physical_Disk, Drive_Label from FC_Logical_Drive_Cfg ", C,
                               " and Storage_Id = " + Id(enclosure.Storage_Id) + " order by Logical_Drive_Id"),
                   lines, [&](AdoRecordSet& r) {
                     SummaryFcLogicalDriveRow row(enclosure.Storage_Id);
                     row.Logical_Drive_Id = r.GetFieldInt("Logical_Drive_Id");
                     row.OS_Physical_Disk = r.GetFieldInt("OS_Physical_Disk");
                     logicalDrives.push_back(row);
                   });
  connection.Close();
  if (connection.ReadFailed()) return "'error2'";
  // The counts cover the adapters; enclosures and logical drives have none.
  for (const SummaryFcHbaRow& adapter : adapters)
    WriteStateCountStatements(CountFragment("FC_HBA_Metrics", S, " and Cntlr_Id = " + Id(adapter.Cntlr_Id)), lines);
  return "COMPLETED";
}

// Buses first, then the PCI devices of each. The bus number is the one key: it selects the devices
// and later the counts.
std::string WriteSummaryQueryHostBuses(const QueryStatement& C, const QueryStatement& S,
                                       std::vector<std::string>& lines, std::vector<SummaryHostBusRow>& hostBuses,
                                       std::vector<SummaryPciDeviceRow>& pciDevices) {
  BlockConnection connection;
  if (!connection.IsOpen()) return "'error2'";
  connection.Run(Enumeration("Select Bus_Number, Bus_Name from Host_Bus_Cfg ", C, " Order by Bus_Number"), lines,
                 [&](AdoRecordSet& r) {
                   SummaryHostBusRow row(r.GetFieldInt("Bus_Number"));
                   row.Bus_Name = LocalizeBusName(Stripped(r, "Bus_Name"));
                   hostBuses.push_back(row);
                 });
  for (const SummaryHostBusRow& bus : hostBuses)
    connection.Run(Enumeration("Select Bus_Number, PCI_Slot_Number, Device_Name from PCI_Device_cfg ", C,
                               " and Bus_Number = " + Id(bus.Bus_Number) + " order by Bus_Number, PCI_Slot_Number"),
                   lines, [&](AdoRecordSet& r) {
                     SummaryPciDeviceRow row(bus.Bus_Number);
                     row.PCI_Slot_Number = r.GetFieldInt("PCI_Slot_Number");
                     row.Device_Name = Stripped(r, "Device_Name");
                     pciDevices.push_back(row);
                   });
  connection.Close();
  if (connection.ReadFailed()) return "'error2'";
  // The counts are listed per bus on PCI_Bus_Metrics; a bus without devices gets its counts as
  // well.
  for (const SummaryHostBusRow& bus : hostBuses)
    WriteStateCountStatements(CountFragment("PCI_Bus_Metrics", S, " and Bus_Number = " + Id(bus.Bus_Number)), lines);
  return "COMPLETED";
}

// There is no S and no count here: this block only collects the processors, in the order of their
// ids.
std::string WriteSummaryQueryProcessors(std::vector<SummaryProcessorRow>& processors, const QueryStatement& C,
                                        std::vector<std::string>& lines) {
  BlockConnection connection;
  if (!connection.IsOpen()) return "'error2'";
  connection.Run(Enumeration("Select Processor_Id, Description from Processor_Cfg ", C, " Order by Processor_Id"),
                 lines, [&](AdoRecordSet& r) {
                   SummaryProcessorRow row(r.GetFieldInt("Processor_Id"));
                   row.Description = Stripped(r, "Description");
                   processors.push_back(row);
                 });
  // No Close call is needed: nothing follows the enumeration, and the destructor closes the
  // connection after the answer is chosen.
  return connection.ReadFailed() ? "'error2'" : "COMPLETED";
}

// One row for each record found, so the vector can stay empty. The tail is left out, as no order
// is asked for.
std::string WriteSummaryQueryMemory(std::vector<SummaryMemoryRow>& memory, const QueryStatement& C,
                                    std::vector<std::string>& lines) {
  BlockConnection connection;
  if (!connection.IsOpen()) return "'error2'";
  connection.Run(Enumeration("Select Phy_Memory_MBytes from Server_cfg ", C), lines,
                 [&](AdoRecordSet& r) { memory.emplace_back(r.GetFieldInt("Phy_Memory_MBytes")); });
  return connection.ReadFailed() ? "'error2'" : "COMPLETED";
}
