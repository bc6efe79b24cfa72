/*
 * Builds one controller's part of the storage tree out of flat element lists, then describes it,
 * judges it and watches it for change. The Attach methods take over elements that carry this
 * controller's index and have no controller yet; the back pointer they set stops a second
 * controller from taking the same element. The texts, tree lines and issue flags are all drawn
 * from those adopted elements. The flags are kept after the first request, so adoption has to be
 * finished before anyone asks for them. InValidateConfig reads the device again over SNMP and
 * compares the answers with the values stored here.
 */
#include "engine/storage/array/rux_tessel_cntlr.h"

#include <set>

#include "engine/storage/array/rux_tessel_lgcl_drive.h"
#include "engine/storage/array/tessel_physical_drive.h"
#include "engine/storage/array/tessel_scsi_bus.h"
#include "engine/storage/fibre/storage_attachment.h"
#include "foundation/ado_record_set.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/snmp_session.h"

namespace {

// Begins with a space because WriteStaticAnalysis appends it straight after the bold node name, on
// the same line.
const char* const kNoIssues =
    "<!=QTCT_No_Configuration_Issues=RUXMSG> No configuration issues identified.<!/QTCT_No_Configuration_Issues>";

}  // namespace

RUXTesselCntlr::RUXTesselCntlr() : ArrayController("TESSELCntlr") {}

RUXTesselCntlr::~RUXTesselCntlr() = default;

void RUXTesselCntlr::SetModelId(int32_t modelId) {
  // The base class stores the id before the lookup, so the id is kept even when no model row can
  // be read.
  Controller::SetModelId(modelId);
  const std::string query =
      "SELECT Model_Name, Short_Model_Name, Supported_PCI, Supported_SCSI, Cache_Throughput, "
      "Optimized_Read_Cache_Support FROM SupportedTesselArrayControllers WHERE Model_Id = " +
      std::to_string(modelId);
  try {
    RUXDatabaseInterface db;
    AdoRecordSet rs;
    const int32_t count = db.OpenAndGetRecordSet(query, rs, false);
    // Exactly one row identifies the model. No row or several rows fall through to the
    // unidentified names below, as does an exception.
    if (count == 1) {
      m_sModelName = rs.GetFieldValue("Model_Name");
      m_sShortModelName = rs.GetFieldValue("Short_Model_Name");
      m_supportedSpeed.SetCode(rs.GetFieldInt("Supported_PCI"));
      m_supportedProtocol.SetCode(rs.GetFieldInt("Supported_SCSI"));
      m_bOptimizedReadCache = rs.GetFieldInt("Optimized_Read_Cache_Support") > 0;
      m_iCacheThroughput = rs.GetFieldInt("Cache_Throughput");
      db.CloseConnectionAndSet(rs);
      return;
    }
    if (count < 0) db.CloseConnectionAndSet(rs);
  } catch (const CWOLKException&) {
    // settings unreadable: an unidentified controller
  }
  // An exception part way through the field reads may leave some of these members already set from
  // the row. Assigning both names and both codes here keeps a half-read model from showing.
  m_sModelName = "<!=QTCT_Unidentified_Tessel_Cntlr=RUXMSG>Unidentified Tessel Controller<!/QTCT_Unidentified_Tessel_Cntlr>";
  m_sShortModelName = "<!=QTCT_Tessel_Cntlr=RUXMSG>Tessel Controller<!/QTCT_Tessel_Cntlr>";
  m_supportedSpeed.SetCode(PCISpeed::kUnknown);
  m_supportedProtocol.SetCode(ScsiProtocol::kUndetermined);
}

std::string RUXTesselCntlr::GetNodeName() {
  if (m_iPciSlot == 0) return m_sShortModelName;
  return m_sShortModelName + "<!=QTCT_In_Slot=RUXMSG> in Slot <!/QTCT_In_Slot>" + std::to_string(m_iPciSlot);
}

void RUXTesselCntlr::AttachBuses(const std::vector<TesselScsiBus*>& buses) {
  for (TesselScsiBus* bus : buses) {
    // A null controller pointer marks a bus as free. The test must come before the unique_ptr is
    // made: wrapping a bus that already has an owner would delete it twice. The list's raw pointer
    // stays usable after adoption, but only as a view, and the caller must no longer delete it.
    if (bus == nullptr || bus->GetControllerIndex() != m_iControllerIndex || bus->GetController() != nullptr) continue;
    bus->SetController(this);
    AddBus(std::unique_ptr<SCSIBUS>(bus));
  }
}

bool RUXTesselCntlr::CreateMissingBuses(std::vector<TesselScsiBus*>& buses,
                                        const std::vector<TesselPhysicalDrive*>& drives) {
  // A set rather than a mark per bus number 0 to 6: a drive on bus 7 or above gets its bus too.
  std::set<int32_t> handled;
  for (TesselPhysicalDrive* drive : drives) {
    if (drive == nullptr || drive->GetControllerIndex() != m_iControllerIndex) continue;
    // Drives this controller has already adopted still count, so the result is the same whether
    // AttachDrives ran before or not.
    if (drive->GetController() != nullptr && drive->GetController() != this) continue;  // another's drive
    const int32_t number = drive->GetBusNumber();
    // Each bus number is dealt with once, at its first drive. With drives on buses 0, 0 and 2 and
    // only bus 0 in the list, the second drive is skipped here and one new bus, number 2, is made.
    if (!handled.insert(number).second) continue;
    bool found = false;
    for (TesselScsiBus* bus : buses)
      if (bus != nullptr && bus->GetControllerIndex() == m_iControllerIndex && bus->GetBusNumber() == number)
        found = true;
    if (found) continue;
    auto bus = std::make_unique<TesselScsiBus>();
    bus->SetControllerIndex(m_iControllerIndex);
    bus->SetBusNumber(number);
    bus->SetNonPluggable();
    // With its controller set before it enters the list, the new bus is passed over by any later
    // AttachBuses call, so it is never adopted a second time.
    bus->SetController(this);
    // The raw pointer has to be taken before the move on the next line, which leaves the local
    // unique_ptr null.
    buses.push_back(bus.get());
    AddBus(std::move(bus));
  }
  return false;
}

void RUXTesselCntlr::AttachDrives(const std::vector<TesselPhysicalDrive*>& drives) {
  for (TesselPhysicalDrive* drive : drives) {
    if (drive == nullptr || drive->GetControllerIndex() != m_iControllerIndex || drive->GetController() != nullptr)
      continue;
    drive->SetController(this);
    AddDrive(std::unique_ptr<HardDrive>(drive));
  }
}

void RUXTesselCntlr::AttachLogicalDrives(const std::vector<RUXTesselLgclDrive*>& logicalDrives) {
  for (RUXTesselLgclDrive* ld : logicalDrives) {
    if (ld == nullptr || ld->GetControllerIndex() != m_iControllerIndex || ld->GetTesselController() != nullptr)
      continue;
    AddLogicalDrive(std::unique_ptr<LogicalDrive>(ld));
    ld->SetTesselController(this);
  }
}

RUXTesselCntlr* RUXTesselCntlr::FindBySlot(const std::vector<RUXTesselCntlr*>& controllers, int32_t slot) {
  for (RUXTesselCntlr* c : controllers)
    if (c != nullptr && c->GetPciSlot() == slot) return c;
  return nullptr;
}

bool RUXTesselCntlr::AreAllLogicalDrivesMapped() {
  // A controller without logical drives counts as fully mapped, so it gets no unmapped-drive
  // issue.
  for (int i = 0; i < GetLogicalDriveCount(); ++i)
    if (!GetLogicalDrive(i)->IsMapped()) return false;
  return true;
}

bool RUXTesselCntlr::CheckValid() {
  // The loops do not stop at the first invalid element, because CheckValid is also a request to
  // work out and store validity, as it does here for the controller. With no arrays and no buses
  // the controller is valid.
  bool valid = true;
  for (auto& array : m_arrays)
    if (!array->CheckValid()) valid = false;
  for (auto& bus : m_buses)
    if (!bus->CheckValid()) valid = false;
  SetValid(valid);
  return valid;
}

uint32_t RUXTesselCntlr::GetConfigIssueFlags() {
  // Later changes to drives, arrays or buses do not show in the kept flags until
  // m_bIssuesWorkedOut is reset.
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  uint32_t flags = 0;
  // Only a controller with a slot number above 0 is reported for having no drives, and an external
  // storage attachment is enough to clear it. Issues add up as bits: an unmapped logical drive
  // together with an unassigned disk gives 8 + 16 = 24.
  if (m_iPciSlot > 0 && GetDriveCount() == 0 && GetAttachmentCount() == 0) flags |= kIssueNoDrives;
  if (!AreAllLogicalDrivesMapped()) flags |= kIssueUnmappedLogicalDrive;
  if (GetUnassignedDriveCount() > 0) flags |= kIssueUnassignedDrive;
  // One array with an issue settles this bit, and the same goes for the buses below. Which element
  // has which issue is not kept; WriteConfigIssues asks each of them again.
  for (auto& array : m_arrays) {
    if (array->GetConfigIssueFlags() != 0) {
      flags |= kIssueArray;
      break;
    }
  }
  for (auto& bus : m_buses) {
    if (bus->GetConfigIssueFlags() != 0) {
      flags |= kIssueBus;
      break;
    }
  }
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

bool RUXTesselCntlr::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  if (flags & kIssueNoDrives)
    lines.push_back("<!=QTCT_Controller_Inserted_PCI=RUXMSG>Controller inserted into PCI slot, but no drives "
                    "detected.<!/QTCT_Controller_Inserted_PCI>");
  if (flags & kIssueUnmappedLogicalDrive)
    lines.push_back("<!=QTCT_Logical_Drive_Not_Access=RUXMSG>One or more Logical Drives cannot be accessed by "
                    "Windows.<!/QTCT_Logical_Drive_Not_Access>");
  if (flags & kIssueUnassignedDrive)
    lines.push_back("<!=QTCT_Physical_Disk_Not_Assign=RUXMSG>One or more physical disks are not assigned to an "
                    "array.<!/QTCT_Physical_Disk_Not_Assign>");
  // The flags passed in are the controller's own bits and mean something else to an array or a
  // bus, so each element is handed its own flags.
  if (flags & kIssueArray)
    for (auto& array : m_arrays) array->WriteConfigIssues(lines, array->GetConfigIssueFlags());
  if (flags & kIssueBus)
    for (auto& bus : m_buses) bus->WriteConfigIssues(lines, bus->GetConfigIssueFlags());
  return true;
}

bool RUXTesselCntlr::WriteStaticAnalysis(TextLines& lines) {
  const std::string header = "<b>" + GetNodeName() + ":</b>";
  // For a standby controller the flags are not even worked out, so this call leaves the kept flags
  // untouched.
  const uint32_t flags = m_iRole == kRoleStandby ? 0 : GetConfigIssueFlags();
  if (flags == 0) {
    lines.push_back(header + kNoIssues);
    return true;
  }
  lines.push_back(header);
  WriteConfigIssues(lines, flags);
  return true;
}

void RUXTesselCntlr::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=QTCT_Controller_Configuration=RUXMSG>*Controller Configuration<!/QTCT_Controller_Configuration>");
  lines.push_back(m_sModelName);
  if (m_iRole == kRoleStandby) {
    lines.push_back("<!=QTCT_Configured_As_Standby=RUXMSG>Configured as StandBy Controller in Redundant "
                    "Configuration<!/QTCT_Configured_As_Standby>");
    if (m_pPartner != nullptr)
      lines.push_back("<!=QTCT_Redundant_Partner_Active=RUXMSG>&nbsp;&nbsp;Redundant Partner (Active) is "
                      "<!/QTCT_Redundant_Partner_Active>" + m_pPartner->GetNodeName());
    // The page of a standby controller ends here: PCI, cache, ports, drives and external storage
    // are left out.
    return;
  }
  if (m_iRole == kRoleActive) {
    lines.push_back("<br>");
    lines.push_back("<!=QTCT_Configured_As_Active=RUXMSG>Configured as Active Controller in Redundant "
                    "Configuration<!/QTCT_Configured_As_Active>");
    if (m_pPartner != nullptr)
      lines.push_back("<!=QTCT_Redundant_Partner_Standby=RUXMSG>&nbsp;&nbsp;Redundant Partner (StandBy) is "
                      "<!/QTCT_Redundant_Partner_Standby>" + m_pPartner->GetNodeName());
    lines.push_back("<br>");
  }
  if (m_iModelId != kSecondControllerModel) lines.push_back(DescribePciProtocol());
  if (GetDriveCount() > 0) {
    if (GetArrayCount() > 0) lines.push_back(DescribeCache());
    // The port count is what the controller has, while the used count is the number of buses
    // attached to it, including those made by CreateMissingBuses.
    lines.push_back(std::to_string(m_iPortCount) + "&nbsp;" + m_supportedProtocol.GetName() +
                    (m_iPortCount == 1 ? "<!=QTCT_Space_Port=RUXMSG>&nbsp;Port (<!/QTCT_Space_Port>"
                                       : "<!=QTCT_Space_Ports=RUXMSG>&nbsp;Ports (<!/QTCT_Space_Ports>") +
                    std::to_string(GetBusCount()) + "<!=QTCT_Used_Bracket=RUXMSG> used)<!/QTCT_Used_Bracket>");
    if (GetArrayCount() > 0)
      lines.push_back(std::to_string(GetArrayCount()) + "<!=QTCT_Drive_Array=RUXMSG> Drive Array(s)<!/QTCT_Drive_Array>");
    lines.push_back(std::to_string(GetDriveCount()) + "<!=QTCT_Hard_Drive=RUXMSG> Hard Drive(s)<!/QTCT_Hard_Drive>");
    lines.push_back("<br>");
    DescribeOsDisks(lines);
  }
  if (GetAttachmentCount() > 0) {
    lines.push_back("<br>");
    lines.push_back("<!=QTCT_External_Storage=RUXMSG>*External Storage<!/QTCT_External_Storage>");
    for (StorageAttachment* a : m_attachments) a->DescribeAttachment(lines);
  }
}

bool RUXTesselCntlr::WriteConfigTree(FILE* file) {
  if (file == nullptr) return false;
  for (size_t i = 0; i < m_arrays.size(); ++i) {
    DriveArray* array = m_arrays[i].get();
    // Parent key, node key and depth must be set before the array writes anything, since a node's
    // children derive their own from them, as here. Under a controller with key K the first array
    // becomes K-AR-0 and the first bus K-SB-0. The number is the position in the vector, so a
    // different adoption order gives different keys.
    array->SetParentKey(GetNodeKey());
    array->SetNodeKey(GetNodeKey() + "-AR-" + std::to_string(i));
    array->SetDepth(GetDepth() + 1);
    array->WriteConfigTreeLine(file);
    array->WriteConfigTree(file);
  }
  for (size_t j = 0; j < m_buses.size(); ++j) {
    SCSIBUS* bus = m_buses[j].get();
    bus->SetParentKey(GetNodeKey());
    bus->SetNodeKey(GetNodeKey() + "-SB-" + std::to_string(j));
    bus->SetDepth(GetDepth() + 1);
    bus->WriteConfigTreeLine(file);
    bus->WriteConfigTree(file);
  }
  return true;
}

bool RUXTesselCntlr::InValidateConfig(SnmpSession& session) {
  // Tells the log which read failed, since every read below shares one catch block.
  int step = 1;
  int32_t role = 0, status = 0;
  bool cacheChanged = false;
  try {
    role = session.GetInteger(m_sRoleOid);
    step = 2;
    status = session.GetInteger(m_sConditionOid);
    // Without a positive cache status from discovery the cache values are not requested, so they
    // can neither fail nor count as changed.
    if (m_iCacheStatus > 0) {
      step = 3;
      if (session.GetInteger(m_sCacheStatusOid) != m_iCacheStatus) cacheChanged = true;
      step = 4;
      // Only one of the two figures is compared. The device gives the write cache size in KBytes
      // and m_iWriteCache is held in units of 1024 of them, so a reading of 65536 is compared as
      // 64; the division drops any remainder.
      if (m_bCachePercentsReported) {
        if (session.GetInteger(m_sReadCachePercentOid) != m_iReadCachePercent) cacheChanged = true;
      } else if (session.GetInteger(m_sWriteCacheSizeOid) / 1024 != m_iWriteCache) {
        cacheChanged = true;
      }
    }
  } catch (const CWOLKException&) {
    // A value that cannot be read counts as a changed configuration. Step 4 stands for either the
    // read percentage or the write cache size, whichever was asked for.
    LogDetail(session.GetAgent(), "RUXTesselCntlr::InValidateConfig SNMPGet " + std::to_string(step) + " failed");
    return true;
  }
  if (role != m_iRole || status != m_iLastCondition || cacheChanged) {
    // The answer of LogDetail decides whether the detail lines are written; the result is true
    // either way.
    if (LogDetail(session.GetAgent(), "In RUXTesselCntlr invalidate config - Begin")) {
      Log("new role = " + std::to_string(role) + " - old role = " + std::to_string(m_iRole));
      Log("new status = " + std::to_string(status) + " - old status = " + std::to_string(m_iLastCondition));
      Log("the value of cache changed is = " + std::to_string(cacheChanged ? 1 : 0));
      LogDetail(session.GetAgent(), "In RUXTesselCntlr invalidate config - End");
    }
    return true;
  }
  // The arrays are asked last and only while the controller itself is unchanged, which saves their
  // SNMP requests when the answer is already known.
  for (auto& array : m_arrays) {
    if (array->InValidateConfig(session)) {
      LogDetail(session.GetAgent(), "RUXArray::InValidateConfig returned true");
      return true;
    }
  }
  return false;
}
