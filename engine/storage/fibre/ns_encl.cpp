#include "engine/storage/fibre/ns_encl.h"

#include <algorithm>

#include "engine/framework/cfg_item_list.h"
#include "engine/storage/fibre/ns_array.h"
#include "engine/storage/fibre/ns_cntlr.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_phy_drive.h"
#include "engine/storage/fibre/ns_row_values.h"
#include "engine/storage/fibre/ns_scsi_bus.h"
#include "engine/storage/fibre/ns_server_share.h"
#include "foundation/cwolk_exception.h"
#include "foundation/device_file_name.h"
#include "foundation/device_key_allocation.h"
#include "foundation/js_escape.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/sql_dialect.h"
#include "foundation/tree_file_text.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"
#include "platform/paths/paths.h"

namespace {

constexpr int kSerialColumn = 3;
constexpr int kNameColumn = 4;
constexpr int kModelColumn = 19;
constexpr const char* kKeyPrefix = "NSEncl";
constexpr double kBytesPerMiBInMillions = 1.048576;

std::vector<int32_t> IdList(const std::vector<uint8_t>& octets) { return {octets.begin(), octets.end()}; }

int32_t MillionsOfBytes(int32_t mib) { return static_cast<int32_t>(RoundHalfUp(mib * kBytesPerMiBInMillions)); }

}  // namespace

NSEncl::NSEncl() : HardwareComponent("FIBREARRAY") {
  SetNodeKey(kKeyPrefix);
  SetParentKey("");
  SetDepth(0);
  SetStatus(0, kMsgNotAnalyzed);
}

NSEncl::NSEncl(const std::string& serial) : NSEncl() { m_sSerialNumber = serial; }

NSEncl::~NSEncl() {
  NSEncl::Reset();
  for (NSServerShare* share : m_vServerShares) share->SetEnclosure(nullptr);
}

// ---------------------------------------------------------------------------------- life

bool NSEncl::NeedsInitialize() {
  if (m_iState == kStateNew) return true;
  if (m_iState == kStateWaiting && GetTimeNow() >= m_tRetryTime) {
    m_iState = kStateNew;
    return true;
  }
  return false;
}

void NSEncl::ScheduleRetry() {
  Reset();
  m_iState = kStateWaiting;
  m_tRetryTime = GetTimeNow() + kRetrySeconds;
}

bool NSEncl::ReadIdentity(SnmpSession& session, const std::string& index) {
  try {
    m_sSerialNumber = session.GetText(kStorageEntry + IntToText(kSerialColumn) + "." + index);
    m_sName = session.GetText(kStorageEntry + IntToText(kNameColumn) + "." + index);
    m_iModelId = session.GetInteger(kStorageEntry + IntToText(kModelColumn) + "." + index);
  } catch (const CWOLKException&) {
    return false;
  }
  LookupModel(m_iModelId);
  return true;
}

bool NSEncl::Initialize(SnmpSession& session, int storageIndex) {
  if (!ReadIdentity(session, IntToText(storageIndex))) return false;
  ReadStorageListRow();
  // Drives made for servers that attached while the enclosure waited would otherwise stand
  // beside the discovered drives of the same index; their shares link again by index.
  ClearChildLists();
  const bool discovered = DiscoverControllers(session, storageIndex) && DiscoverScsiBuses(session, storageIndex) &&
                          DiscoverPhysicalDrives(session, storageIndex) &&
                          DiscoverLogicalDrives(session, storageIndex) && LinkComponents();
  if (!discovered) {
    ScheduleRetry();
    return false;
  }
  InitializeMetrics();
  NewConfigTime();
  StoreStaticAnalysis();
  m_iState = kStateInitialized;
  return true;
}

void NSEncl::ReadStorageListRow() {
  const std::string query =
      "SELECT TAV_Device_Key, Analysis_Samples, Log_Statistics FROM TAV_Licensed_Storage WHERE Serial_Number = " +
      SqlText(m_sSerialNumber);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int32_t count = 0;
    try {
      RUXDatabaseInterface db;
      AdoRecordSet rs;
      count = db.OpenAndGetRecordSet(query, rs, false);
      if (count == 1) {
        m_iDeviceKey = rs.GetFieldInt("TAV_Device_Key");
        SetAnalysisSamples(rs.GetFieldInt("Analysis_Samples"));
        m_bLogStatistics = rs.GetFieldInt("Log_Statistics") > 0;
        db.CloseConnectionAndSet(rs);
        return;
      }
      if (count < 0) db.CloseConnectionAndSet(rs);
    } catch (const CWOLKException&) {
      count = -1;  // the database settings cannot be read: as without a connection
    }
    m_iDeviceKey = 0;
    // A serial met for the first time gets its row, so that the enclosure shows in the
    // storage list, where its logging can be switched on. Several rows, a failed query or
    // no database leave it without a key.
    if (count != 0 || m_sSerialNumber.empty() || attempt > 0) return;
    if (!InsertStorageListRow()) return;
  }
}

bool NSEncl::InsertStorageListRow() {
  using platform::database::Value;
  try {
    RUXDatabaseInterface db;
    if (!db.OpenConnection()) return false;
    int64_t key = 0;
    const bool ok = InsertWithNewDeviceKey(
        db,
        "INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Serial_Number, Name, Model_Name, Analysis_Samples, "
        "Log_Statistics, Perf_Status) VALUES (?, ?, ?, ?, ?, 0, 0)",
        {{Value::Text(m_sSerialNumber)}, {Value::Text(m_sName)}, {Value::Text(m_sModelName)},
         {Value::Integer(GetAnalysisSamples())}},
        key);
    db.CloseConnection();
    return ok;
  } catch (const CWOLKException&) {
    return false;
  }
}

bool NSEncl::InValidateConfig(SnmpSession& session, int storageIndex) {
  uint32_t flags = 0;
  try {
    if (session.GetText(kStorageEntry + IntToText(kNameColumn) + "." + IntToText(storageIndex)) != m_sName) {
      LogDetail(session.GetAgent(), "NSEncl::DetectCfgChanges - Name Changed");
      flags |= kReloadNeeded;
    }
  } catch (const CWOLKException&) {
    LogDetail(session.GetAgent(), "NSEncl::InValidateConfig SNMPGet failed");
    flags |= kReloadNeeded;
  }
  if (!(flags & kReloadNeeded)) flags |= RevalidateControllers(session, storageIndex);
  if (!(flags & kReloadNeeded)) flags |= RevalidateScsiBuses(session, storageIndex);
  if (!(flags & kReloadNeeded)) flags |= RevalidatePhysicalDrives(session, storageIndex);
  if (!(flags & kReloadNeeded)) flags |= RevalidateLogicalDrives(session, storageIndex);
  if (flags & kReloadNeeded) {
    ScheduleRetry();
    return true;
  }
  if (flags & (kValueChanged | kIdentityChanged)) RefreshConfig();
  return false;
}

void NSEncl::RefreshConfig() {
  BuildChildList();
  WriteConfigTree(nullptr);
  SetAnalysisSamples(GetAnalysisSamples());
  ClearConfigIssueFlags();
  for (auto& c : m_vControllers) c->ClearConfigIssueFlags();
  for (auto& a : m_vDriveArrays) a->ClearConfigIssueFlags();
  for (auto& l : m_vLogicalDrives) l->ClearConfigIssueFlags();
  for (NSServerShare* s : m_vServerShares) s->ClearConfigIssueFlags();
  for (auto& b : m_vScsiBuses) b->ClearConfigIssueFlags();
  for (auto& d : m_vPhysicalDrives) d->ClearConfigIssueFlags();
  CheckValid();
  NewConfigTime();
}

void NSEncl::NewConfigTime() { m_sCfgTime = GetTimestampText(m_sCfgTimeIso); }

std::vector<SnmpMetric*> NSEncl::Series() {
  return {&m_MBytesPerSec,     &m_TransfersPerSec,   &m_MillisecPerTransfer, &m_QueueLength,
          &m_ReadsPerSec,      &m_WritesPerSec,      &m_ReadMBytesPerSec,    &m_WriteMBytesPerSec,
          &m_MillisecPerRead,  &m_MillisecPerWrite,  &m_DriveQueueLength};
}

void NSEncl::ResetSeries() {
  for (SnmpMetric* m : Series()) m->Reset();
}

// ---------------------------------------------------------------------------------- tree

void NSEncl::ClearChildLists() {
  ClearChildren();
  m_vControllers.clear();
  m_vDriveArrays.clear();
  m_vLogicalDrives.clear();
  m_vScsiBuses.clear();
  m_vPhysicalDrives.clear();
}

void NSEncl::Reset() {
  HardwareComponent::Reset();
  ClearChildLists();
  ResetSeries();
  SetStatus(0, kMsgNotAnalyzed);
  NewConfigTime();
  m_sSampleTime.clear();
  m_sSampleTimeIso.clear();
}

void NSEncl::BuildChildList() {
  ClearChildren();
  for (auto& c : m_vControllers) {
    c->SetDepth(GetDepth() + 1);
    AddChild(c.get());
  }
  for (auto& a : m_vDriveArrays) {
    a->SetDepth(GetDepth() + 1);
    AddChild(a.get());
    a->BuildTree();
  }
  for (auto& b : m_vScsiBuses) {
    b->SetDepth(GetDepth() + 1);
    AddChild(b.get());
    b->BuildTree();
  }
  AssignNodeSeq(0);
}

bool NSEncl::WriteConfigTree(FILE*) {
  FILE* file = std::fopen(ConfigTreeFilePath(m_sName, m_sSerialNumber).c_str(), "w+");
  if (file == nullptr) return false;
  SetNodeKey(kKeyPrefix);
  SetParentKey("");
  SetDepth(0);
  // The header line has blanks of its own: two after the first, third and fourth commas.
  const std::string header = "\"\",  0, \"" + JsArgumentEscape(GetNodeKey()) + "\",  \"" +
                             JsArgumentEscape(m_sShortModelName) + "\",  " + GetTreeLineTail() + " \n";
  std::fwrite(header.data(), 1, header.size(), file);
  auto place = [this, file](GenericObject* node, const char* kind, size_t i) {
    node->SetParentKey(GetNodeKey());
    node->SetNodeKey(GetNodeKey() + kind + std::to_string(i));
    node->SetDepth(GetDepth() + 1);
    node->WriteConfigTreeLine(file);
  };
  for (size_t i = 0; i < m_vControllers.size(); ++i) place(m_vControllers[i].get(), "-AC-", i);
  for (size_t i = 0; i < m_vDriveArrays.size(); ++i) {
    place(m_vDriveArrays[i].get(), "-AR-", i);
    m_vDriveArrays[i]->WriteConfigTree(file);
  }
  for (size_t i = 0; i < m_vScsiBuses.size(); ++i) {
    place(m_vScsiBuses[i].get(), "-SB-", i);
    m_vScsiBuses[i]->WriteConfigTree(file);
  }
  std::fflush(file);
  std::fclose(file);
  return true;
}

bool NSEncl::CheckValid() {
  bool valid = true;
  for (auto& a : m_vDriveArrays) valid = a->CheckValid() && valid;
  for (auto& b : m_vScsiBuses) valid = b->CheckValid() && valid;
  SetValid(valid);
  return valid;
}

void NSEncl::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  const int window = std::min(count, kMaxAnalysisSamples);
  for (SnmpMetric* m : {&m_TransfersPerSec, &m_MBytesPerSec, &m_MillisecPerTransfer, &m_QueueLength})
    m->SetAnalysisSamples(window);
  for (auto& c : m_vControllers) c->SetAnalysisSamples(count);
  for (auto& a : m_vDriveArrays) a->SetAnalysisSamples(count);
  for (auto& b : m_vScsiBuses) b->SetAnalysisSamples(count);
}

bool NSEncl::InitializeMetrics() {
  ClearDisplayMetrics();
  AddDisplayMetric(&m_TransfersPerSec, 1);
  AddDisplayMetric(&m_MBytesPerSec, 100);
  AddDisplayMetric(&m_MillisecPerTransfer, 1);
  AddDisplayMetric(&m_QueueLength, 10);
  for (auto& c : m_vControllers) c->BuildDisplayMetrics();
  for (auto& a : m_vDriveArrays) a->InitializeDisplayMetrics();
  for (auto& b : m_vScsiBuses) b->InitializeDisplayMetrics();
  return true;
}

bool NSEncl::StoreStaticAnalysis() {
  if (m_iDeviceKey == 0) return false;
  RUXDatabaseInterface db;
  if (!db.OpenConnection()) return false;
  TextLines items;
  WriteStaticAnalysis(items);
  const std::string text = SqlText(CfgItemList(items));
  const std::string key = IntToText(m_iDeviceKey);
  bool ok = false;
  try {
    const int32_t count =
        db.ExecuteForIntValue("SELECT COUNT(*) AS Count FROM Latest_Static_Analysis WHERE TAV_Device_Key = " + key,
                              "Count");
    if (count == 0)
      ok = db.ExecuteQuery(
          "INSERT INTO Latest_Static_Analysis (TAV_Device_Key, Cfg_Time, Server_Serial, Static_Analysis) VALUES (" +
          key + ", " + NsTimestampValue(m_sCfgTimeIso) + ", " + SqlText(m_sSerialNumber) + ", " + text + ")");
    else
      ok = db.ExecuteQuery("UPDATE Latest_Static_Analysis SET Cfg_Time = " + NsTimestampValue(m_sCfgTimeIso) +
                           ", Static_Analysis = " + text + " WHERE TAV_Device_Key = " + key);
  } catch (const CWOLKException&) {
    ok = false;  // the database type cannot be read for the time literal
  }
  const bool closed = db.CloseConnection();
  return ok && closed;
}

void NSEncl::AttachDriveDisplayMetrics() {
  for (auto& d : m_vPhysicalDrives) {
    const int state = d->GetMembershipState();
    if (state != ArrayPhysicalDrive::kUnassigned && state != ArrayPhysicalDrive::kSpare) continue;
    d->ClearDisplayMetrics();
    for (SnmpMetric* m : {&m_ReadsPerSec, &m_WritesPerSec, &m_ReadMBytesPerSec, &m_WriteMBytesPerSec,
                          &m_MillisecPerRead, &m_MillisecPerWrite, &m_DriveQueueLength})
      d->AddDisplayMetric(m, 1.0);
  }
}

// ---------------------------------------------------------------------------------- texts

namespace {

std::string Marked(const char* key, const char* text) {
  return std::string("<!=") + key + "=RUXMSG>" + text + "<!/" + key + ">";
}

}  // namespace

void NSEncl::WriteConfigText(TextLines& lines) {
  lines.push_back(Marked("NSEN_Encl_Cfg_Hdr", "*Enclosure Configuration"));
  lines.push_back(m_sModelName);
  lines.push_back(Marked("STO_Name_Colon", "Name: ") + m_sName);
  lines.push_back(Marked("STO_Serial_Number_Colon", "Serial Number: ") + m_sSerialNumber);
  switch (m_iRedundancyMode) {
    case 2:
      lines.push_back(Marked("NSEN_Non_Redundant_Controllers", "Operating with non-redundant controllers."));
      break;
    case 3:
      lines.push_back(
          Marked("NSEN_Active_Standby_controllers", "Operating with redundant Active/Standby controllers."));
      break;
    case 4:
      lines.push_back(
          Marked("NSEN_Primary_Secondary_Controllers", "Operating with redundant Primary/Secondary controllers."));
      break;
    default:
      break;
  }
  lines.push_back("<br>");
  lines.push_back(Marked("NSEN_Controllers", "*Controllers"));
  for (auto& c : m_vControllers) c->DescribeRole(lines);
  lines.push_back("<br>");
  lines.push_back(Marked("NSEN_Servers", "*Detected Servers"));
  for (const std::string& name : m_vServerNames) lines.push_back(name);
}

bool NSEncl::WriteStaticAnalysis(TextLines& lines) {
  lines.push_back(Marked("STO_Name_Colon", "Name: ") + "<b>" + m_sName + "</b>");
  lines.push_back(Marked("STO_Model_Colon", "Model: ") + "<b>" + m_sModelName + "</b>");
  lines.push_back(Marked("STO_Serial_Number_Colon", "Serial Number: ") + "<b>" + m_sSerialNumber + "</b>");
  lines.push_back("<br>");
  if (!HasConfigIssues()) {
    lines.push_back(Marked("STO_No_Cfg_Issues", "No configuration issues identified"));
    return true;
  }
  WriteConfigIssues(lines, GetConfigIssueFlags() & (kIssueNoDrives | kIssueUnassignedDrives));
  lines.push_back("<br>");
  lines.push_back("Drive Arrays");
  for (auto& a : m_vDriveArrays) a->WriteStaticAnalysis(lines);
  lines.push_back("<br>");
  lines.push_back("SCSI Buses");
  for (auto& b : m_vScsiBuses) b->WriteStaticAnalysis(lines);
  return true;
}

uint32_t NSEncl::GetConfigIssueFlags() {
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  uint32_t flags = 0;
  if (m_vPhysicalDrives.empty()) flags |= kIssueNoDrives;
  if (CountUnassignedDrives() > 0) flags |= kIssueUnassignedDrives;
  for (auto& a : m_vDriveArrays)
    if (static_cast<int32_t>(a->GetConfigIssueFlags()) > 0) flags |= kIssueArrays;
  for (auto& b : m_vScsiBuses)
    if (static_cast<int32_t>(b->GetConfigIssueFlags()) > 0) flags |= kIssueBuses;
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

bool NSEncl::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  if (flags & kIssueNoDrives) lines.push_back(Marked("STO_No_Drives", "No drives detected"));
  if (flags & kIssueUnassignedDrives)
    lines.push_back(Marked("STO_Drives_Not_Assigned", "One or more physical disks are not assigned to an array."));
  if (flags & kIssueArrays)
    for (auto& a : m_vDriveArrays) a->ListConfigIssues(lines);
  if (flags & kIssueBuses)
    for (auto& b : m_vScsiBuses) b->ListConfigIssues(lines);
  return true;
}

// ---------------------------------------------------------------------------------- identity

void NSEncl::LookupModel(int32_t modelId) {
  m_iModelId = modelId;
  const std::string query =
      "SELECT Model_Name, Short_Model_Name FROM Supported_External_Storage WHERE Model_Id = " + IntToText(modelId);
  try {
    RUXDatabaseInterface db;
    AdoRecordSet rs;
    const int32_t count = db.OpenAndGetRecordSet(query, rs, false);
    if (count == 1) {
      std::string model = rs.GetFieldValue("Model_Name");
      std::string shortModel = rs.GetFieldValue("Short_Model_Name");
      m_sModelName = TrimRight(model);
      m_sShortModelName = TrimRight(shortModel);
      db.CloseConnectionAndSet(rs);
      return;
    }
    if (count < 0) db.CloseConnectionAndSet(rs);
  } catch (const CWOLKException&) {
    // settings unreadable: unidentified, as for a model without its row
  }
  m_sModelName = kUnidentifiedText;
}

int NSEncl::PublishedStatus() {
  const int status = GetPerformance();
  return status >= 2 ? status + 1 : status;
}

bool NSEncl::StoreIdentity() {
  RUXDatabaseInterface db;
  if (db.OpenConnection()) {
    db.ExecuteQuery("UPDATE TAV_Licensed_Storage SET Name = " + SqlText(m_sName) +
                    ", Model_Name = " + SqlText(m_sModelName) + " WHERE Serial_Number = " + SqlText(m_sSerialNumber));
    db.CloseConnection();
  }
  return true;
}

bool NSEncl::StorePerfStatus() {
  RUXDatabaseInterface db;
  if (db.OpenConnection()) {
    db.ExecuteQuery("UPDATE TAV_Licensed_Storage SET Perf_Status = " + IntToText(PublishedStatus()) +
                    " WHERE Serial_Number = " + SqlText(m_sSerialNumber));
    db.CloseConnection();
  }
  return true;
}

bool NSEncl::GetLinkedSampleTime(std::string& text) {
  if (m_bLogStatistics && GetAnalyzedSamples() > 0) {
    text = m_sSampleTimeIso;
    return true;
  }
  text.clear();
  return false;
}

// ---------------------------------------------------------------------------------- servers and shares

void NSEncl::AddSeeingServer(const std::string& serverName) {
  if (std::find(m_vServerNames.begin(), m_vServerNames.end(), serverName) == m_vServerNames.end())
    m_vServerNames.push_back(serverName);
}

void NSEncl::AddServerName(const std::string& serverName) {
  AddSeeingServer(serverName);
  RefreshConfig();
}

void NSEncl::RemoveServerName(const std::string& serverName) {
  auto it = std::find(m_vServerNames.begin(), m_vServerNames.end(), serverName);
  if (it != m_vServerNames.end()) m_vServerNames.erase(it);
  if (!m_vServerNames.empty()) return;
  Reset();
  m_iState = kStateNew;
}

NSServerShare* NSEncl::GetServerShare(const std::string& serverSerial, int32_t logicalDriveIndex) {
  NSLgclDrive* drive = FindOrCreateLogicalDrive(logicalDriveIndex);
  return drive == nullptr ? nullptr : drive->FindOrCreateShare(serverSerial);
}

NSLgclDrive* NSEncl::FindOrCreateLogicalDrive(int32_t index) {
  if (NSLgclDrive* drive = FindLogicalDrive(index)) return drive;
  auto drive = std::make_unique<NSLgclDrive>();
  drive->SetNumber(index);
  drive->SetEnclosure(this);
  return AddLogicalDrive(std::move(drive));
}

bool NSEncl::AddServerShare(NSServerShare* share) {
  if (std::find(m_vServerShares.begin(), m_vServerShares.end(), share) != m_vServerShares.end()) return false;
  m_vServerShares.push_back(share);
  m_bRefreshPending = true;
  return true;
}

bool NSEncl::RemoveServerShare(NSServerShare* share) {
  auto it = std::find(m_vServerShares.begin(), m_vServerShares.end(), share);
  if (it == m_vServerShares.end()) return false;
  m_vServerShares.erase(it);
  m_bRefreshPending = true;
  return true;
}

bool NSEncl::AreSharesReady() const {
  for (NSServerShare* s : m_vServerShares)
    if (!s->HasPendingSample() || s->GetLogicalDrive() == nullptr) return false;
  return true;
}

// ---------------------------------------------------------------------------------- children

NSLgclDrive* NSEncl::AddLogicalDrive(std::unique_ptr<NSLgclDrive> drive) {
  if (drive == nullptr) return nullptr;
  m_vLogicalDrives.push_back(std::move(drive));
  return m_vLogicalDrives.back().get();
}

NSLgclDrive* NSEncl::FindLogicalDrive(int32_t index) const {
  for (const auto& drive : m_vLogicalDrives)
    if (drive->GetNumber() == index) return drive.get();
  return nullptr;
}

void NSEncl::DestroyLogicalDrives() { m_vLogicalDrives.clear(); }

// ---------------------------------------------------------------------------------- page helpers

void NSEncl::WriteTreeStatusScript(GenericObject* node, TextLines& lines) {
  for (int i = 0; i < node->GetChildCount(); ++i) {
    GenericObject* child = node->GetChild(i);
    lines.push_back("TreeArray[" + std::to_string(lines.size()) + "] = new TreeStatus('" +
                    JsEscape(child->GetNodeKey()) + "'," + std::to_string(child->GetSubtreeStatus()) + ");\n");
    WriteTreeStatusScript(child, lines);
  }
}

std::string NSEncl::ConfigTreeFilePath(const std::string& name, const std::string& serial) {
  return platform::paths::Join(GetExtensionBase(), "\\htm\\" + DeviceFileName(name + "_" + serial) + ".txt");
}

// ---------------------------------------------------------------------------------- walks

template <typename Visit>
bool NSEncl::Walk(SnmpSession& session, const char* entry, int column, int storageIndex, Visit visit) {
  const std::string index = IntToText(storageIndex);
  SnmpTableWalk walk(session, entry + IntToText(column) + "." + index);
  SnmpValue row;
  try {
    while (walk.Next(row)) {
      const SnmpOid name = row.GetNameOid();
      const int32_t rowIndex = static_cast<int32_t>(name.GetComponent(name.GetLength() - 1));
      if (!visit(row, index + "." + IntToText(rowIndex), rowIndex)) break;
    }
  } catch (const CWOLKException&) {
    return false;
  }
  return true;
}

namespace {

std::string Column(const char* entry, int column, const std::string& suffix) {
  return entry + IntToText(column) + "." + suffix;
}

}  // namespace

bool NSEncl::DiscoverControllers(SnmpSession& session, int storageIndex) {
  return Walk(session, kControllerEntry, 1, storageIndex, [&](const SnmpValue&, const std::string& sfx, int32_t row) {
    auto c = std::make_unique<NSCntlr>();
    c->SetModelId(session.GetInteger(Column(kControllerEntry, 3, sfx)));
    c->SetControllerStatus(session.GetInteger(Column(kControllerEntry, 5, sfx)));
    c->SetControllerRole(session.GetInteger(Column(kControllerEntry, 10, sfx)));
    c->SetRedundancyMode(session.GetInteger(Column(kControllerEntry, 11, sfx)));
    c->SetSlot(row);
    c->SetEnclosure(this);
    m_vControllers.push_back(std::move(c));
    return true;
  });
}

bool NSEncl::DiscoverLogicalDrives(SnmpSession& session, int storageIndex) {
  return Walk(session, kLogicalDriveEntry, 3, storageIndex,
              [&](const SnmpValue& reply, const std::string& sfx, int32_t row) {
                auto ld = std::make_unique<NSLgclDrive>();
                ld->GetRaidLevelValue().SetFromFaultTolerance(reply.GetInteger());
                ld->SetDriveStatus(session.GetInteger(Column(kLogicalDriveEntry, 4, sfx)));
                const int32_t mib = session.GetInteger(Column(kLogicalDriveEntry, 9, sfx));
                ld->SetReportedSize(mib);
                ld->SetSize(MillionsOfBytes(mib));
                ld->SetStripeFactor(session.GetInteger(Column(kLogicalDriveEntry, 12, sfx)));
                ld->GetMemberDriveIndexes() = IdList(session.GetBytes(Column(kLogicalDriveEntry, 10, sfx)));
                ld->GetSpareDriveIndexes() = IdList(session.GetBytes(Column(kLogicalDriveEntry, 8, sfx)));
                ld->SetCacheStatus(session.GetInteger(Column(kLogicalDriveEntry, 7, sfx)));
                ld->SetNumber(row);
                ld->SetControllerIndex(storageIndex);
                ld->SetEnclosure(this);
                m_vLogicalDrives.push_back(std::move(ld));
                return true;
              });
}

bool NSEncl::DiscoverScsiBuses(SnmpSession& session, int storageIndex) {
  return Walk(session, kScsiBusEntry, 4, storageIndex, [&](const SnmpValue& reply, const std::string& sfx, int32_t row) {
    auto bus = std::make_unique<NSScsiBus>();
    bus->SetDriveBays(reply.GetInteger());
    bus->SetReportedState(session.GetInteger(Column(kScsiBusEntry, 5, sfx)));
    bus->LookupEnclosure(session.GetText(Column(kScsiBusEntry, 9, sfx)));
    bus->SetReportedKind(session.GetInteger(Column(kScsiBusEntry, 14, sfx)));
    bus->SetBusNumber(row);
    m_vScsiBuses.push_back(std::move(bus));
    return true;
  });
}

bool NSEncl::DiscoverPhysicalDrives(SnmpSession& session, int storageIndex) {
  return Walk(session, kPhysicalDriveEntry, 3, storageIndex, [&](const SnmpValue&, const std::string& sfx, int32_t row) {
    auto d = std::make_unique<NSPhyDrive>();
    d->SetScsiId(session.GetInteger(Column(kPhysicalDriveEntry, 5, sfx)));
    const int32_t mib = session.GetInteger(Column(kPhysicalDriveEntry, 38, sfx));
    d->SetMiBSize(mib);
    d->SetMBytes(MillionsOfBytes(mib));
    const int32_t status = session.GetInteger(Column(kPhysicalDriveEntry, 6, sfx));
    d->SetDriveStatus(status);
    d->SetBusNumber(session.GetInteger(Column(kPhysicalDriveEntry, 42, sfx)));
    const int32_t width = session.GetInteger(Column(kPhysicalDriveEntry, 45, sfx));
    const int32_t rate = session.GetInteger(Column(kPhysicalDriveEntry, 46, sfx));
    d->SetBusWidth(width);
    d->SetTransferRate(rate);
    d->SetCurrentProtocol(rate, width);
    d->SetMembershipState(status > 2 ? ArrayPhysicalDrive::kMember : ArrayPhysicalDrive::kUnassigned);
    d->LookupModel(session.GetText(Column(kPhysicalDriveEntry, 3, sfx)));
    d->SetDriveIndex(row);
    d->SetControllerIndex(storageIndex);
    m_vPhysicalDrives.push_back(std::move(d));
    return true;
  });
}

namespace {

// Runs a revalidation walk: each row's comparison answers false to end the walk with
// kReloadNeeded; a read failure reloads too, as does a row count other than the list's.
template <typename Walker>
uint32_t Revalidate(size_t listSize, Walker walk) {
  uint32_t flags = 0;
  size_t rows = 0;
  const bool ended = walk(flags, rows);
  if (!ended) return kReloadNeeded;
  if (!(flags & kReloadNeeded) && rows != listSize) flags |= kReloadNeeded;
  return flags;
}

template <typename List, typename Key>
auto FindByRow(const List& list, int32_t row, Key key) -> decltype(list.front().get()) {
  for (const auto& item : list)
    if (key(*item) == row) return item.get();
  return nullptr;
}

}  // namespace

uint32_t NSEncl::RevalidateControllers(SnmpSession& session, int storageIndex) {
  return Revalidate(m_vControllers.size(), [&](uint32_t& flags, size_t& rows) {
    return Walk(session, kControllerEntry, 3, storageIndex, [&](const SnmpValue& reply, const std::string& sfx, int32_t row) {
      NSCntlr* c = FindByRow(m_vControllers, row, [](const NSCntlr& x) { return x.GetSlot(); });
      if (c == nullptr) {
        flags |= kReloadNeeded;
        return false;
      }
      const int32_t model = reply.GetInteger();
      if (model != c->GetModelId()) {
        c->SetModelId(model);
        flags |= kValueChanged | kIdentityChanged;
      }
      const int32_t status = session.GetInteger(Column(kControllerEntry, 5, sfx));
      if (status != c->GetControllerStatus()) {
        if (status == 2 || c->GetControllerStatus() == 2) flags |= kValueChanged;
        c->SetControllerStatus(status);
      }
      const int32_t role = session.GetInteger(Column(kControllerEntry, 10, sfx));
      if (role != c->GetControllerRole()) {
        c->SetControllerRole(role);
        flags |= kValueChanged;
      }
      const int32_t mode = session.GetInteger(Column(kControllerEntry, 11, sfx));
      if (mode != c->GetRedundancyMode()) {
        c->SetRedundancyMode(mode);
        flags |= kValueChanged;
      }
      ++rows;
      return true;
    });
  });
}

uint32_t NSEncl::RevalidateLogicalDrives(SnmpSession& session, int storageIndex) {
  return Revalidate(m_vLogicalDrives.size(), [&](uint32_t& flags, size_t& rows) {
    return Walk(session, kLogicalDriveEntry, 3, storageIndex,
                [&](const SnmpValue& reply, const std::string& sfx, int32_t row) {
                  NSLgclDrive* ld = FindByRow(m_vLogicalDrives, row, [](const NSLgclDrive& x) { return x.GetNumber(); });
                  if (ld == nullptr) {
                    flags |= kReloadNeeded;
                    return false;
                  }
                  const int32_t faultTolerance = reply.GetInteger();
                  if (!ld->GetRaidLevelValue().MatchesFaultTolerance(faultTolerance)) {
                    ld->GetRaidLevelValue().SetFromFaultTolerance(faultTolerance);
                    flags |= kValueChanged;
                  }
                  const int32_t status = session.GetInteger(Column(kLogicalDriveEntry, 4, sfx));
                  if (status != ld->GetDriveStatus()) {
                    const bool wasOk = ld->IsStatusOk();
                    ld->SetDriveStatus(status);
                    if (ld->IsStatusOk() != wasOk) flags |= kValueChanged;
                  }
                  const int32_t mib = session.GetInteger(Column(kLogicalDriveEntry, 9, sfx));
                  if (mib != ld->GetReportedSize()) {
                    ld->SetReportedSize(mib);
                    ld->SetSize(MillionsOfBytes(mib));
                    flags |= kValueChanged;
                  }
                  const int32_t stripe = session.GetInteger(Column(kLogicalDriveEntry, 12, sfx));
                  if (stripe != ld->GetStripeFactor()) {
                    ld->SetStripeFactor(stripe);
                    flags |= kValueChanged;
                  }
                  if (IdList(session.GetBytes(Column(kLogicalDriveEntry, 10, sfx))) != ld->GetMemberDriveIndexes() ||
                      IdList(session.GetBytes(Column(kLogicalDriveEntry, 8, sfx))) != ld->GetSpareDriveIndexes()) {
                    flags |= kReloadNeeded;
                    return false;
                  }
                  const int32_t cache = session.GetInteger(Column(kLogicalDriveEntry, 7, sfx));
                  if (cache != ld->GetCacheStatus()) {
                    ld->SetCacheStatus(cache);
                    flags |= kValueChanged;
                  }
                  ++rows;
                  return true;
                });
  });
}

uint32_t NSEncl::RevalidateScsiBuses(SnmpSession& session, int storageIndex) {
  return Revalidate(m_vScsiBuses.size(), [&](uint32_t& flags, size_t& rows) {
    return Walk(session, kScsiBusEntry, 4, storageIndex, [&](const SnmpValue& reply, const std::string& sfx, int32_t row) {
      NSScsiBus* bus = FindByRow(m_vScsiBuses, row, [](const NSScsiBus& x) { return x.GetBusNumber(); });
      if (bus == nullptr) {
        flags |= kReloadNeeded;
        return false;
      }
      reply.GetInteger();  // read for its type only
      const int32_t state = session.GetInteger(Column(kScsiBusEntry, 5, sfx));
      if (state != bus->GetReportedState()) {
        bus->SetReportedState(state);
        flags |= kValueChanged;
      }
      const std::string model = session.GetText(Column(kScsiBusEntry, 9, sfx));
      if (model != bus->GetEnclosureModelString()) {
        bus->LookupEnclosure(model);
        flags |= kValueChanged | kIdentityChanged;
      }
      ++rows;
      return true;
    });
  });
}

uint32_t NSEncl::RevalidatePhysicalDrives(SnmpSession& session, int storageIndex) {
  return Revalidate(m_vPhysicalDrives.size(), [&](uint32_t& flags, size_t& rows) {
    return Walk(session, kPhysicalDriveEntry, 3, storageIndex,
                [&](const SnmpValue& reply, const std::string& sfx, int32_t row) {
                  NSPhyDrive* d = FindByRow(m_vPhysicalDrives, row, [](const NSPhyDrive& x) { return x.GetDriveIndex(); });
                  if (d == nullptr) {
                    flags |= kReloadNeeded;
                    return false;
                  }
                  // Both sides in one form: the last word of the trimmed text, as the model
                  // lookup uses it. The text is stored as reported, like at discovery.
                  std::string reported = reply.GetText();
                  std::string stored = d->GetModelNumber();
                  TrimRight(reported);
                  TrimRight(stored);
                  if (reported.substr(LastWordStart(reported)) != stored.substr(LastWordStart(stored))) {
                    d->LookupModel(reply.GetText());
                    flags |= kValueChanged | kIdentityChanged;
                  }
                  const int32_t mib = session.GetInteger(Column(kPhysicalDriveEntry, 38, sfx));
                  if (mib != d->GetMiBSize()) {
                    d->SetMiBSize(mib);
                    d->SetMBytes(MillionsOfBytes(mib));
                    flags |= kValueChanged | kIdentityChanged;
                  }
                  const int32_t status = session.GetInteger(Column(kPhysicalDriveEntry, 6, sfx));
                  if (status != d->GetDriveStatus()) {
                    const bool wasFailed = d->IsFailed();
                    d->SetDriveStatus(status);
                    if (d->IsFailed() != wasFailed) flags |= kValueChanged;
                  }
                  const int32_t width = session.GetInteger(Column(kPhysicalDriveEntry, 45, sfx));
                  if (width != d->GetBusWidth()) {
                    d->SetBusWidth(width);
                    d->SetCurrentProtocol(d->GetTransferRate(), width);
                    flags |= kValueChanged;
                  }
                  const int32_t rate = session.GetInteger(Column(kPhysicalDriveEntry, 46, sfx));
                  if (rate != d->GetTransferRate()) {
                    d->SetTransferRate(rate);
                    d->SetCurrentProtocol(rate, d->GetBusWidth());
                    flags |= kValueChanged;
                  }
                  ++rows;
                  return true;
                });
  });
}

size_t NSEncl::LastWordStart(const std::string& text) {
  if (text.empty()) return 0;
  long i = static_cast<long>(text.size()) - 1;
  while (i > 0 && text[i] == ' ') --i;
  if (i == 0) return 0;
  while (i >= 0 && text[i] != ' ') --i;
  return static_cast<size_t>(i + 1);
}

// ---------------------------------------------------------------------------------- linking

NSPhyDrive* NSEncl::FindPhysicalDrive(int32_t id) const {
  for (const auto& d : m_vPhysicalDrives)
    if (d->GetDriveIndex() == id) return d.get();
  return nullptr;
}

NSArray* NSEncl::FindArrayOfDrives(const std::vector<int32_t>& ids, const std::vector<int32_t>&) const {
  if (ids.empty()) return nullptr;
  NSPhyDrive* first = FindPhysicalDrive(ids.front());
  if (first == nullptr || !first->IsInArray()) return nullptr;
  return dynamic_cast<NSArray*>(first->GetArray());
}

NSArray* NSEncl::CreateArrayOfDrives(const std::vector<int32_t>& ids, const std::vector<int32_t>&) {
  if (ids.empty()) return nullptr;
  NSPhyDrive* first = FindPhysicalDrive(ids.front());
  if (first == nullptr || first->IsInArray()) return nullptr;
  NSArray* array = AddDriveArray();
  array->AddPhysicalDrive(first);
  for (size_t i = 1; i < ids.size(); ++i)
    if (NSPhyDrive* d = FindPhysicalDrive(ids[i])) array->AddPhysicalDrive(d);
  return array;
}

NSArray* NSEncl::AddDriveArray() {
  m_vDriveArrays.push_back(std::make_unique<NSArray>());
  m_vDriveArrays.back()->SetArrayLetter(static_cast<int>(m_vDriveArrays.size()));
  return m_vDriveArrays.back().get();
}

int NSEncl::CountUnassignedDrives() const {
  return static_cast<int>(std::count_if(m_vPhysicalDrives.begin(), m_vPhysicalDrives.end(), [](const auto& d) {
    return d->GetMembershipState() == ArrayPhysicalDrive::kUnassigned;
  }));
}

bool NSEncl::LinkComponents() {
  for (auto& c : m_vControllers)
    if (c->GetRedundancyMode() >= 2 && c->GetRedundancyMode() <= 4) m_iRedundancyMode = c->GetRedundancyMode();
  for (auto& ld : m_vLogicalDrives) {
    const std::vector<int32_t>& ids = ld->GetMemberDriveIndexes();
    NSArray* array = FindArrayOfDrives(ids, ld->GetSpareDriveIndexes());
    if (array == nullptr) array = CreateArrayOfDrives(ids, ld->GetSpareDriveIndexes());
    if (array == nullptr) continue;
    array->AddLogicalDrive(ld.get());
    ld->SetDriveArray(array);
    ld->SetArrayLetter(array->GetArrayLetter());
    ld->SetDiskCount(array->GetPhysicalDriveCount());
  }
  for (auto& d : m_vPhysicalDrives) {
    for (auto& bus : m_vScsiBuses) {
      if (d->GetBusNumber() == bus->GetBusNumber()) {
        bus->AddDrive(d.get());
        d->SetBus(bus.get());
      }
    }
  }
  AttachDriveDisplayMetrics();
  BuildChildList();
  WriteConfigTree(nullptr);
  CheckValid();
  return true;
}

// ---------------------------------------------------------------------------------- sampling and analysis

void NSEncl::NoteServerInterval(int seconds) { m_iLargestServerInterval = std::max(m_iLargestServerInterval, seconds); }

bool NSEncl::SampleMetrics() {
  if (m_iState != kStateInitialized) return false;
  if (m_bRefreshPending) {
    RefreshConfig();
    m_bRefreshPending = false;
  }
  if (!AreSharesReady()) return false;
  m_sSampleTime = GetTimestampText(m_sSampleTimeIso);
  for (auto& a : m_vDriveArrays) a->SampleMetrics();
  for (auto& b : m_vScsiBuses) b->SampleMetrics();

  m_TotalSample.Reset();
  double queue = 0;
  for (auto& ld : m_vLogicalDrives) {
    const ReadWriteSample& s = ld->GetLogicalSample();
    m_TotalSample.AddReadWrite(s);
    queue += s.GetTransfers() * s.GetMillisecPerTransfer();
  }
  m_TransfersPerSec.AddSample(m_TotalSample.GetTransfers());
  m_MBytesPerSec.AddSample(m_TotalSample.GetMBytes());
  m_MillisecPerTransfer.AddSample(m_TotalSample.GetMillisecPerTransfer());
  m_QueueLength.AddSample(queue / 1000.0);

  for (auto& c : m_vControllers) c->SampleMetrics();
  for (SnmpMetric* m : {&m_ReadsPerSec, &m_WritesPerSec, &m_ReadMBytesPerSec, &m_WriteMBytesPerSec, &m_MillisecPerRead,
                        &m_MillisecPerWrite, &m_DriveQueueLength})
    m->AddSample(0);
  for (auto& d : m_vPhysicalDrives) {
    const int state = d->GetMembershipState();
    if (state == ArrayPhysicalDrive::kUnassigned || state == ArrayPhysicalDrive::kSpare) d->CountSample();
  }
  CountSample();
  m_bSampledSinceAnalysis = true;
  return true;
}

bool NSEncl::AnalyzePerformance() {
  if (!m_bSampledSinceAnalysis) return false;
  int worst = 1;
  bool allValid = true;
  for (auto& b : m_vScsiBuses) {
    b->AnalyzePerformance();
    if (b->GetPerformance() > 1) {
      AttributeBusLoad(b.get());
      worst = std::max(worst, b->GetPerformance());
    }
    if (!b->IsValid()) allValid = false;
  }
  for (auto& a : m_vDriveArrays) {
    a->AnalyzePerformance();
    worst = std::max(worst, a->GetPerformance());
    if (!a->IsValid()) allValid = false;
  }
  for (auto& d : m_vPhysicalDrives) d->AnalyzeMembership();
  for (auto& c : m_vControllers) {
    c->AnalyzePerformance();
    if (c->GetPerformance() > 1) {
      AttributeControllerLoad(c.get());
      worst = std::max(worst, c->GetPerformance());
    }
  }
  for (auto& ld : m_vLogicalDrives) ld->AnalyzePerformance();

  const int invalid = allValid ? 0 : 1;
  if (!HasEnoughSamples())
    SetStatus(0, kMsgNotAnalyzed + invalid);
  else if (worst >= 3)
    SetStatus(3, kMsgVeryHigh + invalid);
  else if (worst == 2)
    SetStatus(2, kMsgHigh + invalid);
  else
    SetStatus(1, kMsgNormal + invalid);
  RollUpStatus();
  StoreIdentity();
  m_bSampledSinceAnalysis = false;
  m_iSampleInterval = m_iLargestServerInterval;
  m_iLargestServerInterval = kLeastServerInterval;
  StorePerfStatus();
  WriteToDatabase();
  return true;
}

double NSEncl::AttributeBusLoad(NSScsiBus* bus) {
  const double mbytes = bus->GetMBytesMetric().GetAverage();
  for (auto& a : m_vDriveArrays) a->AttributeBusLoad(bus->GetBusNumber(), mbytes);
  return MarkChain(ChainLoadOrder(nullptr), bus->GetPerformance(), true);
}

double NSEncl::AttributeControllerLoad(NSCntlr* controller) {
  const double mbytes = controller->GetThroughput().GetAverage();
  for (auto& a : m_vDriveArrays) a->AttributeControllerLoad(mbytes);
  return MarkChain(ChainLoadOrder(nullptr), controller->GetPerformance(), false);
}

NSServerShare* NSEncl::ChainLoadOrder(NSServerShare* first) {
  for (auto& a : m_vDriveArrays) first = a->ChainLoadOrder(first);
  return first;
}

double NSEncl::MarkChain(NSServerShare* first, int status, bool bus) {
  double sum = 0.0;
  for (NSServerShare* s = first; s != nullptr; s = s->GetNextRanked()) {
    if (bus)
      s->SetBusLevel(std::max(s->GetBusLevel(), status));
    else
      s->SetControllerLevel(status);
    sum += s->GetShareValue();
    if (sum >= kAttributedPart) break;
  }
  return sum;
}

// ---------------------------------------------------------------------------------- rows

bool NSEncl::WriteToDatabase() {
  if (!m_bLogStatistics) return true;
  if (m_iDeviceKey == 0) {
    LogDetail(m_sName, "Attempted to write storage with Device Key 0");
    return true;
  }
  if (m_sCfgTimeIso != m_sLastWrittenCfgTime && !WriteConfigRows()) return false;
  return WriteMetricsRows();
}

bool NSEncl::WriteConfigRows() {
  RUXDatabaseInterface db;
  if (!db.OpenConnection()) {
    db.CloseConnection();
    return false;
  }
  // The statements are built before the transaction begins: building them reads the last
  // stored configuration through a connection of its own, which the open transaction
  // would keep waiting.
  StatementList statements;
  try {
    WriteConfig(db, m_iDeviceKey, m_sCfgTimeIso, statements);
  } catch (const CWOLKException&) {
    db.CloseConnection();
    return false;  // the database type cannot be read for a time literal
  }
  if (!db.BeginTransaction()) {
    db.CloseConnection();
    return false;
  }
  bool ok = false;
  try {
    ok = db.ExecuteSQLQuery(statements);
    if (ok) {
      TextLines text, issues;
      WriteConfigText(text);
      ListConfigIssues(issues);
      ok = WriteNodeConfig(GetNodeSeq(), GetNodeKey(), GetNodeName(), text, issues, db) && WriteNodeConfigs(this, db);
    }
  } catch (const CWOLKException&) {
    ok = false;  // the database type cannot be read for a time literal
  }
  if (ok) {
    // Only a configuration whose rows are stored counts as written: after a failed commit
    // the next analysis writes it again, so that its metrics rows have it to refer to.
    ok = db.CommitTransation();
    if (ok) m_sLastWrittenCfgTime = m_sCfgTimeIso;
  } else {
    db.RollBackTransaction();
  }
  const bool closed = db.CloseConnection();
  return ok && closed;
}

bool NSEncl::WriteMetricsRows() {
  StatementList statements;
  try {
    WriteMetrics(statements);
  } catch (const CWOLKException&) {
    return false;
  }
  RUXDatabaseInterface db;
  if (!db.OpenConnection()) return false;
  if (!db.BeginTransaction()) {
    db.CloseConnection();
    return false;
  }
  bool ok = db.ExecuteSQLQuery(statements);
  if (ok)
    ok = db.CommitTransation();
  else
    db.RollBackTransaction();
  const bool closed = db.CloseConnection();
  return ok && closed;
}

bool NSEncl::WriteConfig(RUXDatabaseInterface&, int32_t deviceKey, const std::string& cfgTime,
                         StatementList& statements) {
  std::string changesTime = cfgTime;
  std::string tree;
  const int changes = ReadLastConfig(tree, changesTime);
  TextLines analysis;
  WriteStaticAnalysis(analysis);
  statements.push_back(
      "INSERT INTO NS_Enclosure_Cfg (TAV_Device_Key, Cfg_Time, Schema_Version, Enclosure_Name, Product_Name, "
      "Enclosure_Serial, Changes_Detected, Changes_Detected_Time, Static_Analysis, Cfg_Tree) VALUES (" +
      IntToText(deviceKey) + ", " + NsTimestampValue(cfgTime) + ", 3.1, " + SqlText(m_sName) + ", " +
      SqlText(m_sModelName) + ", " + SqlText(m_sSerialNumber) + ", " + IntToText(changes) + ", " +
      IsoTimestampLiteralPrefix(changesTime) + "', " + SqlText(CfgItemList(analysis)) + ", " + SqlText(tree) + ")");
  for (auto& c : m_vControllers) c->AppendConfigRows(deviceKey, cfgTime, statements);
  for (auto& a : m_vDriveArrays) a->AppendConfigRows(deviceKey, cfgTime, statements);
  for (auto& b : m_vScsiBuses) b->WriteConfigRow(deviceKey, cfgTime, statements);
  return true;
}

int NSEncl::ReadLastConfig(std::string& treeText, std::string& changesTime) {
  if (!ReadTreeFile(treeText)) return 0;
  std::string changesColumn;
  try {
    changesColumn = SqlDateToChar("nvarchar(20)", "Changes_Detected_Time", "120");
  } catch (const CWOLKException&) {
    return 0;  // the database type cannot be read
  }
  RUXDatabaseInterface db;
  if (!db.OpenConnection()) return 0;
  if (!db.BeginTransaction()) {
    db.CloseConnection();
    return 0;
  }
  const std::string key = IntToText(m_iDeviceKey);
  AdoRecordSet rs = db.ExeGetRecordSet(
      "SELECT Enclosure_Name, Product_Name, Enclosure_Serial, Cfg_Tree, " + changesColumn +
      " AS Changes_Detected_Time FROM NS_Enclosure_Cfg WHERE Cfg_Time = (SELECT MAX(Cfg_Time) FROM NS_Enclosure_Cfg "
      "WHERE TAV_Device_Key = " +
      key + ") AND  (Schema_Version = '3' or Schema_Version = '3.1')   AND TAV_Device_Key = " + key);
  if (rs.GetRecordCount() < 1) {
    rs.Close();
    db.RollBackTransaction();
    db.CloseConnection();
    return 0;
  }
  int changes = 0;
  if (rs.GetFieldValue("Enclosure_Name") != m_sName) changes = 2;
  if (rs.GetRawFieldValue("Cfg_Tree") != treeText) changes |= 1;
  if (changes == 0) changesTime = rs.GetFieldValue("Changes_Detected_Time");
  rs.Close();
  db.CommitTransation();
  db.CloseConnection();
  return changes;
}

bool NSEncl::ReadTreeFile(std::string& text) {
  return ReadTreeFileText(ConfigTreeFilePath(m_sName, m_sSerialNumber), text);
}

bool NSEncl::WriteMetrics(StatementList& statements) {
  std::string treeStatus, changedFrom;
  const bool worse = BuildTreeStatus(treeStatus, changedFrom);
  statements.push_back(
      "INSERT INTO NS_Enclosure_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time, Node_Seq, Analyzed_Samples, "
      "Performance, Subtree_Status, Message, Action, Transfers_Per_Sec, MBytes_Per_Sec, Millisec_Per_Transfer, "
      "Queue_Length, Tree_Status, Changed_From_Status) VALUES (" +
      IntToText(m_iDeviceKey) + ", " + NsTimestampValue(m_sSampleTimeIso) + ", " + NsTimestampValue(m_sCfgTimeIso) +
      ", " + IntToText(GetNodeSeq()) + ", " + IntToText(GetAnalyzedSamples()) + ", " + IntToText(GetPerformance()) +
      ", " + IntToText(GetSubtreeStatus()) + ", " + IntToText(GetMessageId()) + ", " + IntToText(GetActionId()) +
      ", " + FormatNumber(m_TransfersPerSec.GetCurrent()) + ", " + FormatNumber(m_MBytesPerSec.GetCurrent()) + ", " +
      FormatNumber(m_MillisecPerTransfer.GetCurrent()) + ", " + FormatNumber(m_QueueLength.GetCurrent()) + ", " +
      SqlText(treeStatus) + ", " + (worse ? SqlText(changedFrom) : std::string("NULL")) + ")");
  for (auto& c : m_vControllers) c->AppendMetricsRows(m_iDeviceKey, m_sCfgTimeIso, m_sSampleTimeIso, statements);
  for (auto& a : m_vDriveArrays) a->AppendMetricsRows(m_iDeviceKey, m_sCfgTimeIso, m_sSampleTimeIso, statements);
  for (auto& b : m_vScsiBuses) b->WriteMetricsRow(m_iDeviceKey, m_sCfgTimeIso, m_sSampleTimeIso, statements);
  return true;
}

bool NSEncl::WriteNodeConfigs(GenericObject* node, RUXDatabaseInterface& db) {
  for (int i = 0; i < node->GetChildCount(); ++i) {
    GenericObject* child = node->GetChild(i);
    TextLines text, issues;
    if (auto* component = dynamic_cast<HardwareComponent*>(child)) {
      component->WriteConfigText(text);
      component->ListConfigIssues(issues);
    }
    if (!WriteNodeConfig(child->GetNodeSeq(), child->GetNodeKey(), child->GetNodeName(), text, issues, db))
      return false;
    if (!WriteNodeConfigs(child, db)) return false;
  }
  return true;
}

bool NSEncl::WriteNodeConfig(int nodeSeq, const std::string& nodeKey, const std::string& nodeName,
                             const TextLines& lines, const TextLines& issues, RUXDatabaseInterface& db) {
  std::string columns = "TAV_Device_Key, Cfg_Time, Node_Seq, Node_Id, Node_Name, Cfg_Text";
  std::string values = IntToText(m_iDeviceKey) + ", " + NsTimestampValue(m_sCfgTimeIso) + ", " + IntToText(nodeSeq) +
                       ", " + SqlText(nodeKey) + ", " + SqlText(nodeName) + ", " + SqlText(CfgItemList(lines));
  if (!issues.empty()) {
    columns += ", Cfg_Issues";
    values += ", " + SqlText(CfgItemList(issues));
  }
  return db.ExecuteQuery("INSERT INTO Node_Cfg (" + columns + ") VALUES (" + values + ")");
}
