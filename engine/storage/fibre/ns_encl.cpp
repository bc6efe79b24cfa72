// The enclosure's life (discovery under the registry, revalidation, retries), its
// storage-list row and identity, and the servers and shares that see it.
#include "engine/storage/fibre/ns_encl.h"

#include <algorithm>

#include "engine/storage/fibre/ns_array.h"
#include "engine/storage/fibre/ns_cntlr.h"
#include "engine/storage/fibre/ns_encl_key.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_phy_drive.h"
#include "engine/storage/fibre/ns_scsi_bus.h"
#include "engine/storage/fibre/ns_server_share.h"
#include "foundation/cwolk_exception.h"
#include "foundation/device_key_allocation.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/snmp_session.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

// Column numbers within the agent's storage entry; a full object name is the entry, the column, a
// dot and the enclosure's index.
constexpr int kSerialColumn = 3;
constexpr int kNameColumn = 4;
constexpr int kModelColumn = 19;

// Shared by the enclosures of the process and never lowered, so a reader that remembers the last
// count can tell that a registered serial has changed since.
std::atomic<uint64_t> g_registeredSerialChanges{0};

}  // namespace

using ns_encl::kKeyPrefix;

NSEncl::NSEncl() : HardwareComponent("FIBREARRAY") {
  SetNodeKey(kKeyPrefix);
  SetParentKey("");
  SetDepth(0);
  SetStatus(0, kMsgNotAnalyzed);
}

// Delegates to the default constructor for the status and keys; name and model stay open until
// ReadIdentity has run.
NSEncl::NSEncl(const std::string& serial) : NSEncl() { m_sSerialNumber = serial; }

NSEncl::~NSEncl() {
  NSEncl::Reset();
  // The list holds plain pointers to shares that the enclosure does not delete, so those still
  // listed must drop their pointer to it before it goes.
  for (NSServerShare* share : m_vServerShares) share->SetEnclosure(nullptr);
}

// ---------------------------------------------------------------------------------- life

bool NSEncl::NeedsInitialize() {
  if (m_iState == kStateNew) return true;
  // Asking also changes the state: once the retry time has come, a waiting enclosure becomes new,
  // and later calls answer true without looking at the clock.
  if (m_iState == kStateWaiting && GetTimeNow() >= m_tRetryTime) {
    m_iState = kStateNew;
    return true;
  }
  return false;
}

// Drops what was discovered at once and allows the next attempt after kRetrySeconds. The lists of
// server names and shares survive the Reset, so the servers need not attach again.
void NSEncl::ScheduleRetry() {
  Reset();
  m_iState = kStateWaiting;
  m_tRetryTime = GetTimeNow() + kRetrySeconds;
}

uint64_t NSEncl::RegisteredSerialChanges() { return g_registeredSerialChanges.load(std::memory_order_acquire); }

std::string NSEncl::GetSerial() const {
  // The caller gets a copy made under the guard, because ReadIdentity may be replacing the string
  // at that moment.
  std::lock_guard<std::mutex> guard(m_serialGuard);
  return m_sSerialNumber;
}

bool NSEncl::ReadIdentity(SnmpSession& session, const std::string& index) {
  try {
    // The column is appended straight to the entry, so for index 2 the serial is read at
    // kStorageEntry followed by 3.2.
    std::string serial = session.GetText(kStorageEntry + IntToText(kSerialColumn) + "." + index);
    {
      std::lock_guard<std::mutex> guard(m_serialGuard);
      // Counted under the same guard as the serial is written: whoever reads the new
      // serial also reads the count that makes the registry's index be built again, and a
      // registry that read the new count reads the new serial.
      if (serial != m_sSerialNumber && m_bRegistered.load(std::memory_order_acquire))
        g_registeredSerialChanges.fetch_add(1, std::memory_order_acq_rel);
      m_sSerialNumber = std::move(serial);
    }
    m_sName = session.GetText(kStorageEntry + IntToText(kNameColumn) + "." + index);
    m_iModelId = session.GetInteger(kStorageEntry + IntToText(kModelColumn) + "." + index);
  } catch (const CWOLKException&) {
    return false;
  }
  LookupModel(m_iModelId);
  return true;
}

bool NSEncl::Initialize(SnmpSession& session, int storageIndex) {
  // The identity comes first, since the storage-list row is found by the serial, and a new row is
  // filled with the name and model read here. A failure returns without scheduling a wait.
  if (!ReadIdentity(session, IntToText(storageIndex))) return false;
  ReadStorageListRow();
  // Drives made for servers that attached while the enclosure waited would otherwise stand
  // beside the discovered drives of the same index; their shares link again by index.
  ClearChildLists();
  // The chain stops at the first step that fails. LinkComponents stands last because it joins what
  // the four discoveries have created.
  const bool discovered = DiscoverControllers(session, storageIndex) && DiscoverScsiBuses(session, storageIndex) &&
                          DiscoverPhysicalDrives(session, storageIndex) &&
                          DiscoverLogicalDrives(session, storageIndex) && LinkComponents();
  if (!discovered) {
    // The Reset inside also throws away the components found before the failing step, so no
    // half-discovered enclosure stays behind.
    ScheduleRetry();
    return false;
  }
  InitializeMetrics();
  NewConfigTime();
  // If the analysis could not be stored, the enclosure still counts as initialized and the flag
  // remembers the work left over.
  m_bStaticAnalysisPending = !StoreStaticAnalysis();
  m_iState = kStateInitialized;
  return true;
}

void NSEncl::ReadStorageListRow() {
  ForgetStoredListValues();  // the row may be a new one
  const std::string query =
      "SELECT TAV_Device_Key, Analysis_Samples, Log_Statistics FROM TAV_Licensed_Storage WHERE Serial_Number = " +
      SqlText(m_sSerialNumber);
  // The first pass looks for the row and, if there is none, inserts it; the second reads the new
  // row back, so key, sample count and logging are taken from the table in both cases. If the
  // second pass finds nothing either, the attempt check ends the search.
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
    // A key of 0 stands for having no usable row, and it also replaces a key kept from an earlier
    // read.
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
    // The five placeholders take the new device key and then the four listed values. Logging and
    // status start at 0. The key handed back is not used, because the caller reads the whole row
    // again.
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

// Returns true when the enclosure has been reset and must be discovered anew, and false when it
// carries on, with its configuration refreshed if only values or identities changed.
bool NSEncl::InValidateConfig(SnmpSession& session, int storageIndex) {
  uint32_t flags = 0;
  try {
    if (session.GetText(kStorageEntry + IntToText(kNameColumn) + "." + IntToText(storageIndex)) != m_sName) {
      LogDetail(session.GetAgent(), "NSEncl::DetectCfgChanges - Name Changed");
      flags |= kReloadNeeded;
    }
  } catch (const CWOLKException&) {
    // A name that cannot be read is treated like a changed one, because the components can no
    // longer be matched with certainty.
    LogDetail(session.GetAgent(), "NSEncl::InValidateConfig SNMPGet failed");
    flags |= kReloadNeeded;
  }
  // Once a reload is needed the remaining checks are skipped, as the reset would discard their
  // results anyway. Otherwise the flags of the four checks are collected and decide on one common
  // refresh.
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
  // The kept issue flags are dropped before CheckValid runs, so that the next question works them
  // out from the new validity and not from the old one.
  ClearConfigIssueFlags();
  for (auto& c : m_vControllers) c->ClearConfigIssueFlags();
  for (auto& a : m_vDriveArrays) a->ClearConfigIssueFlags();
  for (auto& l : m_vLogicalDrives) l->ClearConfigIssueFlags();
  for (NSServerShare* s : m_vServerShares) s->ClearConfigIssueFlags();
  for (auto& b : m_vScsiBuses) b->ClearConfigIssueFlags();
  for (auto& d : m_vPhysicalDrives) d->ClearConfigIssueFlags();
  CheckValid();
  // Marks the refreshed configuration with its own time, so that it can be told from the one
  // before.
  NewConfigTime();
}

bool NSEncl::RefreshIfHeld() {
  if (!m_bRefreshHeld) return false;
  // Dropped before the refresh, so that a held refresh is carried out once however often this is
  // asked.
  m_bRefreshHeld = false;
  RefreshConfig();
  return true;
}

// One call supplies both forms of the time, so the display text and the ISO text name the same
// moment.
void NSEncl::NewConfigTime() { m_sCfgTime = GetTimestampText(m_sCfgTimeIso); }

std::vector<SnmpMetric*> NSEncl::Series() {
  // The pointers lead to members of this object and must not be kept beyond its life.
  return {&m_MBytesPerSec,     &m_TransfersPerSec,   &m_MillisecPerTransfer, &m_QueueLength,
          &m_ReadsPerSec,      &m_WritesPerSec,      &m_ReadMBytesPerSec,    &m_WriteMBytesPerSec,
          &m_MillisecPerRead,  &m_MillisecPerWrite,  &m_DriveQueueLength};
}

void NSEncl::ResetSeries() {
  for (SnmpMetric* m : Series()) m->Reset();
}

// ---------------------------------------------------------------------------------- reset

void NSEncl::ClearChildLists() {
  // The tree's child pointers go before the components they point to. The arrays go before the
  // logical and physical drives, which they refer to but do not own.
  ClearChildren();
  m_vControllers.clear();
  m_vDriveArrays.clear();
  m_vLogicalDrives.clear();
  m_vScsiBuses.clear();
  m_vPhysicalDrives.clear();
}

// Empties the enclosure but leaves m_iState alone; the caller decides whether it now waits or
// counts as new. Serial, name and device key are not cleared here either.
void NSEncl::Reset() {
  HardwareComponent::Reset();
  ForgetStoredListValues();
  ClearChildLists();
  ResetSeries();
  SetStatus(0, kMsgNotAnalyzed);
  NewConfigTime();
  m_sSampleTime.clear();
  m_sSampleTimeIso.clear();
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
      // Trailing blanks are cut, so that padded database text neither shows in names nor is
      // written back to the storage list.
      m_sModelName = TrimRight(model);
      m_sShortModelName = TrimRight(shortModel);
      db.CloseConnectionAndSet(rs);
      return;
    }
    if (count < 0) db.CloseConnectionAndSet(rs);
  } catch (const CWOLKException&) {
    // settings unreadable: unidentified, as for a model without its row
  }
  // Without exactly one row the full name alone is replaced; the id just set and the earlier short
  // name stay.
  m_sModelName = kUnidentifiedText;
}

// Leaves a gap at 2 in the stored scale: levels 0 and 1 are published unchanged, while 2 becomes 3
// and 3 becomes 4.
int NSEncl::PublishedStatus() {
  const int status = GetPerformance();
  return status >= 2 ? status + 1 : status;
}

// Each analysis offers both; a value already stored is not written again (what other
// writers of the row change, the list maintenance and the engine's start, are the row's own
// keys and the status reset before any enclosure exists).
bool NSEncl::StoreIdentity() {
  if (m_bIdentityStored && m_sStoredName == m_sName && m_sStoredModelName == m_sModelName) return true;
  RUXDatabaseInterface db;
  db.SetFailuresLogged(m_identityRetries.LogsNextFailure());
  bool stored = false;
  if (db.OpenConnection()) {
    stored = db.ExecuteQuery("UPDATE TAV_Licensed_Storage SET Name = " + SqlText(m_sName) +
                             ", Model_Name = " + SqlText(m_sModelName) +
                             " WHERE Serial_Number = " + SqlText(m_sSerialNumber));
    // The stored copies are updated after a successful write only, so a failed one is tried again
    // at the next analysis.
    if (stored) {
      m_bIdentityStored = true;
      m_sStoredName = m_sName;
      m_sStoredModelName = m_sModelName;
    }
    db.CloseConnection();
  }
  // The retry helper hears of successes as well as failures, since it decides whether the next
  // failure is logged.
  m_identityRetries.Attempted(stored, m_sName, "TAV_Licensed_Storage name and model stored");
  return true;
}

bool NSEncl::StorePerfStatus() {
  const int status = PublishedStatus();
  // After ForgetStoredListValues the remembered status is -1, which no published level equals, so
  // the next call writes in any case.
  if (m_iStoredStatus == status) return true;
  RUXDatabaseInterface db;
  db.SetFailuresLogged(m_statusRetries.LogsNextFailure());
  bool stored = false;
  if (db.OpenConnection()) {
    stored = db.ExecuteQuery("UPDATE TAV_Licensed_Storage SET Perf_Status = " + IntToText(status) +
                             " WHERE Serial_Number = " + SqlText(m_sSerialNumber));
    if (stored) m_iStoredStatus = status;
    db.CloseConnection();
  }
  m_statusRetries.Attempted(stored, m_sName, "TAV_Licensed_Storage Perf_Status stored");
  return true;
}

// Needed whenever the row may have been replaced; otherwise the comparisons would skip writing
// values that the new row does not hold.
void NSEncl::ForgetStoredListValues() {
  m_bIdentityStored = false;
  m_iStoredStatus = -1;
}

// There is a sample time to link to only while statistics are logged and at least one sample has
// been analysed; otherwise the text is emptied and the result is false.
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
  // A server is listed once, in the order of its first arrival.
  if (std::find(m_vServerNames.begin(), m_vServerNames.end(), serverName) == m_vServerNames.end())
    m_vServerNames.push_back(serverName);
}

void NSEncl::AddServerName(const std::string& serverName) {
  AddSeeingServer(serverName);
  // Runs even if the name was already listed; AddSeeingServer is the way to add a name without
  // this refresh.
  RefreshConfig();
}

void NSEncl::RemoveServerName(const std::string& serverName) {
  auto it = std::find(m_vServerNames.begin(), m_vServerNames.end(), serverName);
  if (it != m_vServerNames.end()) m_vServerNames.erase(it);
  // While other servers remain, the enclosure goes on unchanged. When the list is empty it is
  // reset and made new, so NeedsInitialize asks for discovery at once, without the retry wait.
  if (!m_vServerNames.empty()) return;
  Reset();
  m_iState = kStateNew;
}

// Drive and share are both made on demand, so a server can attach before the enclosure has been
// discovered.
NSServerShare* NSEncl::GetServerShare(const std::string& serverSerial, int32_t logicalDriveIndex) {
  NSLgclDrive* drive = FindOrCreateLogicalDrive(logicalDriveIndex);
  return drive == nullptr ? nullptr : drive->FindOrCreateShare(serverSerial);
}

NSLgclDrive* NSEncl::FindOrCreateLogicalDrive(int32_t index) {
  if (NSLgclDrive* drive = FindLogicalDrive(index)) return drive;
  auto drive = std::make_unique<NSLgclDrive>();
  // The number has to be set before the drive is handed over, because FindLogicalDrive searches by
  // it; without it the next request for this index would create a second drive.
  drive->SetNumber(index);
  drive->SetEnclosure(this);
  return AddLogicalDrive(std::move(drive));
}

bool NSEncl::AddServerShare(NSServerShare* share) {
  if (std::find(m_vServerShares.begin(), m_vServerShares.end(), share) != m_vServerShares.end()) return false;
  m_vServerShares.push_back(share);
  // The change is only noted here, so that several shares can come or go before one refresh. A
  // share already listed returns false and leaves the flag alone.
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
  // One share without a pending sample or without its logical drive holds back the whole
  // enclosure, since its totals would lack that server's part. With no shares the answer is true.
  for (NSServerShare* s : m_vServerShares)
    if (!s->HasPendingSample() || s->GetLogicalDrive() == nullptr) return false;
  return true;
}

// ---------------------------------------------------------------------------------- children

NSLgclDrive* NSEncl::AddLogicalDrive(std::unique_ptr<NSLgclDrive> drive) {
  if (drive == nullptr) return nullptr;
  // The enclosure takes ownership. The returned pointer stays good while the list grows, because
  // the list moves the owning pointers and not the drives.
  m_vLogicalDrives.push_back(std::move(drive));
  return m_vLogicalDrives.back().get();
}

NSLgclDrive* NSEncl::FindLogicalDrive(int32_t index) const {
  for (const auto& drive : m_vLogicalDrives)
    if (drive->GetNumber() == index) return drive.get();
  return nullptr;
}

// Deletes the drives themselves, so pointers obtained from FindLogicalDrive or AddLogicalDrive
// must not be used afterwards.
void NSEncl::DestroyLogicalDrives() { m_vLogicalDrives.clear(); }
