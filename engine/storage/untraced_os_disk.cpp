#include "engine/storage/untraced_os_disk.h"

#include "engine/storage/os_physical_disk.h"
#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

std::string SqlTime(const std::string& time) { return TimestampLiteralPrefix(time) + "'"; }

}  // namespace

UntracedOsDisk::UntracedOsDisk()
    : HardwareComponent("HardDrive"),
      m_reads("<!=STO_Reads_Sec=RUXMSG>Reads/Sec<!/STO_Reads_Sec>"),
      m_writes("<!=STO_Writes_Sec=RUXMSG>Writes/Sec<!/STO_Writes_Sec>"),
      m_readMBytes("<!=STO_Read_MBytes_Sec=RUXMSG>Read MBytes/Sec<!/STO_Read_MBytes_Sec>"),
      m_writeMBytes("<!=STO_Write_MBytes_Sec=RUXMSG>Write MBytes/Sec<!/STO_Write_MBytes_Sec>"),
      m_readMillisec("<!=STO_Read_Millisec=RUXMSG>Millisec/Read<!/STO_Read_Millisec>"),
      m_writeMillisec("<!=STO_Write_Millisec=RUXMSG>Millisec/Write<!/STO_Write_Millisec>"),
      m_queue("<!=STO_Queue=RUXMSG>Queue Length<!/STO_Queue>") {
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
  AddDisplayMetric(&m_reads, 1);
  AddDisplayMetric(&m_writes, 1);
  AddDisplayMetric(&m_readMBytes, 100);
  AddDisplayMetric(&m_writeMBytes, 100);
  AddDisplayMetric(&m_readMillisec, 1);
  AddDisplayMetric(&m_writeMillisec, 1);
  AddDisplayMetric(&m_queue, 10);
  return true;
}

void UntracedOsDisk::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  for (SnmpMetric* m : {&m_reads, &m_writes, &m_readMBytes, &m_writeMBytes, &m_readMillisec,
                        &m_writeMillisec, &m_queue})
    m->SetAnalysisSamples(GetAnalysisSamples());
}

bool UntracedOsDisk::SampleMetrics() {
  const ReadWriteSample none;
  const ReadWriteSample& s = m_pOsDisk ? m_pOsDisk->GetSample() : none;
  m_reads.AddSample(s.GetReads());
  m_writes.AddSample(s.GetWrites());
  m_readMBytes.AddSample(s.GetReadMBytes());
  m_writeMBytes.AddSample(s.GetWriteMBytes());
  m_readMillisec.AddSample(s.GetMillisecPerRead());
  m_writeMillisec.AddSample(s.GetMillisecPerWrite());
  m_queue.AddSample(s.GetQueueLength());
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
