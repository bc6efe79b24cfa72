/*
 * Builds the list of disks from a walk of the agent's disk table and then drives collection,
 * sampling and output for them. LoadConfig fills the list, claimants mark their disks as traced,
 * and CreateUntracedDisks wraps the rest in nodes that point back into the list. Each round
 * collects the disks, may save or restore their baselines, and then samples disks before nodes.
 * The reload flag links the two phases: while it is set, CollectMetrics refuses to run.
 */
#include "engine/storage/os_physical_disk_system.h"

#include "engine/framework/agent_version_info.h"
#include "engine/framework/generic_object.h"
#include "foundation/cwolk_exception.h"
#include "foundation/snmp_session.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/text_helpers.h"

namespace {

struct DiskTable {
  const char* walked;
  const char* check;  // read and dropped: a row without it is no disk row
  const char* name;
};

// The Windows table has no check column; LoadConfig uses that field only in its Linux branch, so
// the null is never turned into a string.
const DiskTable kWindowsTable = {".1.3.6.1.4.1.32473.19.2.7.2.1.1", nullptr,
                                 ".1.3.6.1.4.1.32473.19.2.7.2.1.2"};
const DiskTable kLinuxTable = {".1.3.6.1.4.1.32473.23.2.7.2.1.1",
                               ".1.3.6.1.4.1.32473.23.2.7.2.1.2",
                               ".1.3.6.1.4.1.32473.23.2.7.2.1.3"};

}  // namespace

OsPhysicalDiskSystem::OsPhysicalDiskSystem() : Subsystem("OS Physical Disk System") {}

// The qualifier states what a virtual call in a destructor does anyway: it runs this class's
// version, not a derived one.
OsPhysicalDiskSystem::~OsPhysicalDiskSystem() { OsPhysicalDiskSystem::Reset(); }

void OsPhysicalDiskSystem::Reset() {
  Subsystem::Reset();
  // The untraced nodes point into the disk list: they go first.
  while (!m_untraced.empty()) m_untraced.pop_back();
  while (!m_disks.empty()) m_disks.pop_back();
  ClearChildren();
  // With the list empty, collection stays blocked until a load has run to its end.
  SetReloadNeeded(true);
}

bool OsPhysicalDiskSystem::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  Subsystem::LoadConfig(session, agentInfo);
  if (!IsReloadNeeded()) return false;
  // Without agent information neither platform applies: the old list is dropped, no table is
  // walked, and the load still succeeds with no disks.
  const bool windows = agentInfo != nullptr && agentInfo->IsWindows();
  const bool isLinux = !windows && agentInfo != nullptr && agentInfo->GetOsType() == AgentVersionInfo::kOsLinux;
  Reset();
  if (windows || isLinux) {
    const DiskTable& table = windows ? kWindowsTable : kLinuxTable;
    int linuxNumber = 0;
    try {
      SnmpTableWalk walk(session, table.walked);
      for (SnmpValue row; walk.Next(row);) {
        // On Windows the value of the walked cell is the row index, which serves both as column
        // suffix and as disk number.
        const int32_t index = row.GetInteger();
        std::string suffix;
        if (windows) {
          suffix = IntToText(index);
        } else {
          const SnmpOid oid = row.GetNameOid();
          const uint32_t n = oid.GetLength();
          // Linux rows are indexed by two numbers, the last two components of the cell's OID: a
          // cell ending in "2.1.1.8.16" gives the suffix "8.16".
          suffix = std::to_string(oid.GetComponent(n - 2)) + "." + std::to_string(oid.GetComponent(n - 1));
          session.GetInteger(std::string(table.check) + "." + suffix);
        }
        const std::string name = session.GetText(std::string(table.name) + "." + suffix);
        // The "_Total" row is the sum of the others and would count their I/O twice in m_total.
        // Skipping it before the number is assigned also keeps Linux disk numbers running 1, 2, 3
        // without gaps.
        if (name == "_Total" || name.empty()) continue;
        auto disk = std::make_unique<OsPhysicalDisk>(windows ? index : ++linuxNumber, name, suffix);
        disk->SetReloadNeeded(false);
        disk->LoadConfig(session, agentInfo);
        m_disks.push_back(std::move(disk));
      }
    } catch (const CWOLKException&) {
      return false;
    }
  }
  // Reached only when the walk ended without an exception.
  SetReloadNeeded(false);
  return true;
}

bool OsPhysicalDiskSystem::InValidateConfig(SnmpSession&) { return false; }

// Covers the untraced nodes that exist at this moment, so CreateUntracedDisks has to run before it
// for them to get display metrics.
bool OsPhysicalDiskSystem::InitializeMetrics() {
  for (auto& d : m_disks) d->InitializeMetrics();
  for (auto& u : m_untraced) u->InitializeDisplayMetrics();
  return true;
}

// Sums up the disks' results in three flags. Of three disks, three successes give "all", three
// failures give "none", and two successes with one failure give "partially"; only the first
// returns true.
bool OsPhysicalDiskSystem::CollectMetrics(SnmpSession& session) {
  if (IsReloadNeeded()) return false;
  // Cleared only after the reload check, so a refused call leaves the flags of the previous
  // collection in place.
  m_bCollectedAll = m_bCollectedPartially = m_bCollectedNone = false;
  size_t successes = 0, failures = 0;
  for (auto& d : m_disks) {
    if (d->CollectMetrics(session)) {
      ++successes;
    } else if (d->CollectedPartially()) {
      m_bCollectedPartially = true;
      return false;
    } else {
      ++failures;
    }
  }
  // An empty list ends here too, since 0 failures equal 0 disks.
  if (failures == m_disks.size()) {
    m_bCollectedNone = true;
    return false;
  }
  if (successes == m_disks.size()) {
    m_bCollectedAll = true;
    return true;
  }
  m_bCollectedPartially = true;
  return false;
}

// Does not look at the collection flags: the caller has to choose a moment when the counters hold
// values worth falling back on.
void OsPhysicalDiskSystem::SaveCounterBaselines() {
  for (auto& d : m_disks) d->SaveCounterBaseline();
}

void OsPhysicalDiskSystem::ComputeDiskSamples() {
  for (auto& d : m_disks) d->ComputeSampleFromBaseline();
}

// The total is rebuilt from zero each round. Untraced nodes come after the disks because they
// refer to them and should see this round's figures.
bool OsPhysicalDiskSystem::SampleMetrics() {
  m_total.Reset();
  for (auto& d : m_disks) {
    d->SampleMetrics();
    m_total.Add(d->GetSample());
  }
  for (auto& u : m_untraced) u->SampleMetrics();
  CountSample();
  return true;
}

void OsPhysicalDiskSystem::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  for (auto& d : m_disks) d->SetAnalysisSamples(count);
  for (auto& u : m_untraced) u->SetAnalysisSamples(count);
}

// Traced disks write no rows here; only the untraced nodes do.
bool OsPhysicalDiskSystem::WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                                       StatementList& statements) {
  for (auto& u : m_untraced) u->WriteConfig(deviceKey, cfgTime, statements);
  return true;
}

bool OsPhysicalDiskSystem::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                                        const std::string& sampleTime, StatementList& statements) {
  for (auto& u : m_untraced) u->WriteMetrics(deviceKey, cfgTime, sampleTime, statements);
  return true;
}

OsPhysicalDisk* OsPhysicalDiskSystem::GetDisk(int index) const {
  if (index < 0 || index >= GetDiskCount()) return nullptr;
  return m_disks[index].get();
}

UntracedOsDisk* OsPhysicalDiskSystem::GetUntracedDisk(int index) const {
  if (index < 0 || index >= GetUntracedDiskCount()) return nullptr;
  return m_untraced[index].get();
}

int OsPhysicalDiskSystem::GetTracedDiskCount() const {
  int traced = 0;
  for (const auto& d : m_disks) traced += d->IsTraced() ? 1 : 0;
  return traced;
}

// A node stores a plain pointer to its disk, which stays valid until Reset because the disk itself
// is held by unique_ptr. A second call would add a second node for the same disk.
void OsPhysicalDiskSystem::CreateUntracedDisks() {
  for (auto& d : m_disks) {
    if (d->IsTraced()) continue;
    auto node = std::make_unique<UntracedOsDisk>();
    node->SetOsDisk(d.get());
    m_untraced.push_back(std::move(node));
  }
}

// The tree receives plain pointers while m_untraced keeps ownership, so they must not be used
// after Reset.
void OsPhysicalDiskSystem::AddUntracedDisksToTree(GenericObject* node) {
  for (auto& u : m_untraced) node->AddChild(u.get());
}

// The count in the header covers traced and untraced disks alike.
void OsPhysicalDiskSystem::WriteDiskList(TextLines& lines) {
  std::string header;
  if (IsWindows())
    header = "<!=OSDSST_Windows_Physical_Disks=RUXMSG>*Windows Physical Disks (<!/OSDSST_Windows_Physical_Disks>";
  else if (IsLinux())
    header = "<!=OSDSST_Linux_Physical_Disks=RUXMSG>*Linux Physical Disks (<!/OSDSST_Linux_Physical_Disks>";
  lines.push_back(header + IntToText(GetDiskCount()) + ")");
  for (const auto& d : m_disks) {
    std::string line = "<!=OSDSST_Disk=RUXMSG>Disk <!/OSDSST_Disk> <b>" + d->GetDiskName() + "</b>";
    if (d->IsTraced())
      line += "<!=OSDSST_Is_mapped_To=RUXMSG> is mapped to <!/OSDSST_Is_mapped_To>" + d->GetMappedTo();
    else
      line += "<!=OSDSST_Cannot_Be_Traced=RUXMSG> cannot be traced to the supporting hardware.<!/OSDSST_Cannot_Be_Traced>";
    lines.push_back(line);
  }
}
