/*
 * Reads the interface, address, port and team tables of a management agent over SNMP, joins them
 * with the PCI records, and samples, judges and describes the result. LoadConfig fixes the order:
 * five readers fill the lists, the linking steps set raw pointers between their elements, and
 * states, messages, sorting and the tree follow. The lists own their objects through unique_ptr,
 * so sorting swaps owners and leaves the raw pointers valid. In each round the connections collect
 * counters, SampleMetrics samples teams before adapters, and AnalyzePerformance takes the worst
 * verdict among the ports carrying traffic. A pending reload blocks collection and the tree.
 */
#include "engine/components/nic_subsystem.h"

#include <algorithm>
#include <utility>

#include "engine/components/nic_model.h"
#include "engine/components/pci_device.h"
#include "engine/components/pci_subsystem.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/snmp_session.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/text_helpers.h"

namespace {

// MIB-II.
const char kIfDescr[] = ".1.3.6.1.2.1.2.2.1.2";
const char kIfType[] = ".1.3.6.1.2.1.2.2.1.3";
const char kIfPhysAddress[] = ".1.3.6.1.2.1.2.2.1.6";
const char kIpAdEntIfIndex[] = ".1.3.6.1.2.1.4.20.1.2";
// The agents' physical-port and logical-interface tables, and their PCI location of ports.
const char kPortTable[] = ".1.3.6.1.4.1.32473.18.2.3.1.1";
const char kTeamTable[] = ".1.3.6.1.4.1.32473.18.2.2.1.1";
const char kPciLocation[] = ".1.3.6.1.4.1.32473.1.2.13.3.1.5";

// Messages of the analysis.
const int kNicMsgNotEnoughSamples = 3000;
const int kNicMsgNoPortCounted = 3011;
const int kNicMsgNormal = 3012;
const int kNicMsgMinor = 3026;
const int kNicMsgMajor = 3030;
// Reported while a reload is pending, and also when the worst port verdict is none of 1, 2 and 3.
const int kNicMsgNoData = 9999;

const char kNoConnections[] = "<!=NSST_No_Connections=RUXMSG>No supported Network Connections detected.<!/NSST_No_Connections>";

// A column's identifier followed by a row index.
std::string Row(const std::string& column, uint32_t index) { return column + "." + std::to_string(index); }

// Column n of one of the agents' tables.
std::string Column(const char* table, int n) { return std::string(table) + "." + std::to_string(n); }

// Counts from the end, starting at 1: for a name ending in .2.7 a value of 1 gives 7 and 2 gives
// 2. The name must have at least fromEnd components, or the subtraction leaves the range.
uint32_t LastComponent(const SnmpValue& reply, uint32_t fromEnd) {
  SnmpOid name = reply.GetNameOid();
  return name.GetComponent(name.GetLength() - fromEnd);
}

// An interface number sent as bytes, least significant first (at most four are used).
int32_t InterfaceNumberFromBytes(const std::vector<uint8_t>& bytes) {
  // Bytes 2 and 1 give 2 + 1 * 256 = 258, and an empty answer gives 0. Each byte is widened to
  // unsigned before the shift, so a high bit in the fourth one does not overflow a signed value.
  uint32_t n = 0;
  for (size_t i = 0; i < bytes.size() && i < 4; ++i) n |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return static_cast<int32_t>(n);
}

// Each answer of the column's walk is one row. False when a read of the row throws.
template <class RowFn>
bool WalkColumn(SnmpSession& session, const std::string& column, RowFn onRow) {
  // The row handler runs inside the try as well, so one failing read in it ends the whole walk.
  // Rows stored up to then remain, and the caller has to discard them. A handler that returns
  // early merely skips its row.
  try {
    SnmpTableWalk walk(session, column);
    SnmpValue reply;
    while (walk.Next(reply)) onRow(reply);
    return true;
  } catch (const CWOLKException&) {
    return false;
  }
}

}  // namespace

NICSubsystem::NICSubsystem() : Subsystem("NIC") {}

NICSubsystem::~NICSubsystem() { ClearConfig(); }

std::string NICSubsystem::GetNodeName() {
  return "<!=NSST_Netwk_Connections=RUXMSG>Network Connections<!/NSST_Netwk_Connections>";
}

// The address list was given pointers to the connections, so it is emptied before they are
// destroyed.
void NICSubsystem::ClearConfig() {
  m_ipAddresses.Clear();
  m_connections.clear();
  m_ports.clear();
  m_teams.clear();
  m_adapters.clear();
  ClearChildren();
}

// Drops the samples together with the configuration, so rates of the old adapters do not mix with
// those of the next ones. The reload flag is left set, which makes the next LoadConfig read
// everything again.
void NICSubsystem::Reset() {
  Subsystem::Reset();
  m_throughput.Reset();
  m_txRate.Reset();
  m_rxRate.Reset();
  ClearConfig();
  SetReloadNeeded(true);
}

// Gives twelve uppercase digits without separators, high half of each byte first: 0x3F becomes
// "3F". A failed read or an answer that is not six bytes long gives an empty text. As the
// exception ends here, a row without a readable address is kept instead of stopping its table's
// walk.
std::string NICSubsystem::FormatMacAddress(SnmpSession& session, const std::string& oid) {
  static const char kHex[] = "0123456789ABCDEF";
  std::vector<uint8_t> bytes;
  try {
    bytes = session.GetBytes(oid);
  } catch (const CWOLKException&) {
    return "";
  }
  if (bytes.size() != 6) return "";
  std::string text;
  for (uint8_t b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return text;
}

// The walk over the descriptions only serves to find the row indexes; the text itself is not used.
// Rows of another type than Ethernet are skipped, but a type that cannot be read fails the whole
// table.
bool NICSubsystem::ReadConnections(SnmpSession& session) {
  return WalkColumn(session, kIfDescr, [&](const SnmpValue& reply) {
    uint32_t i = LastComponent(reply, 1);
    if (session.GetInteger(Row(kIfType, i)) != NetworkConnection::kEthernetType) return;
    auto connection = std::make_unique<NetworkConnection>();
    connection->SetInterfaceIndex(static_cast<int32_t>(i));
    connection->SetInterfaceType(NetworkConnection::kEthernetType);
    connection->SetHardwareAddress(FormatMacAddress(session, Row(kIfPhysAddress, i)));
    connection->SetUpCounters();
    // LinkTeamsAndConnections sets the flag once a team claims the connection; AnalyzePerformance
    // looks for connections where it stayed false.
    connection->SetTeamFlag(false);
    m_connections.push_back(std::move(connection));
  });
}

// The row index is the address itself, so its four octets are the last components of the name,
// while the value is the interface index. Connections have to be read before, because an address
// is stored only when its interface is found among them.
bool NICSubsystem::ReadIpAddresses(SnmpSession& session) {
  return WalkColumn(session, kIpAdEntIfIndex, [&](const SnmpValue& reply) {
    const uint32_t a = LastComponent(reply, 4), b = LastComponent(reply, 3), c = LastComponent(reply, 2),
                   d = LastComponent(reply, 1);
    // Summing in 64 bits keeps large components from wrapping round to 0.
    if (static_cast<uint64_t>(a) + b + c + d < 1) return;  // 0.0.0.0
    const std::string text =
        std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
    const uint32_t value = (a << 24) + (b << 16) + (c << 8) + d;
    const int32_t ifIndex = reply.GetInteger();
    for (auto& connection : m_connections) {
      if (connection->GetInterfaceIndex() != ifIndex) continue;
      // The address goes into two lists, the connection's own and the one of the whole subsystem,
      // which WriteConfigText prints.
      connection->AddIpAddress(text, value);
      m_ipAddresses.Add(text, value, connection.get());
      return;
    }
    // An address of an interface that is no Ethernet connection (loopback) is dropped.
  });
}

// Column 2 supplies the interface number and, through the last component of its name, the row
// index for the other columns. A column that cannot be read fails the whole table, except the MAC
// address, which then stays empty.
bool NICSubsystem::ReadPorts(SnmpSession& session) {
  return WalkColumn(session, Column(kPortTable, 2), [&](const SnmpValue& reply) {
    const uint32_t p = LastComponent(reply, 1);
    auto port = std::make_unique<NICPort>();
    port->SetIndex(static_cast<int32_t>(p));
    port->SetInterfaceNumber(InterfaceNumberFromBytes(reply.GetBytes()));
    port->SetRoleValue(session.GetInteger(Row(Column(kPortTable, 3), p)));
    port->SetMacAddress(FormatMacAddress(session, Row(Column(kPortTable, 4), p)));
    port->SetSlotNumber(session.GetInteger(Row(Column(kPortTable, 5), p)));
    // Columns 6 and 9 are kept because ReadPciLocations finds the port by either of them.
    port->SetColumn6(session.GetInteger(Row(Column(kPortTable, 6), p)));
    port->SetColumn9(session.GetInteger(Row(Column(kPortTable, 9), p)));
    port->SetPortNumber(session.GetInteger(Row(Column(kPortTable, 10), p)));
    port->SetDuplexState(session.GetInteger(Row(Column(kPortTable, 11), p)));
    port->SetLinkStatus(session.GetInteger(Row(Column(kPortTable, 14), p)));
    // These are the identifiers of the role, duplex and link values read above, so
    // NICPort::InValidateConfig later compares like with like.
    port->SetIdentifiers(Row(Column(kPortTable, 3), p), Row(Column(kPortTable, 11), p), Row(Column(kPortTable, 14), p));
    m_ports.push_back(std::move(port));
  });
}

// Rows with a single port become teams too. A lone port thus gets its connection, addresses and
// rates in the same way as a member of a real team, and code that means real teams has to test for
// more than one port.
bool NICSubsystem::ReadTeams(SnmpSession& session) {
  return WalkColumn(session, Column(kTeamTable, 2), [&](const SnmpValue& reply) {
    const uint32_t t = LastComponent(reply, 1);
    const int32_t interfaceNumber = InterfaceNumberFromBytes(reply.GetBytes());
    const int32_t type = session.GetInteger(Row(Column(kTeamTable, 4), t));
    const int32_t portCount = session.GetInteger(Row(Column(kTeamTable, 5), t));
    if (portCount <= 0) return;
    auto team = std::make_unique<NICTeam>();
    team->SetTeamIndex(static_cast<int32_t>(t));
    team->SetInterfaceNumber(interfaceNumber);
    team->SetTeamType(type);
    team->SetPortQty(portCount);
    if (portCount > 1) team->SetDescription(session.GetText(Row(Column(kTeamTable, 3), t)));
    std::vector<int32_t> indexes;
    // Each byte is the index of one port: bytes 1 and 3 name the ports whose GetIndex is 1 and 3.
    for (uint8_t b : session.GetBytes(Row(Column(kTeamTable, 7), t))) indexes.push_back(b);
    team->SetPhysicalPortIndexes(indexes);
    team->SetOperatingBps(session.GetInteger(Row(Column(kTeamTable, 14), t)));
    team->SetIdentifiers(Row(Column(kTeamTable, 4), t), Row(Column(kTeamTable, 5), t), Row(Column(kTeamTable, 14), t));
    m_teams.push_back(std::move(team));
  });
}

// The value of a row names a port and the row's name holds the place: an ending of .2.5.0.1 means
// bus 2, device 5. Ports have to be read before.
bool NICSubsystem::ReadPciLocations(SnmpSession& session) {
  return WalkColumn(session, kPciLocation, [&](const SnmpValue& reply) {
    const int32_t v = reply.GetInteger();
    // Without this test a value of 0 would match ports whose column 6 or 9 is 0.
    if (v == 0) return;
    const int32_t bus = static_cast<int32_t>(LastComponent(reply, 4));
    const int32_t device = static_cast<int32_t>(LastComponent(reply, 3));
    for (auto& port : m_ports) {
      // The loop goes on after a match, since several ports may carry the same value.
      if (port->GetColumn6() != v && port->GetColumn9() != v) continue;
      port->SetPciLocation(bus, device);
      PCIDevice* record = m_pPciSubsystem != nullptr ? m_pPciSubsystem->FindDeviceByBusDevice(bus, device) : nullptr;
      // The PCI location is kept even when no record is found; the port then lacks only a board
      // name and a loaded model.
      if (record == nullptr) continue;
      port->SetBoardName(record->GetName());
      port->LoadModel();
    }
  });
}

// Joins a team to the connection whose interface index equals the team's interface number, with
// pointers in both directions. A team without a match keeps no connection, which later code has to
// test for.
void NICSubsystem::LinkTeamsAndConnections() {
  for (auto& team : m_teams) {
    for (auto& connection : m_connections) {
      if (connection->GetInterfaceIndex() != team->GetInterfaceNumber()) continue;
      team->SetConnection(connection.get());
      connection->SetTeam(team.get());
      connection->SetTeamFlag(true);
    }
  }
}

// Resolves the port indexes of each team. The port gets its team, its role code and, when linked,
// the team's speed; the team gets its ports and the number of linked ones, by which traffic is
// later divided.
void NICSubsystem::LinkPortsAndTeams() {
  for (auto& team : m_teams) {
    for (int32_t index : team->GetPhysicalPortIndexes()) {
      for (auto& port : m_ports) {
        if (port->GetIndex() != index) continue;
        team->AddPort(port.get());
        port->SetTeam(team.get());
        port->SetRole(team->GetTeamType());
        if (port->GetLinkStatus() == NICPort::kLinkUp) {
          // The cast makes a speed that shows as negative in 32 bits count as a large one.
          port->SetOperatingSpeed(static_cast<uint32_t>(team->GetOperatingBps()));
          team->AddLinkedPort();
        }
      }
    }
  }
}

// Makes an adapter of each PCI device whose name NICModel recognises, merging devices in the same
// slot into one. Ports join by bus and device, so ReadPciLocations has to run before. Without a
// PCI subsystem there are no adapters at all.
void NICSubsystem::BuildAdapters() {
  if (m_pPciSubsystem == nullptr) return;
  int32_t n = 0;
  for (PCIDevice* record : m_pPciSubsystem->GetDevices()) {
    NICModel model;
    if (!model.Load(record->GetName())) continue;
    NICAdapter* adapter = nullptr;
    // Only a positive slot identifies a card. Devices with slot 0 or below are not merged, so each
    // gets its own adapter.
    if (record->GetSlot() > 0) {
      for (auto& a : m_adapters)
        if (a->GetPciSlot() == record->GetSlot()) adapter = a.get();
    }
    if (adapter == nullptr) {
      auto created = std::make_unique<NICAdapter>();
      adapter = created.get();
      // Numbers start at 1 in the order of discovery, and SortAdapters uses them to keep that
      // order among adapters with slot 0.
      adapter->SetNicId(++n);
      adapter->SetPciSlot(record->GetSlot());
      if (record->GetSlot() <= 0) {
        record->SetClaimant(adapter);
      } else if (PCIDevice* slotRecord = m_pPciSubsystem->FindDeviceBySlot(record->GetSlot())) {
        // For a card it is the record found for the slot that is claimed, which need not be the
        // device at hand, and it takes over the device's name unless that is empty.
        slotRecord->SetClaimant(adapter);
        if (!record->GetName().empty()) slotRecord->SetName(record->GetName());
      }
      m_adapters.push_back(std::move(created));
    }
    for (auto& port : m_ports)
      if (port->GetPciBus() == record->GetBusNumber() && port->GetPciDevice() == record->GetDeviceNumber())
        adapter->AddPort(port.get());
    // A daughter card shares its slot with the base card, so it fills in only its own part and
    // leaves the adapter's model, speed code and flags alone, whichever of the two is found first.
    if (model.GetDaughterCard() > 0) {
      adapter->SetDaughterCard(model.GetModelId(), model.GetModelName(), model.GetMultiPort() > 0);
    } else {
      adapter->SetModelIdText(model.GetModelId());
      adapter->SetModelName(model.GetModelName());
      adapter->SetBaseCardFlag(model.GetBaseCard() > 0);
      adapter->GetSupportedSpeed().SetCode(model.GetSupportedPci().GetCode());
      adapter->SetMultiPortFlag(model.GetMultiPort() > 0);
      adapter->SetEmbedded(model.GetEmbedded() > 0);
    }
  }
  // Counting waits until the end because a later device in the same slot can still add ports to an
  // earlier adapter.
  for (auto& adapter : m_adapters) adapter->ComputePortCounts();
}

void NICSubsystem::SortAdapters() {
  if (m_adapters.size() < 2) return;
  // Cards by slot; two embedded controllers (both slot 0) in the order they were found.
  auto before = [](const NICAdapter& x, const NICAdapter& y) {
    if (x.GetPciSlot() == 0 && y.GetPciSlot() == 0) return x.GetNicId() < y.GetNicId();
    return x.GetPciSlot() < y.GetPciSlot();
  };
  // Swaps the owning pointers only, so the adapters stay where they are in memory and pointers to
  // them remain valid. Sorting has to precede BuildTree, which adds the children in this order.
  for (size_t i = 0; i + 1 < m_adapters.size(); ++i)
    for (size_t j = i + 1; j < m_adapters.size(); ++j)
      if (before(*m_adapters[j], *m_adapters[i])) std::swap(m_adapters[i], m_adapters[j]);
  for (auto& adapter : m_adapters) adapter->SortPorts();
  // Tells embedded controllers of the same model apart. Three of them get 1, 2 and 3, while a
  // model found once keeps 0. A number other than 0 means the controller was already counted in an
  // earlier group.
  for (size_t i = 0; i < m_adapters.size(); ++i) {
    NICAdapter& first = *m_adapters[i];
    if (!first.IsEmbedded() || first.GetInstanceNumber() != 0) continue;
    int32_t c = 1;
    for (size_t j = i + 1; j < m_adapters.size(); ++j) {
      if (m_adapters[j]->GetModelIdText() != first.GetModelIdText()) continue;
      m_adapters[j]->SetInstanceNumber(++c);
      // Set inside the loop so that the first one is numbered only if a second one exists.
      first.SetInstanceNumber(1);
    }
  }
}

// Each connection's addresses are sorted before the teams are compared, because the comparison
// uses the first address of each. Team numbers are then given from 1 in the resulting order.
void NICSubsystem::SortAndNumberTeams() {
  for (auto& team : m_teams)
    if (team->GetConnection() != nullptr) team->GetConnection()->GetIpAddresses().SortByValue();
  for (size_t i = 0; i + 1 < m_teams.size(); ++i)
    for (size_t j = i + 1; j < m_teams.size(); ++j)
      if (m_teams[j]->GetFirstIpValue() < m_teams[i]->GetFirstIpValue()) std::swap(m_teams[i], m_teams[j]);
  int32_t number = 0;
  for (auto& team : m_teams)
    if (team->GetPortQty() > 0) team->SetTeamNumber(++number);
}

// True only when a new configuration was loaded. False means either that no reload was due, and
// the present data stays, or that reading failed, and everything is empty with the reload flag
// still set.
bool NICSubsystem::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  Subsystem::LoadConfig(session, agentInfo);
  if (!IsReloadNeeded()) return false;
  Reset();
  // The order matters: addresses look for their connection and PCI locations for their port. The
  // first reader that fails stops the rest, and Reset then throws away what was already stored.
  bool ok = ReadConnections(session) && ReadIpAddresses(session) && ReadPorts(session) && ReadTeams(session) &&
            ReadPciLocations(session);
  if (!ok) {
    Reset();
    return false;
  }
  LinkTeamsAndConnections();
  LinkPortsAndTeams();
  BuildAdapters();
  // Runs after the teams are linked, because both steps need the role codes and the messages also
  // need the final count of linked ports. The messages in turn depend on the states.
  for (auto& port : m_ports) port->ComputeConnectionState();
  for (auto& port : m_ports) port->ComputeConfigurationMessage();
  SortAdapters();
  SortAndNumberTeams();
  // Has to come before BuildTree, which does nothing while a reload is pending.
  SetReloadNeeded(false);
  InitializeMetrics();
  BuildTree();
  return true;
}

// Stops at the first team or port that reports a change and only marks the configuration as
// outdated. The old objects stay in place until LoadConfig is called again.
bool NICSubsystem::InValidateConfig(SnmpSession& session) {
  for (auto& team : m_teams) {
    if (!team->InValidateConfig(session)) continue;
    SetReloadNeeded(true);
    LogDetail(session.GetAgent(), "In NIC Subsystem's invalidate config - pTeam's invalidate config returned true");
    return true;
  }
  for (auto& port : m_ports) {
    if (!port->InValidateConfig(session)) continue;
    SetReloadNeeded(true);
    LogDetail(session.GetAgent(), "In NIC Subsystem's invalidate config - pPort's invalidate config returned true");
    return true;
  }
  return false;
}

bool NICSubsystem::InitializeMetrics() {
  for (auto& adapter : m_adapters) adapter->InitializeDisplayMetrics();
  ClearDisplayMetrics();
  AddDisplayMetric(&m_throughput, 100.0);
  AddDisplayMetric(&m_txRate, 100.0);
  AddDisplayMetric(&m_rxRate, 100.0);
  return true;
}

// Sets exactly one of the three flags, unless a reload is pending, when they keep their former
// values. It returns true for all and for none alike, so the caller needs the flags to tell these
// apart; a mixture gives false. With three connections of which one fails, the result is partial.
bool NICSubsystem::CollectMetrics(SnmpSession& session) {
  if (IsReloadNeeded()) return false;
  m_bCollectedAll = m_bCollectedPartially = m_bCollectedNone = false;
  if (m_connections.empty()) {
    // Nothing to read is a complete collection: otherwise a server without an Ethernet
    // interface could never be sampled.
    m_bCollectedAll = true;
    return true;
  }
  size_t collected = 0, failed = 0;
  for (auto& connection : m_connections) {
    if (connection->Collect(session)) {
      ++collected;
    } else if (connection->IsPartial()) {
      // One half-read connection decides the result, so the connections after it are not read in
      // this round.
      m_bCollectedPartially = true;
      return false;
    } else {
      ++failed;
    }
  }
  if (failed == m_connections.size()) {
    m_bCollectedNone = true;
    return true;
  }
  if (collected == m_connections.size()) {
    m_bCollectedAll = true;
    return true;
  }
  m_bCollectedPartially = true;
  return false;
}

// Stops at the first connection that fails, leaving those after it unprimed. Without connections
// the result is true.
bool NICSubsystem::PrimeCounters(SnmpSession& session) {
  if (IsReloadNeeded()) return false;
  for (auto& connection : m_connections)
    if (!connection->PrimeCounters(session)) return false;
  return true;
}

bool NICSubsystem::CheckCounterOverflow(SnmpSession& session) {
  if (IsReloadNeeded()) return false;
  for (auto& connection : m_connections)
    if (!connection->CheckCounterOverflow(session)) return false;
  return true;
}

void NICSubsystem::KeepLastGoodValues() {
  for (auto& connection : m_connections) connection->KeepLastGoodValues();
}

void NICSubsystem::UseLastGoodValues() {
  for (auto& connection : m_connections) connection->UseLastGoodValues();
}

// Teams are sampled first because NICPort::SampleMetrics takes its share from the team's current
// rates. The totals are built from the adapters, so traffic of ports that belong to no adapter is
// not part of them.
bool NICSubsystem::SampleMetrics() {
  for (auto& team : m_teams) team->SampleMetrics();
  double mbytes = 0, tx = 0, rx = 0;
  for (auto& adapter : m_adapters) {
    adapter->SampleMetrics();
    mbytes += adapter->GetThroughput().GetCurrent();
    tx += adapter->GetTxMbitsPerSec().GetCurrent();
    rx += adapter->GetRxMbitsPerSec().GetCurrent();
  }
  // One sample is added in each round, 0 when there are no adapters, so the three series stay in
  // step with CountSample.
  m_throughput.AddSample(mbytes);
  m_txRate.AddSample(tx);
  m_rxRate.AddSample(rx);
  CountSample();
  return true;
}

// Gives the subsystem the worst verdict among its ports. The adapters are analysed even when a
// reload is pending, but the subsystem then reports level 0 and returns false.
bool NICSubsystem::AnalyzePerformance() {
  bool allTeamed = true;
  for (auto& connection : m_connections)
    if (!connection->GetTeamFlag()) allTeamed = false;
  for (auto& adapter : m_adapters) adapter->AnalyzePerformance();
  if (IsReloadNeeded()) {
    SetStatus(0, kNicMsgNoData);
    return false;
  }
  int worst = 1, counted = 0;
  bool unknownConnection = false;
  for (auto& port : m_ports) {
    const int s = port->GetPerformance();
    // Level 0 means no verdict yet and is left out. Standby and unlinked ports can have level 1,
    // but they carry no traffic and must not make an otherwise uncounted subsystem look normal.
    if (port->IsValid() && port->IsCarryingTraffic() && s >= 1 && s <= 4) {
      ++counted;
      worst = std::max(worst, s);
    }
    if (port->GetConnectionState() == NICPort::kConnectionUnknown) unknownConnection = true;
  }
  // The tests run from the least to the most certain statement. Ports at 1, 3 and 2 give a worst
  // level of 3 and the major message; a level of 4 fits no branch and ends as status 0.
  if (!HasEnoughSamples()) SetStatus(0, kNicMsgNotEnoughSamples);
  else if (counted == 0) SetStatus(1, kNicMsgNoPortCounted);
  else if (worst == 1) SetStatus(1, kNicMsgNormal);
  else if (worst == 2) SetStatus(2, kNicMsgMinor);
  else if (worst == 3) SetStatus(3, kNicMsgMajor);
  else SetStatus(0, kNicMsgNoData);
  // Validity is separate from the status: it needs a team for each connection and a known state
  // for each port, including ports that were not counted above.
  SetValid(allTeamed && !unknownConnection);
  return true;
}

// Joins the flags of the adapters and adds one of its own when there are none. The result is kept,
// with a separate marker because 0 is a valid answer.
uint32_t NICSubsystem::GetConfigIssueFlags() {
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  uint32_t flags = m_adapters.empty() ? kIssueNoAdapter : 0;
  for (auto& adapter : m_adapters) flags |= adapter->GetConfigIssueFlags();
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

// Names the affected adapters instead of repeating their issues. Of the flags passed in only
// kIssueNoAdapter is used, and the result is true even when no line was written.
bool NICSubsystem::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  if (flags & kIssueNoAdapter) lines.push_back(kNoConnections);
  for (auto& adapter : m_adapters) {
    if (!adapter->HasConfigIssues()) continue;
    lines.push_back(
        "<!=NSST_Configuration_Issue_On=RUXMSG>One or more configuration issues detected on <!/NSST_Configuration_Issue_On>"
        "<b>" + adapter->GetNodeName() + "</b>");
  }
  return true;
}

bool NICSubsystem::WriteStaticAnalysis(TextLines& lines) {
  lines.push_back("<!=NSST_Asterik_Network_Connections=RUXMSG>*Network Connections<!/NSST_Asterik_Network_Connections>");
  if (m_adapters.empty()) lines.push_back(kNoConnections);
  for (auto& adapter : m_adapters) adapter->WriteStaticAnalysis(lines);
  lines.push_back("<br>");
  return true;
}

void NICSubsystem::WriteConfigText(TextLines& lines) {
  lines.push_back(
      "<!=NSST_Network_Subsystem_Configuration=RUXMSG>*Network Connections Configuration<!/NSST_Network_Subsystem_Configuration>");
  int32_t ports = 0, disabled = 0;
  for (auto& adapter : m_adapters) {
    ports += adapter->GetPortCount();
    disabled += adapter->GetMissingPorts();
  }
  const int32_t adapters = static_cast<int32_t>(m_adapters.size());
  // Adapters without a countable port still get the line, beginning with 0 ports.
  if (ports != 0 || adapters > 0) {
    std::string line = IntToText(ports) + "<!=NSST_Network_Ports=RUXMSG> Network Ports<!/NSST_Network_Ports>";
    if (disabled > 0)
      line += "<!=NSST_Parenthesis_First=RUXMSG>&nbsp;(<!/NSST_Parenthesis_First>" + IntToText(disabled) +
              "<!=NSST_Disabled=RUXMSG> disabled)<!/NSST_Disabled>";
    if (adapters == 1)
      line += "<!=NSST_1_Network_Adapter=RUXMSG>&nbsp;on 1 Network Adapter<!/NSST_1_Network_Adapter>";
    else
      line += "<!=NSST_On=RUXMSG>&nbsp;on&nbsp;<!/NSST_On>" + IntToText(adapters) +
              "<!=NSST_Network_Adapters=RUXMSG>&nbsp;Network Adapters.<!/NSST_Network_Adapters>";
    lines.push_back(line);
  } else {
    lines.push_back(kNoConnections);
  }
  lines.push_back("<br>");
  bool anyTeam = false;
  // Single ports have a team object as well, so the heading is written only if some team has more
  // than one port.
  for (auto& team : m_teams)
    if (team->GetPortQty() > 1) anyTeam = true;
  if (anyTeam) {
    lines.push_back("<!=NSST_Asterik_Network_Teams=RUXMSG>*Network Teams<!/NSST_Asterik_Network_Teams>");
    for (auto& team : m_teams) {
      if (team->GetPortQty() <= 1) continue;
      team->WriteConfigLines(lines);
      lines.push_back("<br>");
    }
  }
  lines.push_back("<!=NSST_IP_Address=RUXMSG>*IP Addresses<!/NSST_IP_Address>");
  for (size_t i = 0; i < m_ipAddresses.GetCount(); ++i) m_ipAddresses.GetEntry(i).WriteLine(lines);
}

// The brackets open in the first piece of text and close in the second, so the pieces belong
// together: "4 Network ports (2 Network connections) on 1 Network adapter".
void NICSubsystem::WriteInventorySummary(TextLines& lines) {
  int32_t ports = 0, connected = 0;
  for (auto& adapter : m_adapters) {
    ports += adapter->GetPortCount();
    connected += adapter->GetConnectedPortCount();
  }
  const int32_t adapters = static_cast<int32_t>(m_adapters.size());
  if (ports == 0 && adapters == 0) {
    lines.push_back(kNoConnections);
    return;
  }
  std::string line =
      ports == 1 ? std::string("<!=NSST_1_Network_Port=RUXMSG>1 Network port (<!/NSST_1_Network_Port>")
                 : IntToText(ports) + "<!=NSST_Network_Ports_Parenthesis=RUXMSG> Network ports (<!/NSST_Network_Ports_Parenthesis>";
  line += connected == 1
              ? std::string("<!=NSST_1_Network_Connection=RUXMSG>1 Network connection) on <!/NSST_1_Network_Connection>")
              : IntToText(connected) +
                    "<!=NSST_Network_Connections=RUXMSG> Network connections) on <!/NSST_Network_Connections>";
  line += adapters == 1 ? std::string("<!=NSST_1_Network_Adapter_2=RUXMSG>1 Network adapter<!/NSST_1_Network_Adapter_2>")
                        : IntToText(adapters) + "<!=NSST_Network_Adapters_2=RUXMSG> Network adapters<!/NSST_Network_Adapters_2>";
  lines.push_back(line);
}

bool NICSubsystem::WriteConfigTree(FILE* file) {
  SetParentKey("Server");
  SetNodeKey("NIC");
  SetDepth(1);
  // The keys and the depth are set before this test, so they are in place even when there is no
  // file to write to.
  if (file == nullptr) return false;
  WriteConfigTreeLine(file);
  // Children and adapters run in parallel because BuildTree adds one child for each adapter in the
  // same order. Taking the lower count as the limit writes no adapter that is not yet in the tree.
  // The first adapter gets the key NIC-NA-0.
  for (int i = 0; i < GetChildCount() && i < static_cast<int>(m_adapters.size()); ++i) {
    NICAdapter& adapter = *m_adapters[i];
    adapter.SetParentKey("NIC");
    adapter.SetNodeKey("NIC-NA-" + std::to_string(i));
    adapter.SetDepth(2);
    adapter.WriteConfigTreeLine(file);
    adapter.WriteConfigTree(file);
  }
  return true;
}

// Does not empty the list of children itself but relies on the Reset at the start of LoadConfig.
void NICSubsystem::BuildTree() {
  if (IsReloadNeeded()) return;
  for (auto& adapter : m_adapters) {
    AddChild(adapter.get());
    adapter->BuildTree();
  }
}

void NICSubsystem::SetAnalysisSamples(int count) {
  Subsystem::SetAnalysisSamples(count);
  // The window as kept (2..25): a window of 0 would stop the statistics.
  m_throughput.SetAnalysisSamples(GetAnalysisSamples());
  m_txRate.SetAnalysisSamples(GetAnalysisSamples());
  m_rxRate.SetAnalysisSamples(GetAnalysisSamples());
  // Adapters are handed the count as requested, not the one kept here.
  for (auto& adapter : m_adapters) adapter->SetAnalysisSamples(count);
}

bool NICSubsystem::WriteConfig(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements) {
  for (auto& adapter : m_adapters) adapter->WriteConfig(deviceKey, cfgTime, statements);
  return true;
}

bool NICSubsystem::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                                StatementList& statements) {
  for (auto& adapter : m_adapters) adapter->WriteMetrics(deviceKey, cfgTime, sampleTime, statements);
  return true;
}

// Finds how many seconds may pass between two readings before a 32-bit octet counter can run
// through its whole range. At 100 Mbit/s, 2147483648 / 12500000 gives 171; doubled and divided by
// 10 that is 34, less one 33, so 330 seconds. At 1 Gbit/s the steps are 17, 3 and 2, so 20
// seconds, unless the minimum is higher.
int32_t NICSubsystem::SafePollIntervalFor(uint64_t bitsPerSecond) {
  // Treating slower speeds as 10 Mbit/s also prevents a division by zero when no speed is known,
  // and it limits the result to 3420 seconds.
  const uint64_t m = std::max<uint64_t>(bitsPerSecond, 10000000);
  // Seconds for 2^31 octets at the speed, in tenths of the interval, less one for safety.
  uint64_t v = 2147483648ull / (m / 8);
  v = v * 2 / 10;
  // The condition keeps a value of 1 from dropping to 0 and an unsigned 0 from wrapping round. At
  // 10 Gbit/s the value is already 0 here and the minimum applies.
  if (v > 1) v -= 1;
  const uint64_t seconds = v * 10;
  return seconds < static_cast<uint64_t>(kMinSafePollInterval) ? kMinSafePollInterval : static_cast<int32_t>(seconds);
}

// The fastest team decides, as its counters run through their range first. Without teams the speed
// is 0, which gives the longest interval.
int32_t NICSubsystem::GetMaxSafePollInterval() const {
  uint64_t fastest = 0;
  for (const auto& team : m_teams)
    fastest = std::max<uint64_t>(fastest, static_cast<uint32_t>(team->GetOperatingBps()));
  return SafePollIntervalFor(fastest);
}

// Ports are counted from the subsystem's own list, whether or not they belong to an adapter.
int32_t NICSubsystem::GetBytesPerSample() const {
  return static_cast<int32_t>(m_adapters.size()) * kBytesPerAdapterSample +
         static_cast<int32_t>(m_ports.size()) * kBytesPerPortSample;
}
