/*
 * Gathers one server's I/O on one logical drive and turns it into load figures and a status.
 * AddServerSample adds to the pending sample; SampleMetrics averages that, lets the geometry
 * derive back-end and per-disk I/O, and feeds the series. The three Compute methods work from the
 * series averages and leave their result in the one field m_dShareValue, which InsertRanked reads,
 * so a share has to be ranked before the next Compute call overwrites it. AnalyzePerformance reads
 * three levels that SampleMetrics puts back to 1, so they have to be raised between those two
 * calls.
 */
#include "engine/storage/fibre/ns_server_share.h"

#include "engine/storage/fibre/fca_lgcl_drive.h"
#include "engine/storage/fibre/ns_array.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_row_values.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

NSServerShare::NSServerShare() : HardwareComponent("Server") {
  InitializeDisplayMetrics();
  SetStatus(0, kMsgNotEnoughSamples);
}

// The enclosure, the logical drive and the server drive can each hold a pointer to this share, so
// each one that is linked is told to drop it before the memory goes.
NSServerShare::~NSServerShare() {
  if (m_pEnclosure != nullptr) {
    m_pEnclosure->RemoveServerShare(this);
    m_pEnclosure = nullptr;
  }
  if (m_pLogicalDrive != nullptr) {
    m_pLogicalDrive->RemoveShare(this);
    m_pLogicalDrive = nullptr;
  }
  if (m_pServerDrive != nullptr) {
    m_pServerDrive->SetServerShare(nullptr);
    m_pServerDrive = nullptr;
  }
}

void NSServerShare::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=STO_NSServerShare_Hdr=RUXMSG>*Network Storage Share Configuration<!/STO_NSServerShare_Hdr>");
  if (m_pLogicalDrive != nullptr) {
    std::string line = m_pLogicalDrive->GetNodeName();
    if (m_pEnclosure != nullptr)
      line += "<!=STO_Defined_on_SP=RUXMSG>Defined on <!/STO_Defined_on_SP>" + m_pEnclosure->GetNodeName();
    lines.push_back(line);
  }
  lines.push_back("<!=STO_Accessed_by_SP=RUXMSG>Accessed by <!/STO_Accessed_by_SP>" + m_sServerName +
                  "<!=STO_SP_as_SP=RUXMSG> as <!/STO_SP_as_SP>" + m_sServerDriveName);
}

void NSServerShare::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  // The series take the count the base class now reports, not the argument, so both keep the same
  // window.
  m_metrics.SetAnalysisSamples(GetAnalysisSamples());
  for (SnmpMetric* m : {&m_DiskQueueSeries, &m_DiskMBytesSeries, &m_LogicalMBytesSeries})
    m->SetAnalysisSamples(GetAnalysisSamples());
}

bool NSServerShare::SampleMetrics() {
  // Without a new server sample the share repeats its last figures rather than report a
  // server that went quiet.
  if (HasPendingSample()) {
    m_LogicalSample.CopyAveraged(m_PendingSample);
    m_Geometry.TranslateIo(m_LogicalSample, m_BackEndSample, m_DiskSample);
    // Emptied only after it was averaged and translated; the next interval then starts from
    // nothing and HasPendingSample answers false until a server reports again.
    m_PendingSample.Reset();
  }
  m_metrics.AddSample(m_LogicalSample);
  m_DiskQueueSeries.AddSample(m_DiskSample.GetQueueLength());
  m_DiskMBytesSeries.AddSample(m_DiskSample.GetMBytes());
  m_LogicalMBytesSeries.AddSample(m_LogicalSample.GetMBytes());
  m_iArrayLevel = m_iBusLevel = m_iControllerLevel = 1;
  CountSample();
  return true;
}

bool NSServerShare::AnalyzePerformance() {
  // Tested before the sample count, so a share without a valid drive says so even while samples
  // are still short.
  if (m_pLogicalDrive == nullptr || !m_pLogicalDrive->IsValid()) {
    SetStatus(0, kMsgDriveInvalid);
    return true;
  }
  if (!HasEnoughSamples()) {
    SetStatus(0, kMsgNotEnoughSamples);
    return true;
  }
  // The message names every analysis that shares the highest level.
  int highest = m_iArrayLevel;
  // The message is 8420 plus 1 for the array, 2 for the controller and 4 for the bus. All three at
  // level 3 go 8421, 8423, 8427; array 1 with controller and bus at 3 goes 8422, then 8426.
  int message = kMsgBusyArray;
  if (m_iControllerLevel > highest) {
    highest = m_iControllerLevel;
    message = kMsgBusyController;
  } else if (m_iControllerLevel == highest) {
    message = kMsgBusyArray + 2;
  }
  // A bus above both others replaces the message built so far; a tie adds to it.
  if (m_iBusLevel > highest) {
    highest = m_iBusLevel;
    message = kMsgBusyBus;
  } else if (m_iBusLevel == highest) {
    message += 4;
  }
  // With all three levels at 1 the ties above have built 8427, which is dropped here for the
  // normal message.
  if (highest == 3 || highest == 2)
    SetStatus(highest, message);
  else
    SetStatus(1, kMsgNormal);
  return true;
}

bool NSServerShare::CopyLogicalDriveGeometry() {
  // Without a drive the geometry set earlier stays in place.
  if (m_pLogicalDrive == nullptr) return false;
  return m_Geometry.Set(m_pLogicalDrive->GetDiskCount(), m_pLogicalDrive->GetRaidLevel(),
                        m_pLogicalDrive->GetStripeFactor(), m_pLogicalDrive->UsesWriteCache());
}

bool NSServerShare::InitializeDisplayMetrics() {
  ClearDisplayMetrics();
  m_metrics.AddDisplayMetricsTo(*this);
  return true;
}

double NSServerShare::ComputeQueueShare(double arrayQueue) {
  // An average per-disk queue of 2 against an array queue of 8 gives 0.25. The 0 for an idle array
  // is stored as well, which keeps the share out of the ranking.
  m_dShareValue = arrayQueue <= 0 ? 0 : m_DiskQueueSeries.GetAverage() / arrayQueue;
  return m_dShareValue;
}

double NSServerShare::ComputeControllerShare(double controllerMBytes) {
  m_dShareValue = controllerMBytes <= 0 ? 0 : m_LogicalMBytesSeries.GetAverage() / controllerMBytes;
  return m_dShareValue;
}

double NSServerShare::ComputeBusShare(NSArray* array, int32_t busNumber, double busMBytes) {
  const double diskMBytes = m_DiskMBytesSeries.GetAverage();
  // Not a quotient like the other two shares but the array's own figure for this load, so one
  // chain should hold values from one Compute method only.
  m_dShareValue =
      busMBytes <= 0 || diskMBytes <= 0 || array == nullptr ? 0 : array->GetBusUtilization(busNumber, diskMBytes);
  return m_dShareValue;
}

void NSServerShare::AddServerSample(const ReadWriteSample& sample) {
  m_PendingSample.AddReadWrite(sample);
  // The sample is kept either way; the search for the drive is repeated with each sample until the
  // share has one.
  if (m_pLogicalDrive != nullptr || m_pEnclosure == nullptr) return;
  NSLgclDrive* drive = m_pEnclosure->FindLogicalDrive(m_iLogicalDriveIndex);
  if (drive != nullptr && drive->AddShare(this)) m_pEnclosure->SetRefreshPending(true);
}

void NSServerShare::ResetMetrics() {
  ResetSampleCount();
  m_metrics.Reset();
  for (SnmpMetric* m : {&m_DiskQueueSeries, &m_DiskMBytesSeries, &m_LogicalMBytesSeries}) m->Reset();
  m_PendingSample.Reset();
}

NSServerShare* NSServerShare::InsertRanked(NSServerShare* head) {
  // There is one link field, so a share can be in one chain at a time; clearing it drops the link
  // of an earlier ranking.
  m_pNextRanked = nullptr;
  if (m_dShareValue <= 0) return head;
  if (head == nullptr) return this;
  if (m_dShareValue >= head->m_dShareValue) {
    m_pNextRanked = head;
    return this;
  }
  NSServerShare* before = head;
  // Stops at the first value that is not larger: 0.3 put into 0.5, 0.3, 0.1 lands right behind
  // 0.5.
  while (before->m_pNextRanked != nullptr && before->m_pNextRanked->m_dShareValue > m_dShareValue)
    before = before->m_pNextRanked;
  m_pNextRanked = before->m_pNextRanked;
  before->m_pNextRanked = this;
  return head;
}

bool NSServerShare::WriteConfigRow(int32_t deviceKey, const std::string& cfgTime, StatementList& statements) {
  // An unlinked share is logged under the index it was given, so the row still names a drive.
  const int32_t driveId = m_pLogicalDrive != nullptr ? m_pLogicalDrive->GetNumber() : m_iLogicalDriveIndex;
  statements.push_back("INSERT INTO NS_Server_Share_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, Logical_Drive_Id, "
                       "Server_Share) Values(" +
                       IntToText(deviceKey) + "," + NsTimestampValue(cfgTime) + "," + IntToText(GetNodeSeq()) + "," +
                       IntToText(driveId) + "," + SqlText(m_sDisplayName) + ")");
  return true;
}

bool NSServerShare::WriteMetricsRow(int32_t deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                                    StatementList& statements) {
  std::string sql = "INSERT INTO NS_Server_Share_Metrics (" + MetricsRowHeaderColumns({"Server_Share_Id"}) +
                    ", Reads_Per_Sec, Writes_Per_Sec, Read_MBytes_Per_Sec, Write_MBytes_Per_Sec, Millisec_Per_Read, "
                    "Millisec_Per_Write, Queue_Length) Values(" +
                    MetricsRowHeaderValues(IntToText(deviceKey), NsTimestampValue(sampleTime),
                                           {IntToText(GetNodeSeq())}, NsTimestampValue(cfgTime));
  sql += m_metrics.CurrentValues();
  statements.push_back(sql + ")");
  return true;
}
