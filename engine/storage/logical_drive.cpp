#include "engine/storage/logical_drive.h"

#include "engine/storage/array_controller.h"
#include "engine/storage/os_physical_disk.h"

LogicalDrive::LogicalDrive() : LogicalDrive("LogicalDrive") {}

LogicalDrive::LogicalDrive(const std::string& typeName) : HardwareComponent(typeName) {
  SetValid(false);
  SetStatus(0, kMsgNotAnalyzed);
}

LogicalDrive::~LogicalDrive() = default;

std::string LogicalDrive::GetNodeName() {
  const std::string number = std::to_string(m_iNumber);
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
  for (SnmpMetric* m : Metrics()) m->SetAnalysisSamples(GetAnalysisSamples());
}

bool LogicalDrive::SampleMetrics() {
  if (m_pOsDisk == nullptr) return false;
  m_logicalSample = m_pOsDisk->GetSample();
  AddFigures(m_logicalSample, Metrics());
  const bool translated = IsValid() && m_geometry.TranslateIo(m_logicalSample, m_physicalSample, m_perDiskSample);
  CountSample();
  return translated;
}

bool LogicalDrive::IsMapped() { return m_pOsDisk != nullptr; }

bool LogicalDrive::IsStatusNotOk() { return m_iStatus != 2 && m_iStatus != 10; }

bool LogicalDrive::IsCacheEnabled() { return m_iCacheStatus == 3; }

bool LogicalDrive::UsesWriteCache() {
  return IsCacheEnabled() && m_pController != nullptr && m_pController->HasWriteCache();
}

void LogicalDrive::AddFigures(const ReadWriteSample& sample, const std::array<SnmpMetric*, 7>& metrics) {
  const double figures[7] = {sample.GetReads(),           sample.GetWrites(),           sample.GetReadMBytes(),
                             sample.GetWriteMBytes(),     sample.GetMillisecPerRead(), sample.GetMillisecPerWrite(),
                             sample.GetQueueLength()};
  for (int i = 0; i < 7; ++i) metrics[i]->AddSample(figures[i]);
}

void LogicalDrive::InitializeDisplayMetrics() {
  ClearDisplayMetrics();
  const double limits[7] = {1, 1, 100, 100, 1, 1, 10};
  for (int i = 0; i < 7; ++i) AddDisplayMetric(Metrics()[i], limits[i]);
}

bool LogicalDrive::InValidateConfig(SnmpSession&) { return false; }

std::string LogicalDrive::DescribeRaidLevel() { return m_raidLevel.DescribeForDisks(m_iDiskCount); }
