/*
 * Turns table-driven section specs into parameterised SQL statements and streams each result to
 * the report file as comma-separated lines. A family writer hands its static spec list to the
 * section runner, which resolves the time column, picks the configuration or metrics filter and
 * joins table part, filter and order clause; one shared routine then opens a connection, runs the
 * statement and writes header and rows. Status travels back as text, "COMPLETED" or a quoted error
 * word, while a failed write shows only in the file object, so both have to be checked after a
 * section. No state is shared between calls except the constant spec lists, each built on its
 * function's first call.
 */
#include "tools/reports/csv_table_section.h"

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "tools/reports/report_file.h"
#include "tools/reports/report_strings.h"
#include "tools/reports/report_text_helpers.h"
#include "tools/service/tools_sql_dialect.h"

namespace db = platform::database;

namespace {

// Short names that keep the spec tables below readable, one column per pair.
constexpr ColumnType I = ColumnType::Int;
constexpr ColumnType S = ColumnType::String;
constexpr ColumnType D = ColumnType::Double;
constexpr SectionKind CFG = SectionKind::Cfg;
constexpr SectionKind METRICS = SectionKind::Metrics;

// The field a column is read as: the text after its first ".".
std::string FieldName(const std::string& column) {
  // "c.Model_Name" has its dot at 1 and gives "Model_Name"; a column without a dot is returned
  // whole. The result only decides about markup stripping, since values are fetched by position.
  const size_t dot = column.find('.');
  return dot == std::string::npos ? column : column.substr(dot + 1);
}

// The comparison is exact and case-sensitive on the whole field name, so "Model_Name" matches but
// "model_name" or "NIC_Name" does not. A new column whose values carry markup has to be added
// here.
bool StripsMarkup(const std::string& field, bool storage) {
  return field == "Model_Name" || field == "Device_Name" || field == "Name" || (storage && field == "Server_Share");
}

// Runs one statement and writes its rows. The tail is everything from " From" on and must hold as
// many "?" markers as there are params, in the same order. A failed write leaves the loop without
// changing the answer, which is then still "COMPLETED", so the caller has to ask file.Failed() as
// well.
std::string WriteSection(const std::vector<std::string>& columns, const std::vector<ColumnType>& types,
                         const std::string& tail, const std::vector<db::Parameter>& params, const std::string& header,
                         ReportFile& file, SectionKind kind, bool storage) {
  // The connection belongs to this call. Each return after a successful open closes it first, and
  // a new early return has to do the same.
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return "'error2'";
  std::string list;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) list += ",";
    // For NIC_Cfg the list becomes "distinct(NIC_Id) NIC_Id,PCI_Slot,Model_Name". SQL applies
    // distinct to the whole row, not just to the bracketed column, so the same hardware logged at
    // several Cfg_Time values gives one line, while a changed slot gives a second one. With
    // distinct, the order clause may only name selected columns. Metrics rows are not reduced.
    list += i == 0 && kind == SectionKind::Cfg ? "distinct(" + columns[i] + ") " + columns[i] : columns[i];
  }
  // Rows are read and written as they come, 20 at a time: a section of any length takes the
  // same memory.
  AdoRecordSet records = database.ExeGetForwardRecordSet("Select " + list + tail, params);
  records.SetCacheSize(20);
  if (!records.IsOpen()) {
    database.CloseConnection();
    return "'error2'";
  }
  // Looks for the table name anywhere in the tail, case-sensitively, so "SCSI_Bus_Cfg" also
  // catches TS_SCSI_Bus_Cfg. For these tables every text column passes through LocalizeBusName,
  // not only the name column.
  const bool busNames = tail.find("SCSI_Bus_Cfg") != std::string::npos ||
                        tail.find("PCI_Device_Cfg") != std::string::npos;
  // Worked out once per section, because the strip decision depends on the column and not on the
  // row.
  std::vector<std::string> fields;
  std::vector<bool> strips;
  for (const std::string& column : columns) {
    fields.push_back(FieldName(column));
    strips.push_back(StripsMarkup(fields.back(), storage));
  }
  // Written only once a first row is known to exist, so an empty table leaves no orphaned heading.
  // The header may itself hold two lines, title and column names.
  if (!records.IsEOF()) WriteReportLine(header, file);
  std::string line;
  // Stays true until MoveNext fails; it separates a normal end of rows from a read error once the
  // loop is over.
  bool read = true;
  // A failed write stops the rows: the report ends at the file's failure, not at a later one.
  while (read && !records.IsEOF() && !file.Failed()) {
    line.clear();
    // Reset for every column as well, so that after the inner loop it describes the last value
    // alone: a quoted model name followed by a slot number leaves it false.
    bool lastQuoted = false;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += ",";
      // A type list shorter than the column list is allowed; the columns beyond it are read as
      // text.
      const ColumnType type = i < types.size() ? types[i] : ColumnType::String;
      lastQuoted = false;
      // The select list is the column list: field i is column i.
      const int32_t at = static_cast<int32_t>(i);
      if (type == ColumnType::Int) {
        line += IntToText(records.GetFieldIntByIndex(at));
      } else if (type == ColumnType::Double) {
        line += FormatNumber(records.GetFieldDoubleByIndex(at));
      } else {
        std::string value = records.GetFieldValueByIndex(at);
        // Markup goes first, then the bus name is localized, and quoting comes last, so that
        // commas or quotes brought in by either step are still covered.
        if (strips[i]) value = StripMessageMarkup(value);
        if (busNames) value = LocalizeBusName(value);
        const std::string csv = CsvValue(value);
        // CsvValue returns its input unchanged or at least two characters longer, so a difference
        // in size means that it was quoted.
        lastQuoted = csv.size() != value.size();
        line += csv;
      }
    }
    WriteCsvLine(line, lastQuoted, file);
    // The current row is already written when this fails, so the section keeps every row that
    // could be read.
    read = records.MoveNext();
  }
  records.Close();
  database.CloseConnection();
  // Rows that could not be read after the first: the section stops where they begin.
  return read ? "COMPLETED" : "'error2'";
}

// With title 172 and columns 173 the text is the title, a line break and the column names; with
// title 0 it is the column names alone. The names come from resource text and not from the spec's
// column list, so adding, removing or moving a column means changing that text too.
std::string HeaderText(const CsvSectionSpec& section) {
  const std::string columns = LoadResourceText(section.columnsId);
  return section.titleId == 0 ? columns : LoadResourceText(section.titleId) + "\n" + columns;
}

// The parameters stand in marker order: key, lower bound, upper bound. Between includes both
// bounds. The column name is joined into the statement because a name cannot be bound, so pass
// only constants here. The leading blank matters: table parts such as " From TS_Drive_Cfg" end
// without one.
SqlFilter KeyAndRange(const char* column, const std::string& key, const std::string& from, const std::string& to) {
  return SqlFilter{std::string(" Where TAV_Device_Key = ? And ") + column + " Between ? And ?",
                   {DeviceKeyParameter(key), OpeningParameter(from), OpeningParameter(to)}};
}

}  // namespace

SqlFilter ConfigurationFilter(const std::string& deviceKey, const std::string& first, const std::string& last) {
  return KeyAndRange("Cfg_Time", deviceKey, first, last);
}

SqlFilter MetricsFilter(const std::string& deviceKey, const std::string& start, const std::string& end) {
  return KeyAndRange("sample_time", deviceKey, start, end);
}

std::string SampleTimeColumn() {
  // The choice is made by exact text, so any other database type, including another spelling such
  // as "mssql", gets the to_char form.
  return TAVTools::ReadDatabaseType() == "MSSQL" ? "Sample_Time" : "to_char(Sample_Time)";
}

// Copies the parts in order and keeps duplicates. Three leading columns and kTransferColumns, for
// example, give 3 + 4 = 7 entries.
CsvColumns Columns(std::initializer_list<CsvColumns> parts) {
  CsvColumns columns;
  for (const CsvColumns& part : parts) columns.insert(columns.end(), part.begin(), part.end());
  return columns;
}

void WriteCsvLine(const std::string& line, bool lastValueQuoted, ReportFile& file) {
  // A blank after a closing quote would make the value unreadable to a strict CSV reader.
  if (lastValueQuoted)
    file.Write(line + "\n");
  else
    WriteReportLine(line, file);
}

// The 14 characters 5" disk, spare become the 17 characters "5"" disk, spare": one quote doubled
// and two added around it. Text without a comma, quote or line break, including empty text, comes
// back as it is.
std::string CsvValue(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string WriteCsvTableSection(const std::vector<std::string>& columns, const std::vector<ColumnType>& types,
                                 const std::string& tail, const std::vector<db::Parameter>& params,
                                 const std::string& header, ReportFile& file, SectionKind kind) {
  return WriteSection(columns, types, tail, params, header, file, kind, false);
}

std::string WriteStorageCsvTableSection(const std::vector<std::string>& columns, const std::vector<ColumnType>& types,
                                        const std::string& tail, const std::vector<db::Parameter>& params,
                                        const std::string& header, ReportFile& file, SectionKind kind) {
  return WriteSection(columns, types, tail, params, header, file, kind, true);
}

// Builds each statement from its spec and runs it. The storage flag only chooses the variant that
// also strips Server_Share. An empty list answers "COMPLETED".
std::string WriteCsvSections(const std::vector<CsvSectionSpec>& sections, const SqlFilter& cfgFilter,
                             const SqlFilter& metricsFilter, ReportFile& file, bool storage) {
  // Read once, so all sections of this run use the same form of the time column.
  const std::string timeColumn = SampleTimeColumn();
  for (const CsvSectionSpec& section : sections) {
    std::vector<std::string> columns;
    std::vector<ColumnType> types;
    for (const auto& [name, type] : section.columns) {
      // The name is made a std::string because comparing two const char* values would compare
      // addresses. The to_char form gets no alias, so "Order By Sample_Time" still means the time
      // column itself and sorts by time, not by its text.
      columns.push_back(std::string(name) == "@time" ? timeColumn : name);
      types.push_back(type);
    }
    const SqlFilter& filter = section.kind == SectionKind::Cfg ? cfgFilter : metricsFilter;
    // For NIC_Cfg this gives " From NIC_Cfg  Where TAV_Device_Key = ? And Cfg_Time Between ? And ?
    // Order By NIC_Id". The order clause brings its own leading blank.
    const std::string tail = std::string(section.tablePart) + filter.text + section.order;
    const std::string answer = storage
                                   ? WriteStorageCsvTableSection(columns, types, tail, filter.params,
                                                                 HeaderText(section), file, section.kind)
                                   : WriteCsvTableSection(columns, types, tail, filter.params, HeaderText(section),
                                                          file, section.kind);
    // After a failed write this can return "COMPLETED", with the failure visible only in the file;
    // the remaining sections are skipped either way.
    if (answer != "COMPLETED" || file.Failed()) return answer;
  }
  return "COMPLETED";
}

std::string WriteServerMetricsCsvSection(const SqlFilter& metricsFilter, ReportFile& file) {
  // Individual_Processor_Busy is read as text, so a value holding commas is quoted and stays one
  // cell.
  static const std::vector<CsvSectionSpec> kSections = {
      {METRICS, 0, 171, " From Server_Metrics ",
       {{"@time", S},
        {"Performance", I},
        {"Processor_Performance", I},
        {"Average_Processor_Busy", D},
        {"Individual_Processor_Busy", S},
        {"Interrupts_Per_Sec", D},
        {"Processor_Queue_Length", D},
        {"Context_Switches_Per_Sec", D},
        {"Memory_Performance", I},
        {"Hard_Page_Fault_Pct", D},
        {"Pages_Input_Per_Sec", D},
        {"Page_Faults_Per_Sec", D},
        {"Page_Reads_Per_Sec", D},
        {"Available_MBytes", D},
        {"NIC_Performance", I},
        {"NIC_MBytes_Per_Sec", D},
        {"Storage_Performance", I},
        {"Storage_Transfers_Per_Sec", D},
        {"Storage_MBytes_Per_Sec", D},
        {"Host_Bus_Performance", I},
        {"Host_Bus_MBytes_Per_Sec", D}},
       " Order By Sample_Time"},
  };
  // The configuration filter is empty because the list holds metrics sections only. A Cfg section
  // added here would run without a Where clause and return the rows of every device.
  return WriteCsvSections(kSections, SqlFilter{}, metricsFilter, file, false);
}

std::string WriteArrayControllerCsvSections(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter,
                                            ReportFile& file) {
  // Each configuration section is followed by the metrics of the same level, from controller to
  // logical drive, drive and bus. TS_Drive_Array_Metrics spells out its columns because they carry
  // a "Disk_" prefix that kDriveIoColumns lacks.
  static const std::vector<CsvSectionSpec> kSections = {
      {CFG, 172, 173, " From Tessel_Array_Cfg ", {{"Cntlr_Id", I}, {"Model_Name", S}, {"PCI_Slot", I}},
       " Order By Cntlr_Id"},
      {METRICS, 0, 174, " From Tessel_Array_Metrics ",
       Columns({{{"Cntlr_Id", I}, {"@time", S}, {"Performance", I}}, kTransferColumns}),
       " Order By Cntlr_Id, Sample_Time"},
      {CFG, 175, 176, " From TS_Logical_Drive_Cfg",
       {{"Cntlr_Id", I}, {"Drive_Array", S}, {"Logical_Drive_Id", I}, {"OS_Physical_Disk", I}},
       " Order By Cntlr_Id, OS_Physical_Disk"},
      {METRICS, 0, 177, " From TS_Logical_Drive_Metrics",
       Columns({{{"Cntlr_Id", I}, {"Logical_Drive_Id", I}, {"@time", S}}, kDriveIoColumns, {{"Queue_Length", D}}}),
       " Order By Cntlr_Id, Logical_Drive_Id, Sample_Time"},
      {CFG, 178, 179, " From TS_Drive_Cfg",
       {{"Cntlr_Id", I}, {"Drive_Array", S}, {"SCSI_Bus", I}, {"SCSI_Id", I}, {"Model_Name", S}},
       " Order By Cntlr_Id, Drive_Array, SCSI_Bus, SCSI_Id"},
      {METRICS, 0, 180, " From TS_Drive_Array_Metrics",
       {{"Cntlr_Id", I},
        {"Drive_Array", S},
        {"@time", S},
        {"Performance", I},
        {"Disk_Reads_Per_Sec", D},
        {"Disk_Writes_Per_Sec", D},
        {"Disk_Read_MBytes_Per_Sec", D},
        {"Disk_Write_MBytes_Per_Sec", D},
        {"Disk_Millisec_Per_Read", D},
        {"Disk_Millisec_Per_Write", D},
        {"Disk_Queue_Length", D}},
       " Order By Cntlr_Id, Drive_Array, Sample_Time"},
      {CFG, 181, 182, " From TS_SCSI_Bus_Cfg", {{"Cntlr_Id", I}, {"SCSI_Bus", I}, {"Model_Name", S}},
       " Order By Cntlr_Id, SCSI_Bus"},
      {METRICS, 0, 183, " From TS_SCSI_Bus_Metrics",
       Columns({{{"Cntlr_Id", I}, {"SCSI_Bus", I}, {"@time", S}}, kScsiBusColumns}),
       " Order By Cntlr_Id, SCSI_Bus, Sample_Time"},
  };
  return WriteCsvSections(kSections, cfgFilter, metricsFilter, file, false);
}

std::string WriteFibreChannelCsvSections(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter,
                                         ReportFile& file) {
  // The transfer columns are written out here: FC_HBA_Metrics puts Performance among them and both
  // metrics tables name their queue column differently, so kTransferColumns does not fit.
  static const std::vector<CsvSectionSpec> kSections = {
      {CFG, 184, 185, " From FC_HBA_Cfg ", {{"Cntlr_Id", I}, {"PCI_Slot", I}, {"Model_Name", S}}, " Order By Cntlr_Id"},
      {METRICS, 0, 186, " From FC_HBA_Metrics ",
       {{"Cntlr_Id", I},
        {"@time", S},
        {"Transfers_Per_Sec", D},
        {"MBytes_Per_Sec", D},
        {"Performance", I},
        {"Millisec_Per_Transfer", D},
        {"HBA_Queue", D},
        {"Port_Utilization", D}},
       " Order By Cntlr_Id, Sample_Time"},
      {CFG, 187, 188, " From FC_Enclosure_Cfg ", {{"Storage_Id", I}, {"Model_Name", S}, {"Name", S}},
       " Order By Storage_Id"},
      {METRICS, 0, 189, " From FC_Enclosure_Metrics ",
       {{"Storage_Id", I},
        {"@time", S},
        {"Transfers_Per_Sec", D},
        {"MBytes_Per_Sec", D},
        {"MilliSec_Per_Transfer", D},
        {"Enclosure_Queue", D}},
       " Order By Storage_Id, Sample_Time"},
  };
  return WriteCsvSections(kSections, cfgFilter, metricsFilter, file, false);
}

std::string WriteScsiCsvSections(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file) {
  // The drive metrics come to 5 + 6 + 1 = 12 columns, with Performance ahead of the sample time,
  // unlike the bus metrics, where it follows.
  static const std::vector<CsvSectionSpec> kSections = {
      {CFG, 190, 191, " From SCSI_Adapter_Cfg ", {{"Cntlr_Id", I}, {"PCI_Slot", I}, {"Model_Name", S}},
       " Order By Cntlr_Id"},
      {METRICS, 0, 192, " From SCSI_Adapter_Metrics ",
       {{"Cntlr_Id", I}, {"@time", S}, {"Transfers_Per_Sec", D}, {"MBytes_Per_Sec", D}},
       " Order By Cntlr_Id, Sample_Time"},
      {CFG, 193, 194, " From SCSI_Bus_Cfg ", {{"Cntlr_Id", I}, {"SCSI_Bus", I}, {"Model_Name", S}},
       " Order By Cntlr_Id, SCSI_Bus"},
      {METRICS, 0, 195, " From SCSI_Bus_Metrics ",
       Columns({{{"Cntlr_Id", I}, {"SCSI_Bus", I}, {"@time", S}}, kScsiBusColumns}),
       " Order By Cntlr_Id, SCSI_Bus, Sample_Time"},
      {CFG, 196, 197, " From SCSI_Drive_Cfg", {{"Cntlr_Id", I}, {"SCSI_Bus", I}, {"Drive_Id", I}, {"Model_Name", S}},
       " Order By Cntlr_Id, SCSI_Bus, Drive_Id"},
      {METRICS, 0, 198, " From SCSI_Drive_Metrics",
       Columns({{{"Cntlr_Id", I}, {"SCSI_Bus", I}, {"Drive_Id", I}, {"Performance", I}, {"@time", S}},
                kDriveIoColumns,
                {{"Queue_Length", D}}}),
       " Order By Cntlr_Id, SCSI_Bus, Drive_Id, Sample_Time"},
  };
  return WriteCsvSections(kSections, cfgFilter, metricsFilter, file, false);
}

std::string WriteIdeCsvSections(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file) {
  // Title 0 throughout, so these sections start directly with their column names.
  static const std::vector<CsvSectionSpec> kSections = {
      {CFG, 0, 296, " From IDE_Controller_Cfg ", {{"Cntlr_Id", I}, {"Model_Name", S}}, " Order By Cntlr_Id"},
      {METRICS, 0, 297, " From IDE_Controller_Metrics ",
       Columns({{{"Cntlr_Id", I}, {"@time", S}}, kTransferColumns}),
       " Order By Cntlr_Id, Sample_Time"},
      {CFG, 0, 298, " From IDE_Channel_Cfg ", {{"Cntlr_Id", I}, {"Channel_Id", I}}, " Order By Cntlr_Id"},
      {METRICS, 0, 299, " From IDE_Channel_Metrics ",
       {{"Cntlr_Id", I}, {"Channel_Id", I}, {"@time", S}, {"Transfers_Per_Sec", D}, {"MBytes_Per_Sec", D}},
       " Order By Cntlr_Id, Sample_Time"},
  };
  return WriteCsvSections(kSections, cfgFilter, metricsFilter, file, false);
}

std::string WriteAtaCsvSections(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file) {
  // Drive_Array is a number in these tables but text in the TS_ tables, so the types cannot be
  // carried over from there.
  static const std::vector<CsvSectionSpec> kSections = {
      {CFG, 0, 300, " From ATA_Array_Cfg ", {{"Cntlr_Id", I}, {"Drive_Array", I}}, " Order By Cntlr_Id"},
      {METRICS, 0, 301, " From ATA_Array_Metrics ",
       Columns({{{"Cntlr_Id", I}, {"Drive_Array", I}, {"@time", S}}, kDriveIoColumns}),
       " Order By Cntlr_Id, Sample_Time"},
  };
  return WriteCsvSections(kSections, cfgFilter, metricsFilter, file, false);
}

std::string WriteHostBusCsvSections(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file) {
  // Device_Name is stripped of markup and then localized, because the table is PCI_Device_Cfg. The
  // metrics are kept per bus, so their rows match the devices through Bus_Number alone.
  static const std::vector<CsvSectionSpec> kSections = {
      {CFG, 199, 200, " From PCI_Device_Cfg ", {{"Bus_Number", I}, {"Device_Number", I}, {"Device_Name", S}},
       " Order By Bus_Number, Device_Number"},
      {METRICS, 0, 201, " From PCI_Bus_Metrics ",
       {{"Bus_Number", I}, {"@time", S}, {"Performance", I}, {"MBytes_Per_Sec", D}, {"Bus_Utilization_Pct", D}},
       " Order By Bus_Number, Sample_Time"},
  };
  return WriteCsvSections(kSections, cfgFilter, metricsFilter, file, false);
}

std::string WriteNicCsvSections(const SqlFilter& cfgFilter, const SqlFilter& metricsFilter, ReportFile& file) {
  // The port sections lead with Port_Id and carry the NIC id second, in both the select list and
  // the order, so rows are grouped by port number first and by NIC within it.
  static const std::vector<CsvSectionSpec> kSections = {
      {CFG, 202, 203, " From NIC_Cfg ", {{"NIC_Id", I}, {"PCI_Slot", I}, {"Model_Name", S}}, " Order By NIC_Id"},
      {METRICS, 0, 204, " From NIC_Metrics ",
       {{"NIC_Id", I}, {"@time", S}, {"Performance", I}, {"MBits_TX_Per_Sec", D}, {"MBits_RX_Per_Sec", D}},
       " Order By NIC_id, Sample_Time"},
      {CFG, 205, 206, " From NIC_Port_Cfg ", {{"Port_Id", I}, {"NIC_Id", I}, {"Model_Name", S}},
       " Order By Port_id, NIC_id"},
      {METRICS, 0, 207, " From NIC_Port_Metrics ",
       {{"Port_Id", I},
        {"NIC_id", I},
        {"@time", S},
        {"Performance", D},
        {"MBits_TX_Per_Sec", D},
        {"MBits_RX_Per_Sec", D},
        {"Send_Utilization", D},
        {"Receive_Utilization", D}},
       " Order By Port_Id, NIC_id, Sample_Time"},
  };
  return WriteCsvSections(kSections, cfgFilter, metricsFilter, file, false);
}
