// The configuration and metrics rows of a server's fibre-channel layer: FC_Enclosure_,
// FC_HBA_ and FC_Logical_Drive_ _Cfg and _Metrics, appended to the server's statements.
#include "engine/storage/fibre/fca_enclosure.h"

#include "engine/storage/os_physical_disk.h"
#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

// Turns a server's loaded fibre arrays, adapters and logical drives into SQL INSERT statements,
// one per row, appended to a list that the caller owns. WriteConfig and WriteMetrics pass the same
// device key and configuration time to three row writers each, which walk the layer's vectors and
// build each row from the objects' current values. Nothing is executed or reloaded here, so the
// vectors must already be filled, and the drives mapped if they are to get configuration rows.
// Text and times go through the quoting helpers, while numbers are written bare.
std::string SqlTime(const std::string& time) { return TimestampLiteralPrefix(time) + "'"; }
std::string Number(SnmpMetric& metric) { return FormatNumber(metric.GetCurrent()); }

}  // namespace

// ------------------------------------------------------------------------------- rows

bool FCAEnclosure::WriteConfig(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements) {
  // With two arrays, three adapters of which one has the unclaiming model, and four drives of
  // which three are mapped, this appends 2 + 2 + 3 = 7 statements. An empty layer appends none and
  // the result is still true.
  WriteEnclosureCfgRows(deviceKey, cfgTime, statements);
  WriteHbaCfgRows(deviceKey, cfgTime, statements);
  WriteLogicalDriveCfgRows(deviceKey, cfgTime, statements);
  return true;
}

// Logical drives come before adapters here, the reverse of WriteConfig. The result is true even
// when no row was appended, so it says nothing about the number of rows.
bool FCAEnclosure::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                                const std::string& sampleTime, StatementList& statements) {
  WriteEnclosureMetricsRows(deviceKey, cfgTime, sampleTime, statements);
  WriteLogicalDriveMetricsRows(deviceKey, cfgTime, sampleTime, statements);
  WriteHbaMetricsRows(deviceKey, cfgTime, sampleTime, statements);
  return true;
}

// Each array gets a row with no filter. Column names and values are two separate lists matched
// only by position, so a new column must be added at the same place in both.
void FCAEnclosure::WriteEnclosureCfgRows(const std::string& deviceKey, const std::string& cfgTime,
                                         StatementList& statements) {
  for (auto& a : m_vFibreArrays) {
    statements.push_back(
        "INSERT INTO FC_Enclosure_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, Storage_Id, Model_Id, Serial_Number, "
        "Name, Model_Name) VALUES (" +
        SqlText(deviceKey) + ", " + SqlTime(cfgTime) + ", " + IntToText(a->GetNodeSeq()) + ", " +
        IntToText(a->GetArrayIndex()) + ", " + IntToText(a->GetArrayModelId()) + ", " + SqlText(a->GetArraySerial()) +
        ", " + SqlText(a->GetArrayName()) + ", " + SqlText(a->GetArrayModelName()) + ")");
  }
}

void FCAEnclosure::WriteHbaCfgRows(const std::string& deviceKey, const std::string& cfgTime,
                                   StatementList& statements) {
  for (auto& h : m_vHbas) {
    // WriteHbaMetricsRows makes the same test, so an adapter left out here has no metrics rows
    // either. Change both together.
    if (h->GetModelId() == FCAHostController::kUnclaimingModel) continue;
    statements.push_back(
        "INSERT INTO FC_HBA_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, PCI_Slot, Model_Id, Model_Name) "
        "VALUES (" +
        SqlText(deviceKey) + ", " + SqlTime(cfgTime) + ", " + IntToText(h->GetNodeSeq()) + ", " +
        IntToText(h->GetHbaIndex()) + ", " + IntToText(h->GetPciSlot()) + ", " + IntToText(h->GetModelId()) + ", " +
        SqlText(h->GetModelName()) + ")");
  }
}

void FCAEnclosure::WriteLogicalDriveCfgRows(const std::string& deviceKey, const std::string& cfgTime,
                                            StatementList& statements) {
  for (FCALgclDrive* d : m_vLogicalDrives) {
    // This test must stay ahead of the row, which reads the disk name through GetOsDisk() without
    // a null check of its own.
    if (!d->IsMapped()) continue;
    // MBytes counts units of 1,048,576 bytes, as the enclosure's logical-drive rows do.
    statements.push_back(
        "INSERT INTO FC_Logical_Drive_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, Storage_Id, Logical_Drive_Id, "
        "OS_Physical_Disk, RAID_Level, MBytes, Drive_Label) VALUES (" +
        SqlText(deviceKey) + ", " + SqlTime(cfgTime) + ", " + IntToText(d->GetNodeSeq()) + ", " +
        IntToText(d->GetStorageIndex()) + ", " + IntToText(d->GetNumber()) + ", " + IntToText(d->GetOsDiskNumber()) +
        ", " + IntToText(d->GetRaidLevel()) + ", " + IntToText(d->GetReportedSize()) + ", " +
        SqlText(d->GetOsDisk()->GetDiskName()) + ")");
  }
}

void FCAEnclosure::WriteEnclosureMetricsRows(const std::string& deviceKey, const std::string& cfgTime,
                                             const std::string& sampleTime, StatementList& statements) {
  for (auto& a : m_vFibreArrays) {
    std::string linked;
    // The condition is evaluated first, so linked is already filled when SqlTime reads it. Without
    // an enclosure sample time the column gets the bare word NULL, not a quoted text.
    const std::string enclosureTime = a->GetEnclosureSampleTime(linked) ? SqlTime(linked) : std::string("NULL");
    statements.push_back(
        "INSERT INTO FC_Enclosure_Metrics (" +
        HardwareComponent::MetricsRowHeaderColumns({"Storage_Id"}) +
        ", Transfers_Per_Sec, MBytes_Per_Sec, Millisec_Per_Transfer, Enclosure_Queue, NS_Enclosure_Sample_Time) "
        "VALUES (" +
        a->MetricsRowHeaderValues(SqlText(deviceKey), SqlTime(sampleTime), {IntToText(a->GetArrayIndex())},
                                  SqlTime(cfgTime)) +
        ", " + Number(a->GetTransfersMetric()) + ", " + Number(a->GetMBytesMetric()) + ", " +
        Number(a->GetMillisecPerTransferMetric()) + ", " + Number(a->GetEnclosureQueueMetric()) + ", " +
        enclosureTime + ")");
  }
}

// The header helpers receive the key columns and their values in separate calls, so both lists
// must keep the order Storage_Id, Logical_Drive_Id.
void FCAEnclosure::WriteLogicalDriveMetricsRows(const std::string& deviceKey, const std::string& cfgTime,
                                                const std::string& sampleTime, StatementList& statements) {
  for (FCALgclDrive* d : m_vLogicalDrives) {
    FibreArray* array = d->GetFibreArray();
    // The choice depends on the array holding the drive, not on IsMapped as in the configuration
    // rows. The null test must come first because the array is then called, and its index is used
    // below as Storage_Id.
    if (array == nullptr || !array->HoldsLogicalDrive(d)) continue;
    ReadWriteMetricSet& m = d->GetReadWriteMetrics();
    statements.push_back(
        "INSERT INTO FC_Logical_Drive_Metrics (" +
        HardwareComponent::MetricsRowHeaderColumns({"Storage_Id", "Logical_Drive_Id"}) +
        ", Reads_Per_Sec, Writes_Per_Sec, Read_MBytes_Per_Sec, Write_MBytes_Per_Sec, Millisec_Per_Read, "
        "Millisec_Per_Write, Queue_Length) VALUES (" +
        d->MetricsRowHeaderValues(SqlText(deviceKey), SqlTime(sampleTime),
                                  {IntToText(array->GetArrayIndex()), IntToText(d->GetNumber())}, SqlTime(cfgTime)) +
        ", " + Number(m.Reads()) + ", " + Number(m.Writes()) + ", " + Number(m.ReadMBytes()) + ", " +
        Number(m.WriteMBytes()) + ", " + Number(m.MillisecPerRead()) + ", " + Number(m.MillisecPerWrite()) + ", " +
        Number(m.QueueLength()) + ")");
  }
}

// The sample time and the configuration time are both passed to the header helper as finished
// literals of the same type. Swapping them would compile and store each under the other's column.
void FCAEnclosure::WriteHbaMetricsRows(const std::string& deviceKey, const std::string& cfgTime,
                                       const std::string& sampleTime, StatementList& statements) {
  for (auto& h : m_vHbas) {
    if (h->GetModelId() == FCAHostController::kUnclaimingModel) continue;
    statements.push_back(
        "INSERT INTO FC_HBA_Metrics (" + HardwareComponent::MetricsRowHeaderColumns({"Cntlr_Id"}) +
        ", Transfers_Per_Sec, MBytes_Per_Sec, Millisec_Per_Transfer, HBA_Queue, Port_Utilization) VALUES (" +
        h->MetricsRowHeaderValues(SqlText(deviceKey), SqlTime(sampleTime), {IntToText(h->GetHbaIndex())},
                                  SqlTime(cfgTime)) +
        ", " + Number(h->GetTransfersMetric()) + ", " + Number(h->GetThroughput()) + ", " +
        Number(h->GetMillisecPerTransferMetric()) + ", " + Number(h->GetQueueLengthMetric()) + ", " +
        Number(h->GetPortUtilizationMetric()) + ")");
  }
}
