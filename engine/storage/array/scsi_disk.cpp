/*
 * Starts a disk as not valid until ScsiSubsystem::MapOsDisks ties it to an operating-system disk;
 * sampling and rating both depend on that validity. SampleMetrics feeds the copied sample into
 * m_metrics, whose queue average AnalyzePerformance rates and whose metrics
 * InitializeDisplayMetrics puts up for display.
 */
#include "engine/storage/array/scsi_disk.h"

#include "engine/storage/os_physical_disk.h"
#include "engine/storage/scsi_bus.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/snmp_session.h"
#include "foundation/sql_dialect.h"

ScsiDisk::ScsiDisk() : HardDrive("HardDrive") { HardDrive::SetValid(false); }

ScsiDisk::~ScsiDisk() = default;

std::string ScsiDisk::GetNodeName() {
  std::string name = "<!=STO_ID_SP=RUXMSG>ID <!/STO_ID_SP>" + std::to_string(m_iScsiId) +
                     "<!=STO_Colon_SP=RUXMSG>: <!/STO_Colon_SP>" + GetShortModelName();
  if (m_pOsDisk != nullptr) name += " (<!=SDT_Disk=RUXMSG>Disk <!/SDT_Disk>" + m_pOsDisk->GetDiskName() + ")";
  return name;
}

void ScsiDisk::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=SDT_Disk_Drive_Information=RUXMSG>*Drive Information<!/SDT_Disk_Drive_Information>");
  lines.push_back(GetModelName());
  lines.push_back("<!=SDT_Part_Number=RUXMSG>Part Number: <!/SDT_Part_Number>" + GetPartNumber());
  lines.push_back("<!=SDT_Drive_Model=RUXMSG>Drive Model: <!/SDT_Drive_Model>" + GetModelNumber());
  // A size of zero or less leaves the line out instead of showing an empty drive.
  if (m_iMBytes > 0) {
    std::string size = "<!=SDT_Drive_Size=RUXMSG>Drive Size:  <!/SDT_Drive_Size>";
    FormatMegabytes(m_iMBytes, m_iMiBSize, size);
    lines.push_back(size);
  }
  lines.push_back("<br>");
  lines.push_back("<!=SDT_Configuraion_Information=RUXMSG>*Configuration Information<!/SDT_Configuraion_Information>");
  DescribeLocation(lines);
  DescribeProtocol(lines);
}

void ScsiDisk::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  // Passes on the count the base class kept, not the argument, so the metrics' window matches the
  // component's even if the base stores another value.
  m_metrics.SetAnalysisSamples(GetAnalysisSamples());
}

bool ScsiDisk::SampleMetrics() {
  if (!IsValid()) return false;
  if (m_pOsDisk != nullptr) m_sample = m_pOsDisk->GetSample();
  m_metrics.AddSample(m_sample);
  CountSample();
  return true;
}

bool ScsiDisk::AnalyzePerformance() {
  if (!IsValid()) {
    // A disk that is mapped but not valid reports 4501; one without an operating-system disk
    // reports 4502.
    SetStatus(0, m_pOsDisk != nullptr ? kMsgFailedMapped : kMsgUnmapped);
    return true;
  }
  if (!HasEnoughSamples()) {
    SetStatus(0, kMsgNotEnoughSamples);
    return true;
  }
  const double queue = m_metrics.QueueLength().GetAverage();
  // Both limits belong to the lower band: an average of 2.0 gives status 1, 4.0 gives 2 and 4.1
  // gives 3.
  if (queue <= 2.0)
    SetStatus(1, kMsgNormal);
  else if (queue <= 4.0)
    SetStatus(2, kMsgHigh);
  else
    SetStatusWithAction(3, kMsgVeryHigh, kActVeryHigh);
  return true;
}

bool ScsiDisk::InValidateConfig(SnmpSession& session) {
  int32_t status = 0;
  try {
    status = session.GetInteger(m_sStatusOid);
  } catch (const CWOLKException&) {
    LogDetail(session.GetAgent(), "ScsiDisk::InValidateConfig SNMPGet 1 failed");
    return true;
  }
  // The stored status is not updated on a difference, so the disk keeps reporting it while it
  // lasts.
  if (status == m_iStatus) return false;
  LogDetail(session.GetAgent(),
            "ScsiDisk: new status = " + std::to_string(status) + " - old status = " + std::to_string(m_iStatus));
  return true;
}

void ScsiDisk::InitializeDisplayMetrics() {
  ClearDisplayMetrics();
  m_metrics.AppendDisplayMetricsTo(*this);
}

void ScsiDisk::DescribeLocation(TextLines& lines) {
  if (m_pBus != nullptr) m_pBus->DescribeDriveLocation(lines, m_iScsiId);
}
