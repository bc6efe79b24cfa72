/*
 * Turns the I/O of an array's logical drives into one per-disk load and judges the array by the
 * average queue length of that load. SampleMetrics refills the sums each round and feeds the
 * metric set, and AnalyzePerformance later reads the averages and copies its verdict to the member
 * drives. CheckValid decides whether the sums are filled at all. Drives and logical drives are
 * plain pointers that have to stay alive as long as the array uses them.
 */
#include "engine/storage/drive_array.h"

#include "engine/storage/array_physical_drive.h"
#include "engine/storage/logical_drive.h"
#include "foundation/log.h"
#include "foundation/snmp_session.h"

namespace {

const char* const kPeriod = "<!=RUXT_Period=RUXMSG>.<!/RUXT_Period>";

// Limits for the average per-disk queue: below 2 is normal, from 2 up to but not including 4 is
// high, and 4 or more is very high. HasEnoughData uses the lower limit too.
constexpr double kHighQueue = 2.0;
constexpr double kVeryHighQueue = 4.0;

// "Port b, Id i: " and the model name, "Failed " before it for a failed drive.
std::string DriveLine(ArrayPhysicalDrive* d) {
  return "<!=RUXT_Port_Space=RUXMSG>Port <!/RUXT_Port_Space>" + std::to_string(d->GetBusNumber()) +
         "<!=RUXT_Comma_Id_Space=RUXMSG>, Id&nbsp;<!/RUXT_Comma_Id_Space>" + std::to_string(d->GetScsiId()) +
         "<!=RUXT_Colon_Space=RUXMSG>:&nbsp;<!/RUXT_Colon_Space>" + (d->IsFailed() ? "Failed " : "") +
         d->GetModelName();
}

}  // namespace

DriveArray::DriveArray() : DriveArray("DriveArray") {}

DriveArray::DriveArray(const std::string& typeName) : HardwareComponent(typeName) {}

DriveArray::~DriveArray() = default;

std::string DriveArray::GetNodeName() {
  return "<!=RUXT_Array=RUXMSG>Array <!/RUXT_Array>" + std::string(1, m_cLetter) +
         "<!=RUXT_Space_Bracket=RUXMSG> (<!/RUXT_Space_Bracket>" + std::to_string(m_physicalDrives.size()) +
         "<!=RUXT_Drives=RUXMSG> drives)<!/RUXT_Drives>";
}

void DriveArray::AddLogicalDrive(LogicalDrive* logicalDrive) {
  if (logicalDrive != nullptr) m_logicalDrives.push_back(logicalDrive);
}

// The letter is handed over once, at joining. SetArrayLetter does not go back to the members, so
// the array needs its letter before drives are added.
void DriveArray::AddPhysicalDrive(ArrayPhysicalDrive* drive) {
  if (drive == nullptr) return;
  drive->SetArray(this);
  drive->SetArrayLetter(m_cLetter);
  m_physicalDrives.push_back(drive);
}

// A spare is only listed: unlike a member it gets neither this array nor its letter, and it takes
// no part in validity, load or issue checks here.
void DriveArray::AddSpareDrive(ArrayPhysicalDrive* drive) {
  if (drive != nullptr) m_spareDrives.push_back(drive);
}

ArrayPhysicalDrive* DriveArray::GetPhysicalDrive(int index) const {
  return index < 0 || index >= GetPhysicalDriveCount() ? nullptr : m_physicalDrives[index];
}

LogicalDrive* DriveArray::GetLogicalDrive(int index) const {
  return index < 0 || index >= GetLogicalDriveCount() ? nullptr : m_logicalDrives[index];
}

ArrayPhysicalDrive* DriveArray::GetSpareDrive(int index) const {
  return index < 0 || index >= GetSpareDriveCount() ? nullptr : m_spareDrives[index];
}

// Works on character codes: 1 gives 65 'A', 26 gives 90 'Z', 27 gives 49 '1' and 35 gives 57 '9'.
void DriveArray::SetArrayLetter(int n) { m_cLetter = static_cast<char>(n <= 26 ? n + 64 : n + 22); }

bool DriveArray::CheckValid() {
  bool allValid = true;
  // The call stands left of the &&, so the remaining logical drives are still checked after one
  // has failed.
  for (LogicalDrive* ld : m_logicalDrives) allValid = ld->CheckValid() && allValid;
  bool driveInvalid = false;
  for (ArrayPhysicalDrive* d : m_physicalDrives) {
    // The member's answer is read back after the call, so a drive that stays invalid although it
    // was told otherwise still brings the array down.
    d->SetValid(allValid);
    if (!d->IsValid()) driveInvalid = true;
  }
  if (!allValid) {
    SetValid(false);
    return false;
  }
  if (driveInvalid) {
    // Members visited in the loop above were told they are valid, so a second pass is needed to
    // take that back from all of them.
    for (ArrayPhysicalDrive* d : m_physicalDrives) d->SetValid(false);
    SetValid(false);
    return false;
  }
  SetValid(true);
  return true;
}

// True means the configuration has changed, not that the check failed. The first change ends the
// loop, and later logical drives are not asked.
bool DriveArray::InValidateConfig(SnmpSession& session) {
  for (LogicalDrive* ld : m_logicalDrives) {
    if (ld->InValidateConfig(session)) {
      LogDetail(session.GetAgent(), "RUXPhyArray InValidateConfig(logical drive) returning true");
      return true;
    }
  }
  return false;
}

bool DriveArray::HasEnoughData() {
  return IsValid() && m_metrics.QueueLength().GetStoredCount() >= GetAnalysisSamples() &&
         m_metrics.QueueLength().GetAverage() >= kHighQueue;
}

void DriveArray::BuildTree() {
  for (LogicalDrive* ld : m_logicalDrives) AddChild(ld);
}

bool DriveArray::WriteConfigTree(FILE* file) {
  if (file == nullptr) return false;
  for (size_t i = 0; i < m_logicalDrives.size(); ++i) {
    LogicalDrive* ld = m_logicalDrives[i];
    // Key and depth are set before the line and the subtree are written, and they build on this
    // array's own key, which therefore has to be set first. With the array key "K" the second
    // logical drive gets "K-LD-1".
    ld->SetParentKey(GetNodeKey());
    ld->SetNodeKey(GetNodeKey() + "-LD-" + std::to_string(i));
    ld->SetDepth(GetDepth() + 1);
    ld->WriteConfigTreeLine(file);
    ld->WriteConfigTree(file);
  }
  return true;
}

void DriveArray::InitializeDisplayMetrics() {
  ClearDisplayMetrics();
  for (LogicalDrive* ld : m_logicalDrives) ld->InitializeDisplayMetrics();
  // The members show the array's metrics because their samples are copies of the array's per-disk
  // load, not measurements of their own.
  for (ArrayPhysicalDrive* d : m_physicalDrives) m_metrics.AppendDisplayMetricsTo(*d);
  m_metrics.AddDisplayMetricsTo(*this);
}

void DriveArray::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  // The count is read back from the base, which may keep another value than the one asked for, so
  // that the metrics and HasEnoughData use the same window.
  m_metrics.SetAnalysisSamples(GetAnalysisSamples());
}

bool DriveArray::SampleMetrics() {
  m_thirdSample.Reset();
  m_physicalSum.Reset();
  m_perDiskSum.Reset();
  for (LogicalDrive* ld : m_logicalDrives) {
    ld->SampleMetrics();
    // An invalid array still samples its logical drives but adds nothing, so the freshly reset
    // sums are what the metrics and the member drives receive.
    if (IsValid()) {
      m_physicalSum.AddReadWrite(ld->GetPhysicalSample());
      m_perDiskSum.AddReadWrite(ld->GetPerDiskSample());
    }
  }
  m_metrics.AddSample(m_perDiskSum);
  CountSample();
  // Every member drive carries the array's per-disk load.
  for (ArrayPhysicalDrive* d : m_physicalDrives) d->GetSample() = m_perDiskSum;
  return true;
}

bool DriveArray::AnalyzePerformance() {
  // Validity is tested first, then the number of samples, and only then the average. An average of
  // 1.9 gives status 1, 2.0 gives 2, and 4.0 gives 3 together with an action text.
  if (!IsValid()) {
    SetStatus(0, kMsgInvalid);
  } else if (!HasEnoughSamples()) {
    SetStatus(0, kMsgNotEnoughSamples);
  } else {
    const double queue = m_metrics.QueueLength().GetAverage();
    if (queue < kHighQueue)
      SetStatus(1, kMsgNormal);
    else if (queue < kVeryHighQueue)
      SetStatus(2, kMsgHigh);
    else
      SetStatusWithAction(3, kMsgVeryHigh, kActVeryHigh);
  }
  for (ArrayPhysicalDrive* d : m_physicalDrives) d->SetStatus(GetPerformance(), GetMessageId());
  return true;
}

uint32_t DriveArray::GetConfigIssueFlags() {
  // The flags are worked out once and then served from the stored value, so later changes to the
  // drives do not show until m_bIssuesWorkedOut is cleared.
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  uint32_t flags = 0;
  int32_t firstMBytes = 0;
  int32_t firstRpm = 0;
  ScsiProtocol reference(ScsiProtocol::kUndetermined);
  for (ArrayPhysicalDrive* d : m_physicalDrives) {
    // A failed drive reports no usable data to compare.
    if (d->IsFailed()) {
      flags |= kIssueFailedDrive;
      continue;
    }
    // Zero means that no reference value has been taken yet, and later drives are compared with
    // the first one. Capacities of 72, 72 and 36 set flag 1; with a failed drive among them as
    // well the result is 1 + 8 = 9.
    if (firstMBytes == 0)
      firstMBytes = d->GetMBytes();
    else if (d->GetMBytes() != firstMBytes)
      flags |= kIssueDifferentCapacities;
    if (firstRpm == 0)
      firstRpm = d->GetRPM();
    else if (d->GetRPM() != firstRpm)
      flags |= kIssueDifferentRpm;
    const ScsiProtocol supported = d->GetSupportedProtocol();
    if (reference.Is(ScsiProtocol::kUndetermined))
      reference = supported;
    else if (reference.Compare(supported) != 0)
      flags |= kIssueDifferentProtocols;
  }
  for (LogicalDrive* ld : m_logicalDrives)
    if (ld->HasConfigIssues()) flags |= kIssueLogicalDrive;
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

bool DriveArray::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  // The texts follow the flags passed in, not the stored ones. Only the logical-drive flag looks
  // at the objects again, to name the ones that have issues.
  const std::string suffix =
      "<!=RUXT_Detected_In_Array=RUXMSG> detected in Array <!/RUXT_Detected_In_Array>" + std::string(1, m_cLetter) + kPeriod;
  if (flags & kIssueFailedDrive)
    lines.push_back("<!=RUXT_Failed_Drive=RUXMSG>At least one failed drive has been <!/RUXT_Failed_Drive>" + suffix);
  if (flags & kIssueDifferentCapacities)
    lines.push_back("<!=RUXT_Drv_Diff_Capacities=RUXMSG>Drives with different capacities<!/RUXT_Drv_Diff_Capacities>" + suffix);
  if (flags & kIssueDifferentRpm)
    lines.push_back("<!=RUXT_Drv_Diff_Performance=RUXMSG>Drives with different performance (rpm)<!/RUXT_Drv_Diff_Performance>" +
                    suffix);
  if (flags & kIssueDifferentProtocols)
    lines.push_back("<!=RUXT_Drv_Diff_SCSI_Protocols=RUXMSG>Drives supporting different SCSI "
                    "protocols<!/RUXT_Drv_Diff_SCSI_Protocols>" + suffix);
  if (flags & kIssueLogicalDrive) {
    for (LogicalDrive* ld : m_logicalDrives)
      if (ld->HasConfigIssues())
        lines.push_back("Configuration Issues have been detected on " + ld->GetNodeName() + " of Array " +
                        std::string(1, m_cLetter) + kPeriod);
  }
  return true;
}

void DriveArray::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=RUXT_Array_Configuration=RUXMSG>*Array Configuration<!/RUXT_Array_Configuration>");
  if (m_logicalDrives.size() == 1)
    lines.push_back("<!=RUXT_1_Logical_Drive=RUXMSG>1 Logical Drive<!/RUXT_1_Logical_Drive>");
  else
    lines.push_back(std::to_string(m_logicalDrives.size()) +
                    "<!=RUXT_Logical_Drive=RUXMSG> Logical Drives<!/RUXT_Logical_Drive>");
  lines.push_back("<br>");
  lines.push_back("<!=RUXT_HARD_DRIVES=RUXMSG>*Hard Drives (<!/RUXT_HARD_DRIVES>" + std::to_string(m_physicalDrives.size()) +
                  ")");
  for (ArrayPhysicalDrive* d : m_physicalDrives) lines.push_back(DriveLine(d));
  // Without spares the whole section is left out, including its heading and the blank line before
  // it.
  if (m_spareDrives.empty()) return;
  lines.push_back("<br>");
  lines.push_back("<!=RUXT_Spare_Drives=RUXMSG>*Spare Drives (<!/RUXT_Spare_Drives>" + std::to_string(m_spareDrives.size()) +
                  ")");
  for (ArrayPhysicalDrive* d : m_spareDrives) lines.push_back(DriveLine(d));
}
