/*
 * Gathers the traffic of one drive array from its logical drives, judges the array by its average
 * per-disk queue and passes the verdict down to the servers behind the load. CheckValid comes
 * first, because sampling, analysis and the issue flags read the outcome it leaves behind;
 * SampleMetrics then feeds the series whose average AnalyzePerformance reads. Load attribution for
 * the array, the controller and a bus goes through the logical drives to their server shares. The
 * row writers push the array's own statement before those of its logical drives.
 */
#include "engine/storage/fibre/ns_array.h"

#include "engine/storage/array_physical_drive.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_row_values.h"
#include "engine/storage/fibre/ns_server_share.h"
#include "engine/storage/scsi_protocol.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

// Both limits apply to the average per-disk queue, and a value on a limit belongs to the higher
// class: 1.9 is normal, 2.0 and 3.9 are high, 4.0 is very high.
constexpr double kHighQueue = 2.0;
constexpr double kVeryHighQueue = 4.0;

}  // namespace

NSArray::NSArray() { SetStatus(0, DriveArray::kMsgNotEnoughSamples); }

NSArray::~NSArray() = default;

// Null for a logical drive of another class, so callers test the result before using it.
NSLgclDrive* NSArray::NsDrive(int index) const { return dynamic_cast<NSLgclDrive*>(GetLogicalDrive(index)); }

bool NSArray::CheckValid() {
  m_iInvalidReasons = 0;
  for (ArrayPhysicalDrive* d : m_physicalDrives) {
    // One failed member settles this reason, but the logical drives are still checked, so both
    // bits can be set together (1 | 2 = 3).
    if (d->IsFailed()) {
      m_iInvalidReasons |= kReasonFailedDrive;
      break;
    }
  }
  for (int i = 0; i < GetLogicalDriveCount(); ++i) {
    NSLgclDrive* ld = NsDrive(i);
    if (ld != nullptr && !ld->IsStatusOk()) {
      m_iInvalidReasons |= kReasonLogicalDrive;
      break;
    }
  }
  const bool valid = m_iInvalidReasons == 0;
  // Written for a good outcome too, so that the members become valid again once the cause has
  // gone.
  for (ArrayPhysicalDrive* d : m_physicalDrives) d->SetValid(valid);
  for (LogicalDrive* ld : m_logicalDrives) ld->SetValid(valid);
  SetValid(valid);
  return valid;
}

bool NSArray::SampleMetrics() {
  m_thirdSample.Reset();
  m_physicalSum.Reset();
  m_perDiskSum.Reset();
  for (LogicalDrive* ld : m_logicalDrives) {
    // The logical drive must sample before its figures are added, or the sums would hold the
    // previous interval.
    ld->SampleMetrics();
    m_thirdSample.AddReadWrite(ld->GetLogicalSample());
    if (IsValid()) {
      m_physicalSum.AddReadWrite(ld->GetPhysicalSample());
      m_perDiskSum.AddReadWrite(ld->GetPerDiskSample());
    }
  }
  // The series take a sample even while the array is invalid, so they advance in step with
  // CountSample.
  m_serverTransfers.AddSample(m_thirdSample.GetTransfers());
  m_serverMBytes.AddSample(m_thirdSample.GetMBytes());
  m_serverMillisec.AddSample(m_thirdSample.GetMillisecPerTransfer());
  m_serverQueue.AddSample(m_thirdSample.GetQueueLength());
  m_arrayMBytes.AddSample(m_physicalSum.GetMBytes());
  m_metrics.AddSample(m_perDiskSum);
  m_diskQueue.AddSample(m_perDiskSum.GetQueueLength());
  CountSample();
  for (ArrayPhysicalDrive* d : m_physicalDrives) d->GetSample() = m_perDiskSum;
  return true;
}

bool NSArray::AnalyzePerformance() {
  if (!IsValid()) {
    // A failed drive outranks a logical drive's status: with both reasons set the message is
    // kMsgFailedDrive.
    SetStatus(0, (m_iInvalidReasons & kReasonFailedDrive) ? kMsgFailedDrive : kMsgLogicalDrive);
  } else if (!HasEnoughSamples()) {
    SetStatus(0, kMsgNotEnoughSamples);
  } else {
    const double q = m_metrics.QueueLength().GetAverage();
    if (q < kHighQueue)
      SetStatus(1, kMsgNormal);
    else if (q < kVeryHighQueue)
      SetStatus(2, kMsgHigh);
    else
      SetStatusWithAction(3, kMsgVeryHigh, kActVeryHigh);
  }
  for (ArrayPhysicalDrive* d : m_physicalDrives) d->AnalyzePerformance();
  if (HasEnoughData()) {
    const double q = m_metrics.QueueLength().GetAverage();
    for (int i = 0; i < GetLogicalDriveCount(); ++i)
      if (NSLgclDrive* ld = NsDrive(i)) ld->AttributeArrayLoad(q);
    // The servers that together cause most of the queue carry the array's status.
    double sum = 0;
    // The level is set before the share's part is added, so the server that crosses the limit is
    // still marked. With parts of 0.5, 0.2, 0.2 and 0.1 the sum runs 0.5, 0.7, 0.9, and the fourth
    // server is left alone.
    for (NSServerShare* share = ChainLoadOrder(nullptr); share != nullptr && sum < kAttributedPart;
         share = share->GetNextRanked()) {
      share->SetArrayLevel(GetPerformance());
      sum += share->GetShareValue();
    }
  }
  return true;
}

// Hands the controller's rate to the logical drives and sums what they return; an array without
// logical drives gives 0.
double NSArray::AttributeControllerLoad(double controllerMBytes) {
  double sum = 0;
  for (int i = 0; i < GetLogicalDriveCount(); ++i)
    if (NSLgclDrive* ld = NsDrive(i)) sum += ld->AttributeControllerLoad(controllerMBytes);
  return sum;
}

double NSArray::AttributeBusLoad(int32_t busNumber, double busMBytes) {
  double sum = 0;
  for (int i = 0; i < GetLogicalDriveCount(); ++i)
    if (NSLgclDrive* ld = NsDrive(i)) sum += ld->AttributeBusLoad(this, busNumber, busMBytes);
  return sum;
}

// The members' percentages are added, not averaged: two drives at 15 and 20 percent give 35, and
// the sum may pass 100.
double NSArray::GetBusUtilization(int32_t busNumber, double mbytesPerSecond) {
  double sum = 0;
  for (ArrayPhysicalDrive* d : m_physicalDrives)
    if (d->GetBusNumber() == busNumber) sum += d->GetUtilizationPercentOf(mbytesPerSecond);
  return sum;
}

// Threads one chain through the logical drives: each call takes the head so far and returns the
// new head, which must be the input of the next. Passing a head from elsewhere extends that chain,
// and without logical drives it comes back unchanged.
NSServerShare* NSArray::ChainLoadOrder(NSServerShare* first) {
  for (int i = 0; i < GetLogicalDriveCount(); ++i)
    if (NSLgclDrive* ld = NsDrive(i)) first = ld->ChainLoadOrder(first);
  return first;
}

uint32_t NSArray::GetConfigIssueFlags() {
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  uint32_t flags = 0;
  int32_t referenceMBytes = 0;
  int32_t referenceRpm = 0;
  ScsiProtocol reference(ScsiProtocol::kUndetermined);
  for (ArrayPhysicalDrive* d : m_physicalDrives) {
    if (d->IsFailed()) continue;
    // The first working drive with a nonzero capacity sets the reference: with 300, 300 and 600
    // the third raises the flag. A 0 before the reference is set is passed over, while a 0 after
    // it counts as different. The speed below is handled in the same way.
    if (referenceMBytes == 0)
      referenceMBytes = d->GetMBytes();
    else if (d->GetMBytes() != referenceMBytes)
      flags |= kIssueDifferentCapacities;
    if (referenceRpm == 0)
      referenceRpm = d->GetRPM();
    else if (d->GetRPM() != referenceRpm)
      flags |= kIssueDifferentRpm;
    const ScsiProtocol supported = d->GetSupportedProtocol();
    // An undetermined protocol leaves the reference open, so that the next drive can supply it.
    if (reference.Is(ScsiProtocol::kUndetermined))
      reference = supported;
    else if (reference.Compare(supported) != 0)
      flags |= kIssueDifferentProtocols;
  }
  // These reasons come from the last CheckValid, so it has to run before the flags are first asked
  // for; a later change shows once the kept flags have been cleared.
  if (m_iInvalidReasons & kReasonFailedDrive) flags |= kIssueFailedDrive;
  if (m_iInvalidReasons & kReasonLogicalDrive) flags |= kIssueLogicalDrive;
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

// The result tells whether issues were written, not whether the writing succeeded.
bool NSArray::WriteStaticAnalysis(TextLines& lines) {
  const std::string heading = "<b>" + GetNodeName() + ":</b>";
  if (!HasConfigIssues()) {
    lines.push_back(heading + " <!=STO_No_Cfg_Issues=RUXMSG>No configuration issues identified<!/STO_No_Cfg_Issues>");
    return false;
  }
  lines.push_back(heading);
  WriteConfigIssues(lines, GetConfigIssueFlags());
  return true;
}

void NSArray::InitializeDisplayMetrics() {
  ClearDisplayMetrics();
  for (LogicalDrive* ld : m_logicalDrives) ld->InitializeDisplayMetrics();
  for (ArrayPhysicalDrive* d : m_physicalDrives) {
    // Cleared first because the array's metrics are appended; a repeated call would otherwise list
    // them twice.
    d->ClearDisplayMetrics();
    m_metrics.AppendDisplayMetricsTo(*d);
  }
  AddDisplayMetric(&m_serverTransfers, 1.0);
  AddDisplayMetric(&m_serverMBytes, 100.0);
  AddDisplayMetric(&m_serverMillisec, 1.0);
  AddDisplayMetric(&m_serverQueue, 10.0);
  AddDisplayMetric(&m_arrayMBytes, 100.0);
  AddDisplayMetric(&m_diskQueue, 10.0);
}

// The base class may keep another count than the one asked for, so the array's own series follow
// the kept value, while the logical drives receive the requested one and settle it themselves.
void NSArray::SetAnalysisSamples(int count) {
  DriveArray::SetAnalysisSamples(count);
  for (SnmpMetric* m : {&m_serverTransfers, &m_serverMBytes, &m_serverMillisec, &m_serverQueue, &m_arrayMBytes,
                        &m_diskQueue})
    m->SetAnalysisSamples(GetAnalysisSamples());
  for (LogicalDrive* ld : m_logicalDrives) ld->SetAnalysisSamples(count);
}

void NSArray::BuildTree() {
  ClearChildren();
  for (int i = 0; i < GetLogicalDriveCount(); ++i) {
    LogicalDrive* ld = GetLogicalDrive(i);
    // Derived from the array's depth, which must therefore be set before the tree is built, and
    // set before the logical drive builds its own part.
    ld->SetDepth(GetDepth() + 1);
    AddChild(ld);
    if (NSLgclDrive* ns = NsDrive(i)) ns->BuildTree();
  }
}

bool NSArray::AppendConfigRows(int32_t deviceKey, const std::string& cfgTime, StatementList& statements) {
  statements.push_back("INSERT INTO NS_Array_Cfg(TAV_Device_Key, Cfg_Time, Node_Seq, Drive_Array) Values(" +
                       IntToText(deviceKey) + "," + NsTimestampValue(cfgTime) + "," + IntToText(GetNodeSeq()) + "," +
                       SqlText(std::string(1, m_cLetter)) + ")");
  for (int i = 0; i < GetLogicalDriveCount(); ++i)
    if (NSLgclDrive* ld = NsDrive(i)) ld->AppendConfigRows(deviceKey, cfgTime, statements);
  return true;
}

bool NSArray::AppendMetricsRows(int32_t deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                                StatementList& statements) {
  std::string sql = "INSERT INTO NS_Array_Metrics (" + MetricsRowHeaderColumns({"Drive_Array"}) +
                    ", Server_Transfers_Per_Sec, Server_MBytes_Per_Sec, Server_Millisec_Per_Transfer, "
                    "Server_Queue_Length, Array_MBytes_Per_Sec, Disk_Queue_Length) Values(" +
                    MetricsRowHeaderValues(IntToText(deviceKey), NsTimestampValue(sampleTime),
                                           {SqlText(std::string(1, m_cLetter))}, NsTimestampValue(cfgTime));
  // The metrics stand in the order of the six column names above; the values are matched by
  // position, so both lists have to change together. The current sample is stored, not the
  // average.
  for (SnmpMetric* m : {&m_serverTransfers, &m_serverMBytes, &m_serverMillisec, &m_serverQueue, &m_arrayMBytes,
                        &m_metrics.QueueLength()})
    sql += "," + FormatNumber(m->GetCurrent());
  statements.push_back(sql + ")");
  for (int i = 0; i < GetLogicalDriveCount(); ++i)
    if (NSLgclDrive* ld = NsDrive(i)) ld->AppendMetricsRows(deviceKey, cfgTime, sampleTime, statements);
  return true;
}
