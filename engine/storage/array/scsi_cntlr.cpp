/*
 * Looks up the controller's model, then takes in buses and disks in a fixed order: buses attached,
 * missing buses made, disks attached, tree built. Sampling runs the disks first and sums their
 * samples into m_controllerSample, which feeds the controller's own metrics. Rating also goes from
 * the bottom up: disks and buses are rated, then the controller takes the worst level.
 * Configuration issues come from the buses alone.
 */
#include "engine/storage/array/scsi_cntlr.h"

#include <algorithm>
#include <memory>
#include <set>

#include "engine/storage/array/scsi_bus.h"
#include "engine/storage/array/scsi_disk.h"
#include "engine/storage/os_physical_disk.h"
#include "foundation/ado_record_set.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/snmp_session.h"

ScsiCntlr::ScsiCntlr() : DiskController("SCSICntlr") {}

// The disks are owned through the drive list; the typed list only refers to them.
ScsiCntlr::~ScsiCntlr() { DiskController::Reset(); }

// The base class keeps the id before the lookup, so it is stored even when the model table cannot
// be read. Anything but a single matching row, a CWOLKException included, ends in the fallback at
// the bottom.
void ScsiCntlr::SetModelId(int32_t modelId) {
  Controller::SetModelId(modelId);
  const std::string query =
      "SELECT Model_Name, Supported_PCI, Supported_SCSI, Port_Qty, Short_Model_Name "
      "FROM Supported_SCSI_Controllers where Model_Id = " +
      std::to_string(modelId);
  try {
    RUXDatabaseInterface db;
    AdoRecordSet rs;
    const int32_t count = db.OpenAndGetRecordSet(query, rs, false);
    if (count == 1) {
      m_sModelName = rs.GetFieldValue("Model_Name");
      m_supportedSpeed.SetCode(rs.GetFieldInt("Supported_PCI"));
      m_supportedProtocol.SetCode(rs.GetFieldInt("Supported_SCSI"));
      m_iPortCount = rs.GetFieldInt("Port_Qty");
      m_sShortModelName = rs.GetFieldValue("Short_Model_Name");
      db.CloseConnectionAndSet(rs);
      return;
    }
    if (count < 0) db.CloseConnectionAndSet(rs);
  } catch (const CWOLKException&) {
    // settings unreadable: an unidentified controller
  }
  // Both names and both codes are overwritten, so a read that threw halfway leaves no mix of table
  // and fallback values. The port count is not set here and keeps the value it had.
  m_sModelName = "<!=SCT_Unidentified_SCSI_HBA=RUXMSG>Unidentified SCSI HBA<!/SCT_Unidentified_SCSI_HBA>";
  m_sShortModelName = "<!=SCT_SCSI_HBA=RUXMSG>SCSI HBA<!/SCT_SCSI_HBA>";
  m_supportedProtocol.SetCode(ScsiProtocol::kUndetermined);
  m_supportedSpeed.SetCode(PCISpeed::kUnknown);
}

// Slot 0 means an integrated controller. Tags aside, an unidentified one reads "Integrated SCSI
// HBA" there and "SCSI HBA in Slot 3" in slot 3.
std::string ScsiCntlr::GetNodeName() {
  if (m_iPciSlot == 0) return "<!=SCT_Integrated=RUXMSG>Integrated <!/SCT_Integrated>" + m_sShortModelName;
  return m_sShortModelName + "<!=SCT_In_Slot=RUXMSG> in Slot <!/SCT_In_Slot>" + std::to_string(m_iPciSlot);
}

void ScsiCntlr::AttachBuses(const std::vector<ScsiBus*>& buses) {
  for (ScsiBus* bus : buses) {
    if (bus == nullptr || bus->GetControllerIndex() != m_iControllerIndex || bus->GetController() != nullptr) continue;
    // This mark does two jobs: a later controller with the same index skips the bus, and
    // ScsiSubsystem::LinkComponents releases its unique_ptr to each bus that carries it. The
    // caller has to let go this way, because the next line takes the raw pointer as owned.
    bus->SetController(this);
    AddBus(std::unique_ptr<SCSIBUS>(bus));
  }
}

// Must run before AttachDisks, since a disk joins its bus as it is added. With disks on bus
// numbers 0, 0 and 1 and only bus 0 in the list, one bus is made, number 1.
void ScsiCntlr::CreateMissingBuses(std::vector<ScsiBus*>& buses, const std::vector<ScsiDisk*>& disks) {
  // A set rather than a mark per bus number: a disk on any bus number gets its bus.
  std::set<int32_t> handled;
  for (ScsiDisk* disk : disks) {
    if (disk == nullptr || disk->GetControllerIndex() != m_iControllerIndex) continue;
    if (disk->GetController() != nullptr && disk->GetController() != this) continue;  // another's disk
    const int32_t number = disk->GetBusNumber();
    if (!handled.insert(number).second) continue;
    // Compares index and number only, whoever owns the bus, so one adopted by another controller
    // of the same index also counts as found.
    const bool found = std::any_of(buses.begin(), buses.end(), [&](ScsiBus* bus) {
      return bus != nullptr && bus->GetControllerIndex() == m_iControllerIndex && bus->GetBusNumber() == number;
    });
    if (found) continue;
    auto bus = std::make_unique<ScsiBus>();
    bus->SetControllerIndex(m_iControllerIndex);
    bus->SetBusNumber(number);
    bus->SetNonPluggable();
    bus->SetController(this);
    // The raw pointer goes into the list before the move below, after which the local pointer is
    // null.
    buses.push_back(bus.get());
    AddBus(std::move(bus));
  }
}

void ScsiCntlr::AttachDisks(const std::vector<ScsiDisk*>& disks) {
  for (ScsiDisk* disk : disks) {
    if (disk == nullptr || disk->GetControllerIndex() != m_iControllerIndex || disk->GetController() != nullptr)
      continue;
    disk->SetController(this);
    AddDisk(disk);
  }
}

void ScsiCntlr::AddDisk(ScsiDisk* disk) {
  if (disk == nullptr) return;
  m_disks.push_back(disk);
  AddDrive(std::unique_ptr<HardDrive>(disk));
}

void ScsiCntlr::BuildTree() {
  for (auto& bus : m_buses) {
    AddChild(bus.get());
    bus->BuildTree();
  }
}

bool ScsiCntlr::WriteConfigTree(FILE* file) {
  if (file == nullptr) return false;
  for (size_t i = 0; i < m_buses.size(); ++i) {
    SCSIBUS* bus = m_buses[i].get();
    // Keys and depth are set before the two writes below. The key uses the position in m_buses,
    // not the bus number: under a controller with key K the second bus gets K-SB-1.
    bus->SetParentKey(GetNodeKey());
    bus->SetNodeKey(GetNodeKey() + "-SB-" + std::to_string(i));
    bus->SetDepth(GetDepth() + 1);
    bus->WriteConfigTreeLine(file);
    bus->WriteConfigTree(file);
  }
  return true;
}

// Gives 1 or 0 rather than a set of bits, so a caller can only test it against zero.
uint32_t ScsiCntlr::GetConfigIssueFlags() {
  for (auto& bus : m_buses)
    if (bus->GetConfigIssueFlags() > 0) return 1;
  return 0;
}

void ScsiCntlr::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=SCT_Controller_Configuration=RUXMSG>*Controller Configuration<!/SCT_Controller_Configuration>");
  lines.push_back(m_sModelName);
  lines.push_back(DescribePciProtocol());
  const int buses = GetBusCount();
  const std::string protocol = m_supportedProtocol.GetName();
  // With a known port count the buses go in brackets: 2 ports and one bus end in "Ports (1 port
  // assigned)". Otherwise the line starts with the number of buses and has no brackets.
  if (m_iPortCount >= 1) {
    std::string line = std::to_string(m_iPortCount) + " " + protocol +
                       (m_iPortCount == 1 ? "<!=SCT_Port=RUXMSG> Port (<!/SCT_Port>" : "<!=SCT_Ports=RUXMSG> Ports (<!/SCT_Ports>");
    line += buses == 1 ? "<!=SCT_1_Port_Assigned=RUXMSG>1 port assigned)<!/SCT_1_Port_Assigned>"
                       : std::to_string(buses) +
                             "<!=SCT_Ports_Assigned_Bracket=RUXMSG> ports assigned)<!/SCT_Ports_Assigned_Bracket>";
    lines.push_back(line);
  } else {
    lines.push_back(std::to_string(buses) + " " + protocol +
                    (buses == 1 ? "<!=SCT_Port_Assigned=RUXMSG> port assigned<!/SCT_Port_Assigned>"
                                : "<!=SCT_Ports_Assigned=RUXMSG> ports assigned<!/SCT_Ports_Assigned>"));
  }
  lines.push_back(std::to_string(GetDiskCount()) + "<!=SCT_SCSI_Drive=RUXMSG> SCSI Drive(s)<!/SCT_SCSI_Drive>");
  if (m_disks.empty()) return;
  lines.push_back("<br>");
  lines.push_back(m_bHostWindows
                      ? "<!=SCT_Windows_Physical_Disks=RUXMSG>*Windows Physical Disks (SCSI Drives)<!/SCT_Windows_Physical_Disks>"
                      : "<!=SCT_Linux_Physical_Disks=RUXMSG>*Linux Physical Disks (SCSI Drives)<!/SCT_Linux_Physical_Disks>");
  for (ScsiDisk* disk : m_disks) {
    const std::string where = std::to_string(disk->GetScsiId()) + "<!=SCT_In=RUXMSG> in <!/SCT_In>" +
                              (disk->GetBus() != nullptr ? disk->GetBus()->GetNodeName() : std::string());
    if (disk->IsMapped()) {
      lines.push_back((m_bHostWindows ? "<!=SCT_Win_Phy_Disk_B=RUXMSG>Windows Physical Disk <b><!/SCT_Win_Phy_Disk_B>"
                                      : "<!=SCT_Lin_Phy_Disk_B=RUXMSG>Linux Physical Disk <b><!/SCT_Lin_Phy_Disk_B>") +
                      disk->GetOsDisk()->GetDiskName() + "<!=SCT_B_Is_Disk=RUXMSG></b> is Disk <!/SCT_B_Is_Disk>" + where +
                      "<!=SCT_Space=RUXMSG> <!/SCT_Space>");
    } else {
      lines.push_back(
          "<!=SCT_Disk=RUXMSG>Disk <!/SCT_Disk>" + where +
          (m_bHostWindows
               ? "<!=SCT_Not_Map_Win_Phy_Disk=RUXMSG> can not be mapped to a Windows Physical Disk<!/SCT_Not_Map_Win_Phy_Disk>"
               : "<!=SCT_Not_Map_Lin_Phy_Disk=RUXMSG> can not be mapped to a Linux Physical Disk<!/SCT_Not_Map_Lin_Phy_Disk>"));
    }
  }
}

bool ScsiCntlr::WriteStaticAnalysis(TextLines& lines) {
  const std::string heading = "<b>" + GetNodeName() + ":</b>";
  if (GetConfigIssueFlags() != 0) {
    lines.push_back(heading);
    // WriteConfigIssues ignores its flags and asks each bus again, so passing 0 loses nothing.
    WriteConfigIssues(lines, 0);
  } else {
    lines.push_back(heading +
                    "<!=SCT_No_Configuration_Issues=RUXMSG> No configuration issues identified.<!/SCT_No_Configuration_Issues>");
  }
  return true;
}

bool ScsiCntlr::WriteConfigIssues(TextLines& lines, uint32_t) {
  for (auto& bus : m_buses)
    if (bus->GetConfigIssueFlags() > 0) bus->WriteStaticAnalysis(lines);
  return true;
}

bool ScsiCntlr::SampleBuses() { return DiskController::SampleBuses(); }

bool ScsiCntlr::SampleMetrics() {
  // Disks come first because the sum below reads their stored samples, which would otherwise be
  // those of the previous step.
  for (ScsiDisk* disk : m_disks) disk->SampleMetrics();
  SampleBuses();
  // Emptied on each call, as the loop below adds to what is there; otherwise the sum would grow
  // from sample to sample.
  m_controllerSample.Reset();
  for (ScsiDisk* disk : m_disks) m_controllerSample.AddReadWrite(disk->GetSample());
  m_queueLength.AddSample(m_controllerSample.GetQueueLength());
  m_millisecPerTransfer.AddSample(m_controllerSample.GetMillisecPerTransfer());
  m_transfers.AddSample(m_controllerSample.GetTransfers());
  m_throughput.AddSample(m_controllerSample.GetMBytes());
  CountSample();
  return true;
}

bool ScsiCntlr::AnalyzePerformance() {
  // The level starts at 1: children all left at state 0 (not yet rated) are no alarm.
  int level = 1;
  // The children are rated even when the controller then stops for too few samples, so their own
  // status is renewed on each call.
  for (ScsiDisk* disk : m_disks) {
    disk->AnalyzePerformance();
    level = std::max(level, disk->GetPerformance());
  }
  for (auto& bus : m_buses) {
    bus->AnalyzePerformance();
    level = std::max(level, bus->GetPerformance());
  }
  // The sample count is tested before validity: a controller that is not valid reports 4201 until
  // it has enough samples and 4202 from then on.
  if (!HasEnoughSamples()) {
    SetStatus(0, IsValid() ? kMsgNotEnoughSamples : kMsgNotEnoughSamplesInvalid);
    return true;
  }
  if (!IsValid()) {
    SetStatus(0, kMsgInvalid);
    return true;
  }
  // Levels above 2 land in the last branch. Disks at 1 and 2 with a bus at 1 give level 2, thus
  // message 4220.
  if (level == 1)
    SetStatus(1, kMsgNormal);
  else if (level == 2)
    SetStatus(2, kMsgHigh);
  else
    SetStatusWithAction(3, kMsgVeryHigh, kActVeryHigh);
  return true;
}

void ScsiCntlr::InitializeDisplayMetrics() {
  for (ScsiDisk* disk : m_disks) disk->InitializeDisplayMetrics();
  for (auto& bus : m_buses) bus->InitializeDisplayMetrics();
  ClearDisplayMetrics();
  AddDisplayMetric(&m_transfers, 1);
  AddDisplayMetric(&m_throughput, 100);
  AddDisplayMetric(&m_millisecPerTransfer, 1);
  AddDisplayMetric(&m_queueLength, 10);
}

bool ScsiCntlr::InValidateConfig(SnmpSession& session) {
  try {
    const int32_t status = session.GetInteger(m_sConditionOid);
    // m_iLastCondition is left as it was, so a lasting difference is reported again on later
    // calls. The disks are not read once the controller itself differs.
    if (status != m_iLastCondition) {
      LogDetail(session.GetAgent(), "ScsiCntlr: new status = " + std::to_string(status) +
                                        " - old status = " + std::to_string(m_iLastCondition));
      return true;
    }
    for (ScsiDisk* disk : m_disks)
      if (disk->InValidateConfig(session)) return true;
  } catch (const CWOLKException&) {
    // A failed read counts as a change. ScsiDisk::InValidateConfig catches its own, so this one
    // concerns the controller's condition.
    LogDetail(session.GetAgent(), "ScsiCntlr::InValidateConfig SNMPGet 1 failed");
    return true;
  }
  return false;
}
