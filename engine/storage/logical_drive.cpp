/*
 * Gives an array logical drive its name, its metrics and its physical I/O, the last two drawn from
 * the operating-system disk mapped to it, so sampling depends on SetOsDisk having been called.
 */
#include "engine/storage/logical_drive.h"

#include "engine/storage/array_controller.h"
#include "engine/storage/os_physical_disk.h"

LogicalDrive::LogicalDrive() : LogicalDrive("LogicalDrive") {}

LogicalDrive::LogicalDrive(const std::string& typeName) : HardwareComponent(typeName) {
  // Starts invalid, so SampleMetrics feeds the metrics but translates nothing until the drive is
  // set valid.
  SetValid(false);
  SetStatus(0, kMsgNotAnalyzed);
}

LogicalDrive::~LogicalDrive() = default;

std::string LogicalDrive::GetNodeName() {
  const std::string number = std::to_string(m_iNumber);
  // A mapped disk with a negative number is named as if unmapped. Logical drive 3 then reads
  // "Logical Drive 3"; on Windows, with a disk named 1, it reads "Win Phy Disk 1 (Logical Drive
  // 3)".
  if (m_pOsDisk == nullptr || m_pOsDisk->GetDiskNumber() < 0)
    return "<!=PLDT_Logical_Drive=RUXMSG>Logical Drive <!/PLDT_Logical_Drive>" + number;
  std::string name;
  if (IsWindows())
    name = "<!=PLDT_Win_Phy_Disk=RUXMSG>Win Phy Disk <!/PLDT_Win_Phy_Disk>";
  else if (IsLinux())
    name = "<!=PLDT_Linux_Phy_Disk=RUXMSG>Disk <!/PLDT_Linux_Phy_Disk>";
  return name + m_pOsDisk->GetDiskName() + "<!=PLDT_Logical_Drive2=RUXMSG> (Logical Drive <!/PLDT_Logical_Drive2>" +
         number + ")";
}

void LogicalDrive::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  m_metrics.SetAnalysisSamples(GetAnalysisSamples());
}

bool LogicalDrive::SampleMetrics() {
  if (m_pOsDisk == nullptr) return false;
  m_logicalSample = m_pOsDisk->GetSample();
  m_metrics.AddSample(m_logicalSample);
  // The && keeps TranslateIo from running on an invalid drive; the sample is counted below either
  // way.
  const bool translated = IsValid() && m_geometry.TranslateIo(m_logicalSample, m_physicalSample, m_perDiskSample);
  CountSample();
  return translated;
}

bool LogicalDrive::IsMapped() { return m_pOsDisk != nullptr; }

bool LogicalDrive::IsStatusNotOk() { return m_iStatus != 2 && m_iStatus != 10; }

bool LogicalDrive::IsCacheEnabled() { return m_iCacheStatus == 3; }

bool LogicalDrive::UsesWriteCache() {
  // A drive without a controller reports no write cache.
  return IsCacheEnabled() && m_pController != nullptr && m_pController->HasWriteCache();
}

void LogicalDrive::InitializeDisplayMetrics() {
  ClearDisplayMetrics();
  m_metrics.AddDisplayMetricsTo(*this);
}

bool LogicalDrive::InValidateConfig(SnmpSession&) { return false; }

std::string LogicalDrive::DescribeRaidLevel() { return m_raidLevel.DescribeForDisks(m_iDiskCount); }
