/*
 * Shows and logs the I/O of one operating-system disk by reading that disk's current sample
 * whenever it is needed. SampleMetrics copies the sample into the metric set for display, while
 * WriteMetrics puts the same source into an SQL row. SetOsDisk must come first: until then the
 * name is bare, the disk number 0 and the figures those of an empty sample.
 */
#include "engine/storage/untraced_os_disk.h"

#include "engine/storage/os_physical_disk.h"
#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

// Adds the closing quote that TimestampLiteralPrefix leaves off.
std::string SqlTime(const std::string& time) { return TimestampLiteralPrefix(time) + "'"; }

}  // namespace

UntracedOsDisk::UntracedOsDisk()
    : HardwareComponent("HardDrive") {
  SetValid(false);
  SetStatus(0, kMsgNotTraced);
}

UntracedOsDisk::~UntracedOsDisk() = default;

std::string UntracedOsDisk::GetNodeName() {
  return "<!=STO_Disk_SP=RUXMSG>Disk <!/STO_Disk_SP>" + (m_pOsDisk ? m_pOsDisk->GetDiskName() : "");
}

void UntracedOsDisk::WriteConfigText(TextLines& lines) {
  lines.push_back(
      "<!=STO_Disk_Not_Traced=RUXMSG>This physical disk cannot be traced to the supporting "
      "storage.<!/STO_Disk_Not_Traced>");
}

bool UntracedOsDisk::InitializeDisplayMetrics() {
  ClearDisplayMetrics();
  m_metrics.AddDisplayMetricsTo(*this);
  return true;
}

void UntracedOsDisk::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  // Passes on the count the base class holds after its own call, not the argument, so both work
  // with the same number.
  m_metrics.SetAnalysisSamples(GetAnalysisSamples());
}

bool UntracedOsDisk::SampleMetrics() {
  const ReadWriteSample none;
  const ReadWriteSample& s = m_pOsDisk ? m_pOsDisk->GetSample() : none;
  // Added even without a disk, so the metric history and the sample count advance together.
  m_metrics.AddSample(s);
  CountSample();
  return true;
}

bool UntracedOsDisk::WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                                 StatementList& statements) {
  const int disk = m_pOsDisk ? m_pOsDisk->GetDiskNumber() : 0;
  statements.push_back(
      "INSERT INTO OS_Physical_Disk_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, OS_Physical_Disk) "
      "VALUES (" +
      SqlText(deviceKey) + ", " + SqlTime(cfgTime) + ", " + IntToText(GetNodeSeq()) + ", " +
      IntToText(disk) + ")");
  return true;
}

bool UntracedOsDisk::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                                  const std::string& sampleTime, StatementList& statements) {
  // The figures of the disk's current sample, not of the metrics' history.
  const ReadWriteSample none;
  const ReadWriteSample& s = m_pOsDisk ? m_pOsDisk->GetSample() : none;
  const int disk = m_pOsDisk ? m_pOsDisk->GetDiskNumber() : 0;
  // Names and values are paired by position only: the header helpers must get the same single key
  // column, and the seven figures must keep the order of their names.
  statements.push_back(
      "INSERT INTO OS_Physical_Disk_Metrics (" + MetricsRowHeaderColumns({"OS_Physical_Disk"}) +
      ", Reads_Per_Sec, Writes_Per_Sec, Read_MBytes_Per_Sec, Write_MBytes_Per_Sec, "
      "Millisec_Per_Read, Millisec_Per_Write, Queue_Length) VALUES (" +
      MetricsRowHeaderValues(SqlText(deviceKey), SqlTime(sampleTime), {IntToText(disk)},
                             SqlTime(cfgTime)) +
      ", " + FormatNumber(s.GetReads()) + ", " + FormatNumber(s.GetWrites()) + ", " +
      FormatNumber(s.GetReadMBytes()) + ", " + FormatNumber(s.GetWriteMBytes()) + ", " +
      FormatNumber(s.GetMillisecPerRead()) + ", " + FormatNumber(s.GetMillisecPerWrite()) + ", " +
      FormatNumber(s.GetQueueLength()) + ")");
  return true;
}
