/*
 * Builds the SCSI controllers, buses and disks of a server from two walks of the agent's tables,
 * then links them and turns them into INSERT statements. LoadConfig does the walks and
 * LinkComponents, which hands each matching bus and disk to its controller; MapOsDisks then makes
 * disks valid for sampling. m_cntlrs, m_buses and m_disks are plain views in discovery order,
 * while m_ownBuses and m_ownDisks own only what no controller has adopted. Sampling and rating go
 * through the controllers and refuse to run while a reload is needed. The write methods append
 * statements to the caller's list and execute nothing.
 */
#include "engine/storage/array/scsi_subsystem.h"

#include <algorithm>

#include "engine/components/pci_subsystem.h"
#include "engine/framework/agent_version_info.h"
#include "engine/storage/os_physical_disk.h"
#include "engine/storage/os_physical_disk_system.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/snmp_session.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

namespace {

// Each prefix ends in a dot, so Column can append the column number directly; the row's suffix
// then follows to name a single value.
const char* const kControllerColumn = ".1.3.6.1.4.1.32473.5.2.2.1.1.";
const char* const kTargetColumn = ".1.3.6.1.4.1.32473.5.2.5.1.1.";
const char* const kDriveColumn = ".1.3.6.1.4.1.32473.5.2.4.1.1.";
// The two values of target column 4 that WalkDisks acts on; rows with another value are skipped.
constexpr int32_t kTargetDisk = 2;
constexpr int32_t kTargetEnclosure = 5;

std::string Column(const char* table, int column) { return table + std::to_string(column); }

// The last `count` components of a reply's name, as numbers.
std::vector<int32_t> IndexComponents(const SnmpValue& reply, uint32_t count) {
  const SnmpOid oid = reply.GetNameOid();
  std::vector<int32_t> index;
  // A name of 16 components with a count of 3 yields components 13, 14 and 15. The length is
  // tested first because the unsigned subtraction would wrap for a shorter name, which instead
  // gives all the components it has, fewer than asked for.
  for (uint32_t i = oid.GetLength() >= count ? oid.GetLength() - count : 0; i < oid.GetLength(); ++i)
    index.push_back(static_cast<int32_t>(oid.GetComponent(i)));
  return index;
}

// What the agent's OS-disk text of a disk gives as the name it is mapped by.
std::string OsDiskNameOf(const std::string& text, AgentVersionInfo* agentInfo) {
  // On Windows "Disk 0" gives "0"; on Linux "/dev/sda" gives "sda". The result has to equal an
  // operating-system disk's match key for MapOsDisks to find it.
  if (agentInfo != nullptr && agentInfo->IsWindows()) {
    // Shorter than the prefix and its blank: an empty name (never a read past the end).
    if (text.rfind("Disk", 0) == 0) return text.size() > 5 ? text.substr(5) : std::string();
  } else if (agentInfo != nullptr && agentInfo->GetOsType() == AgentVersionInfo::kOsLinux) {
    if (text.rfind("/dev/", 0) == 0) return text.substr(5);
  }
  // Reached for an unknown system, a missing agent info or a text without the expected prefix. The
  // marker is not empty, so MapOsDisks still compares it with the match keys.
  return ScsiDisk::kUnassignedName;
}

std::string Time(const std::string& time) { return TimestampLiteralPrefix(time) + "'"; }

// The row statement of one table: the column list and the values, in the layout the
// product's tables have always been written with.
std::string Insert(const std::string& table, const std::string& columns, const std::vector<std::string>& values) {
  // Values are joined as they come, without quoting: text has to pass through SqlText and times
  // through Time beforehand. Their order and number must match the column list, as nothing here
  // checks it.
  std::string sql = "INSERT INTO " + table + "( \t\t\t\t\t\t" + columns + ") \t\t\t\t\tValues(";
  for (size_t i = 0; i < values.size(); ++i) sql += (i ? "," : "") + values[i];
  return sql + ")";
}

const char* const kBreak = " \t\t\t\t\t\t";

// Ends in a comma and blanks, so the caller must append at least one column. The ids stand between
// Sample_Time and Cfg_Time, and MetricsValues has to produce the same order.
std::string MetricsColumns(const std::string& ids) {
  return "TAV_Device_Key, Sample_Time, " + ids + ", Cfg_Time, Node_Seq," + kBreak +
         "Analyzed_Samples, Performance, Subtree_Status, Message, Action," + kBreak;
}

std::vector<std::string> MetricsValues(HardwareComponent& c, const std::string& key, const std::string& sampleTime,
                                       const std::vector<std::string>& ids, const std::string& cfgTime) {
  std::vector<std::string> v{SqlText(key), Time(sampleTime)};
  v.insert(v.end(), ids.begin(), ids.end());
  // These six follow the columns from Node_Seq to Action one for one; changing the order here
  // means changing MetricsColumns too.
  for (int n : {c.GetNodeSeq(), c.GetAnalyzedSamples(), c.GetPerformance(), c.GetSubtreeStatus(), c.GetMessageId(),
                c.GetActionId()})
    v.push_back(std::to_string(n));
  // Cfg_Time goes in after the ids, ahead of the six numbers already added. With two ids the
  // vector holds key, sample time and ids at 0 to 3, so it is inserted at 4 and Node_Seq moves to
  // 5, as in MetricsColumns.
  v.insert(v.begin() + 2 + static_cast<long>(ids.size()), Time(cfgTime));
  return v;
}

}  // namespace

ScsiSubsystem::ScsiSubsystem() : StorageFamily("Scsi sub System") {}

ScsiSubsystem::~ScsiSubsystem() { ScsiSubsystem::Reset(); }

void ScsiSubsystem::Reset() {
  // The plain views are emptied before the base class deletes the controllers, so they never hold
  // pointers to deleted elements. The own lists then free what no controller had adopted.
  m_buses.clear();
  m_disks.clear();
  m_cntlrs.clear();
  StorageFamily::Reset();  // deletes the controllers with their buses and disks
  m_ownDisks.clear();
  m_ownBuses.clear();
  ClearChildren();
}

// True only after a complete fresh load: both "nothing to reload" and a failed walk give false.
bool ScsiSubsystem::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  Subsystem::LoadConfig(session, agentInfo);
  if (!IsReloadNeeded()) return false;
  Reset();
  // Repeated after Reset, so that what the base class takes from the session and agent holds for
  // the new load.
  Subsystem::LoadConfig(session, agentInfo);
  // The disks are not walked once the controllers have failed. kNoGroup is no failure: a server
  // without these tables loads as an empty subsystem. A failed walk drops everything read so far
  // and returns before SetReloadNeeded(false).
  if (WalkControllers(session, agentInfo) == WalkResult::kFailed || WalkDisks(session, agentInfo) == WalkResult::kFailed) {
    Reset();
    return false;
  }
  LinkComponents();
  SetReloadNeeded(false);
  return true;
}

ScsiSubsystem::WalkResult ScsiSubsystem::WalkControllers(SnmpSession& session, AgentVersionInfo* agentInfo) {
  const std::string first = Column(kControllerColumn, 1);
  SnmpTableWalk walk(session, first);
  int rows = 0;
  try {
    for (SnmpValue row; walk.Next(row); ++rows) {
      const std::string suffix = SnmpTableWalk::RowSuffix(row, first);
      auto cntlr = std::make_unique<ScsiCntlr>();
      cntlr->SetAgentInfo(agentInfo);
      // The controller index is the last component but one: a name ending in .4.0 gives 4.
      cntlr->SetControllerIndex(IndexComponents(row, 2)[0]);
      cntlr->SetModelId(session.GetInteger(Column(kControllerColumn, 3) + suffix));
      cntlr->SetPciSlot(session.GetInteger(Column(kControllerColumn, 6) + suffix));
      if (HasControllerInSlot(cntlr->GetPciSlot())) continue;  // one controller per slot: the first row wins
      cntlr->SetConditionOid(Column(kControllerColumn, 7) + suffix);
      // This first reading is the baseline that ScsiCntlr::InValidateConfig compares with later
      // ones.
      cntlr->SetLastCondition(session.GetInteger(cntlr->GetConditionOid()));
      cntlr->SetHostWindows(agentInfo != nullptr && agentInfo->IsWindows());
      m_cntlrs.push_back(cntlr.get());
      AddController(std::move(cntlr));
    }
  } catch (const CWOLKException&) {
    return WalkResult::kFailed;
  }
  // A clean end, or a last reply of a type other than SnmpNone, counts as a complete walk, even
  // with no rows. Failing that, zero rows mean that the agent lacks the table, while a stop after,
  // say, 3 rows is a failure, so that LoadConfig does not keep half a table.
  return walk.EndedCleanly() || walk.LastReply().GetType() != SnmpNone ? WalkResult::kRows
         : rows == 0                                                  ? WalkResult::kNoGroup
                                                                      : WalkResult::kFailed;
}

ScsiSubsystem::WalkResult ScsiSubsystem::WalkDisks(SnmpSession& session, AgentVersionInfo* agentInfo) {
  m_buses.clear();
  m_disks.clear();
  const std::string first = Column(kTargetColumn, 4);
  SnmpTableWalk walk(session, first);
  int rows = 0;
  try {
    for (SnmpValue row; walk.Next(row); ++rows) {
      const std::string suffix = SnmpTableWalk::RowSuffix(row, first);
      // Of the three components the first is the controller index and the second the bus number;
      // the third is not used, as the SCSI id is read from its own column.
      const std::vector<int32_t> index = IndexComponents(row, 3);
      const int32_t type = row.GetInteger();
      if (type == kTargetDisk) {
        auto disk = std::make_unique<ScsiDisk>();
        disk->SetAgentInfo(agentInfo);
        disk->SetControllerIndex(index[0]);
        disk->SetBusNumber(index[1]);
        disk->SetScsiId(session.GetInteger(Column(kTargetColumn, 3) + suffix));
        const int32_t rate = session.GetInteger(Column(kTargetColumn, 18) + suffix);
        const int32_t width = session.GetInteger(Column(kTargetColumn, 16) + suffix);
        disk->SetTransferRate(rate);
        disk->SetBusWidth(width);
        disk->SetCurrentProtocol(rate, width);
        // The target row's suffix also names the disk's row in the drive table, so both tables are
        // read with the same one.
        disk->SetDriveIndex(session.GetInteger(Column(kDriveColumn, 3) + suffix));
        const int32_t mib = session.GetInteger(Column(kDriveColumn, 7) + suffix);
        disk->SetMiBSize(mib);
        // Converts units of 1,048,576 bytes to units of 1,000,000 and cuts off the fraction: 1000
        // becomes 1048.
        disk->SetMBytes(static_cast<int32_t>(mib * 1.048576));
        disk->SetStatusOid(Column(kDriveColumn, 9) + suffix);
        disk->SetDriveStatus(session.GetInteger(disk->GetStatusOid()));
        disk->SetOsDiskName(OsDiskNameOf(session.GetText(Column(kDriveColumn, 37) + suffix), agentInfo));
        disk->LookupModel(session.GetText(Column(kTargetColumn, 5) + suffix));
        // The view takes the pointer before the move, which leaves the local unique_ptr null.
        m_disks.push_back(disk.get());
        m_ownDisks.push_back(std::move(disk));
      } else if (type == kTargetEnclosure) {
        auto bus = std::make_unique<ScsiBus>();
        bus->SetAgentInfo(agentInfo);
        bus->SetControllerIndex(index[0]);
        bus->SetBusNumber(index[1]);
        bus->LookupEnclosure(session.GetText(Column(kTargetColumn, 5) + suffix));
        m_buses.push_back(bus.get());
        m_ownBuses.push_back(std::move(bus));
      }
    }
  } catch (const CWOLKException&) {
    return WalkResult::kFailed;
  }
  return walk.EndedCleanly() || walk.LastReply().GetType() != SnmpNone ? WalkResult::kRows
         : rows == 0                                                  ? WalkResult::kNoGroup
                                                                      : WalkResult::kFailed;
}

void ScsiSubsystem::LinkComponents() {
  for (ScsiCntlr* c : m_cntlrs) {
    // The order matters: listed buses are adopted first, gaps are filled next, and only then do
    // disks arrive, each needing a bus of its number to join. The tree comes last, when the buses
    // are complete. When two controllers share an index, the earlier one gets the elements.
    c->AttachBuses(m_buses);
    c->CreateMissingBuses(m_buses, m_disks);
    c->AttachDisks(m_disks);
    c->BuildTree();
  }
  // What a controller adopted is its own now.
  for (auto& bus : m_ownBuses)
    if (bus->GetController() != nullptr) (void)bus.release();
  for (auto& disk : m_ownDisks)
    if (disk->GetController() != nullptr) (void)disk.release();
  // Drops the entries emptied by the releases above. An element no controller matched stays owned
  // here and stays in m_buses or m_disks, so its rows are still written.
  std::erase(m_ownBuses, nullptr);
  std::erase(m_ownDisks, nullptr);
}

bool ScsiSubsystem::HasControllerInSlot(int32_t slot) const {
  return std::any_of(m_cntlrs.begin(), m_cntlrs.end(), [slot](ScsiCntlr* c) { return c->GetPciSlot() == slot; });
}

// Expects LinkComponents to have run, since the operating-system disk takes the name of the
// adopting controller. The first equal match key wins; a disk without a match is left as it was.
void ScsiSubsystem::MapOsDisks(OsPhysicalDiskSystem& osDisks, AgentVersionInfo*) {
  for (ScsiDisk* disk : m_disks) {
    // An empty name (a bare "Disk" text) names no disk.
    if (disk->GetOsDiskName().empty()) continue;
    for (int i = 0; i < osDisks.GetDiskCount(); ++i) {
      OsPhysicalDisk* os = osDisks.GetDisk(i);
      if (os->GetMatchKey() != disk->GetOsDiskName()) continue;
      disk->SetOsDisk(os);
      // From here on ScsiDisk::SampleMetrics accepts the disk; until then it returns false without
      // taking a sample.
      disk->SetValid(true);
      os->SetTraced(true);
      if (disk->GetController() != nullptr) os->SetMappedTo(disk->GetController()->GetNodeName());
      break;
    }
  }
}

// Also true when there are no disks at all.
bool ScsiSubsystem::AreAllDisksMapped() const {
  return std::all_of(m_disks.begin(), m_disks.end(), [](ScsiDisk* d) { return d->IsMapped(); });
}

void ScsiSubsystem::LinkControllersToPciDevices(PCISubsystem* pci) {
  if (pci == nullptr) return;
  for (ScsiCntlr* c : m_cntlrs) {
    // A controller in slot 0 has no slot to search by, so the embedded SCSI device is looked up
    // instead.
    PCIDevice* device = c->GetPciSlot() > 0 ? pci->FindDeviceBySlot(c->GetPciSlot()) : pci->FindEmbeddedDevice(PciKindScsi);
    if (device != nullptr) device->SetClaimant(c);
  }
}

// Mirrors WriteMetrics, which adds one row per controller, bus and disk in each sample.
int ScsiSubsystem::GetBytesPerSample() const {
  return static_cast<int>(m_cntlrs.size()) * kBytesPerController + static_cast<int>(m_buses.size()) * kBytesPerBus +
         static_cast<int>(m_disks.size()) * kBytesPerDisk;
}

void ScsiSubsystem::SetAnalysisSamples(int count) {
  Subsystem::SetAnalysisSamples(count);
  for (ScsiCntlr* c : m_cntlrs) c->SetAnalysisSamples(count);
}

bool ScsiSubsystem::SampleMetrics() {
  // While a reload is needed nothing is sampled or counted. Otherwise only the controllers are
  // called, each sampling its own disks and buses, so a disk that no controller adopted gets no
  // sample.
  if (IsReloadNeeded()) return false;
  for (ScsiCntlr* c : m_cntlrs) c->SampleMetrics();
  CountSample();
  return true;
}

bool ScsiSubsystem::AnalyzePerformance() {
  if (IsReloadNeeded()) return false;
  for (ScsiCntlr* c : m_cntlrs) c->AnalyzePerformance();
  return true;
}

// Stops at the first controller that reports a change, leaving the later ones unread. The answer
// is only returned; the reload mark is not set here.
bool ScsiSubsystem::InValidateConfig(SnmpSession& session) {
  return std::any_of(m_cntlrs.begin(), m_cntlrs.end(), [&](ScsiCntlr* c) { return c->InValidateConfig(session); });
}

bool ScsiSubsystem::InitializeMetrics() {
  for (ScsiCntlr* c : m_cntlrs) c->InitializeDisplayMetrics();
  return true;
}

// The rows of one configuration share cfgTime, and WriteMetrics puts a Cfg_Time into its rows too,
// so the caller must pass the same value to both for samples to match their configuration.
bool ScsiSubsystem::WriteConfig(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements) {
  WriteAdapterConfigRows(deviceKey, cfgTime, statements);
  WriteBusConfigRows(deviceKey, cfgTime, statements);
  WriteDriveConfigRows(deviceKey, cfgTime, statements);
  return true;
}

bool ScsiSubsystem::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                                 const std::string& sampleTime, StatementList& statements) {
  WriteAdapterMetricsRows(deviceKey, cfgTime, sampleTime, statements);
  WriteBusMetricsRows(deviceKey, cfgTime, sampleTime, statements);
  WriteDriveMetricsRows(deviceKey, cfgTime, sampleTime, statements);
  return true;
}

void ScsiSubsystem::WriteAdapterConfigRows(const std::string& deviceKey, const std::string& cfgTime,
                                           StatementList& statements) {
  for (ScsiCntlr* c : m_cntlrs)
    statements.push_back(Insert("SCSI_Adapter_Cfg", "TAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, PCI_Slot, Model_Id, Model_Name",
                                {SqlText(deviceKey), Time(cfgTime), std::to_string(c->GetNodeSeq()),
                                 std::to_string(c->GetControllerIndex()), std::to_string(c->GetPciSlot()),
                                 std::to_string(c->GetModelId()), SqlText(c->GetModelName())}));
}

// Model_Id is the enclosure's model string here, hence quoted text, while the adapter row has a
// number in that column.
void ScsiSubsystem::WriteBusConfigRows(const std::string& deviceKey, const std::string& cfgTime,
                                       StatementList& statements) {
  for (ScsiBus* b : m_buses)
    statements.push_back(Insert("SCSI_Bus_Cfg", "TAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, SCSI_Bus, Model_Id, Model_Name",
                                {SqlText(deviceKey), Time(cfgTime), std::to_string(b->GetNodeSeq()),
                                 std::to_string(b->GetControllerIndex()), std::to_string(b->GetBusNumber()),
                                 SqlText(b->GetEnclosureModelString()), SqlText(b->GetEnclosureModelName())}));
}

void ScsiSubsystem::WriteDriveConfigRows(const std::string& deviceKey, const std::string& cfgTime,
                                         StatementList& statements) {
  for (ScsiDisk* d : m_disks)
    statements.push_back(Insert(
        "SCSI_Drive_Cfg",
        "TAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, SCSI_Bus, SCSI_Id, Drive_Id, Model_Id, Drive_MBytes, RPM, Model_Name",
        {SqlText(deviceKey), Time(cfgTime), std::to_string(d->GetNodeSeq()), std::to_string(d->GetControllerIndex()),
         std::to_string(d->GetBusNumber()), std::to_string(d->GetScsiId()), std::to_string(d->GetDriveIndex()),
         SqlText(d->GetModelNumber()), std::to_string(d->GetMiBSize()), std::to_string(d->GetRPM()),
         SqlText(d->GetModelName())}));
}

void ScsiSubsystem::WriteAdapterMetricsRows(const std::string& deviceKey, const std::string& cfgTime,
                                            const std::string& sampleTime, StatementList& statements) {
  for (ScsiCntlr* c : m_cntlrs) {
    std::vector<std::string> v = MetricsValues(*c, deviceKey, sampleTime, {std::to_string(c->GetControllerIndex())}, cfgTime);
    // The metrics are appended in the order of the four columns named below; the two lists must
    // change together.
    for (SnmpMetric* m : {&c->GetTransfersMetric(), &c->GetThroughput(), &c->GetMillisecPerTransferMetric(),
                          &c->GetQueueLengthMetric()})
      v.push_back(FormatNumber(m->GetCurrent()));
    statements.push_back(Insert("SCSI_Adapter_Metrics",
                                MetricsColumns("Cntlr_Id") +
                                    "Transfers_Per_Sec, MBytes_Per_Sec, MilliSec_Per_Transfer, Queue_Length",
                                v));
  }
}

void ScsiSubsystem::WriteBusMetricsRows(const std::string& deviceKey, const std::string& cfgTime,
                                        const std::string& sampleTime, StatementList& statements) {
  for (ScsiBus* b : m_buses) {
    std::vector<std::string> v = MetricsValues(
        *b, deviceKey, sampleTime, {std::to_string(b->GetControllerIndex()), std::to_string(b->GetBusNumber())}, cfgTime);
    // With two ids the common part has 11 values, and these three bring the row to 14.
    for (SnmpMetric* m : {&b->GetTransfersMetric(), &b->GetMBytesMetric(), &b->GetUtilizationMetric()})
      v.push_back(FormatNumber(m->GetCurrent()));
    statements.push_back(Insert("SCSI_Bus_Metrics",
                                MetricsColumns("Cntlr_Id, SCSI_Bus") + "Transfers_Per_Sec, MBytes_Per_Sec, SCSI_Bus_Pct", v));
  }
}

void ScsiSubsystem::WriteDriveMetricsRows(const std::string& deviceKey, const std::string& cfgTime,
                                          const std::string& sampleTime, StatementList& statements) {
  for (ScsiDisk* d : m_disks) {
    std::vector<std::string> v =
        MetricsValues(*d, deviceKey, sampleTime,
                      {std::to_string(d->GetControllerIndex()), std::to_string(d->GetBusNumber()),
                       std::to_string(d->GetDriveIndex())},
                      cfgTime);
    // Seven metrics in the order of the columns below. With three ids the common part has 12
    // values, so the row has 19, the same as the number of columns.
    for (SnmpMetric* m : {&d->GetReadsMetric(), &d->GetWritesMetric(), &d->GetReadMBytesMetric(),
                          &d->GetWriteMBytesMetric(), &d->GetReadMillisecMetric(), &d->GetWriteMillisecMetric(),
                          &d->GetQueueMetric()})
      v.push_back(FormatNumber(m->GetCurrent()));
    statements.push_back(Insert("SCSI_Drive_Metrics",
                                MetricsColumns("Cntlr_Id, SCSI_Bus, Drive_Id") +
                                    "Reads_Per_Sec, Writes_Per_Sec, Read_MBytes_Per_Sec, Write_MBytes_Per_Sec," + kBreak +
                                    "Millisec_Per_Read, Millisec_Per_Write, Queue_Length",
                                v));
  }
}
