/*
 * Reads a server's PCI tables over SNMP, builds the displayed host buses from them and sums up
 * their issues, samples and grades. LoadConfig runs the whole chain and empties everything again
 * if a read fails. Components then claim records through the Find methods, after which
 * DropUnclaimedChipsetDevices and SetOperatingSpeeds finish the buses. Buses, records and the
 * remote board are owned here and handed out as plain pointers, which end with the next
 * ClearConfig.
 */
#include "engine/components/pci_subsystem.h"

#include <memory>
#include <utility>
#include <vector>

#include "engine/components/host_bus_info.h"
#include "engine/framework/performance_status.h"
#include "foundation/cwolk_exception.h"
#include "foundation/snmp_session.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/sql_dialect.h"
#include "foundation/text_helpers.h"
#include "foundation/sql_literal.h"

namespace {

const char kSlotColumn[] = ".1.3.6.1.4.1.32473.1.2.13.1.1.3";
// Ends in a dot because ReadSlotTable appends the column number and the row's index.
const char kSlotTableEntry[] = ".1.3.6.1.4.1.32473.1.2.13.1.1.";
const char kFunctionClassColumn[] = ".1.3.6.1.4.1.32473.1.2.13.2.1.4";
const char kFunctionNameColumn[] = ".1.3.6.1.4.1.32473.1.2.13.2.1.5";
const char kSlotListCondition[] = ".1.3.6.1.4.1.32473.2.2.9.1.0";
const char kSlotListColumn[] = ".1.3.6.1.4.1.32473.2.2.9.4.1.3";
// The slot-list condition that says the list is there.
constexpr int32_t kSlotListPresent = 3;

// Analysis_Message ids of the subsystem.
constexpr int kMsgNotEnoughSamples = 6000;
constexpr int kMsgNormal = 6011;
constexpr int kMsgMinor = 6022;
constexpr int kMsgMajor = 6030;

// The last `n` components of an answer's name (n <= the name's length).
int32_t ComponentFromEnd(const SnmpOid& name, uint32_t fromEnd) {
  // Counts back from the last component, which is 0: for a name ending in .2.5, 0 gives 5 and 1
  // gives 2. The name must be longer than fromEnd, or the unsigned index wraps around.
  return static_cast<int32_t>(name.GetComponent(name.GetLength() - 1 - fromEnd));
}

// The kind bits that a function's class code stands for.
int32_t KindOfClass(const PCIFunction& f) {
  switch (f.m_iBaseClass) {
    case 1:  // mass storage
      switch (f.m_iSubclass) {
        case 0: return PciKindScsi;
        // Only this one programming interface counts as IDE; other values are filed under
        // PciKindOther.
        case 1: return f.m_iProgrammingInterface == 0x8a ? PciKindIde : PciKindOther;
        // RAID controllers carry two bits, so a search for either kind finds them.
        case 4: return PciKindOtherMassStorage | PciKindIde;
        case 0x80: return PciKindOtherMassStorage;
        default: return PciKindOther;
      }
    case 2:  // network
      return PciKindNetwork;
    case 6:  // bridge
      return f.m_iSubclass == 1 ? PciKindIsaBridge : PciKindOther;
    case 12:  // serial bus
      // Subclass 4 of the serial bus class is Fibre Channel.
      return f.m_iSubclass == 4 && f.m_iProgrammingInterface == 0 ? PciKindFibreChannel : PciKindOther;
    default:
      return PciKindOther;
  }
}

std::string SqlTime(const std::string& timeText) { return TimestampLiteralPrefix(timeText) + "'"; }

// Views of owned objects, for loops that need plain pointers.
template <class T>
std::vector<T*> Views(const std::vector<std::unique_ptr<T>>& owned) {
  // A snapshot: objects added to the owned list later do not appear in it, and the pointers last
  // only as long as their owners.
  std::vector<T*> views;
  views.reserve(owned.size());
  for (const auto& p : owned) views.push_back(p.get());
  return views;
}

// The bus number is passed separately because the model information carries only the name,
// supported speed and sort order used here.
std::unique_ptr<PCIBus> NewBus(int32_t busNumber, uint32_t slotMask, const HostBusInfo& info) {
  auto bus = std::make_unique<PCIBus>(busNumber);
  bus->SetSlotMask(slotMask);
  bus->SetBusName(info.m_sBusName);
  bus->GetSupportedSpeed() = info.m_supportedSpeed;
  bus->SetSortOrder(info.m_iSortOrder);
  return bus;
}

}  // namespace

PCISubsystem::PCISubsystem() : Subsystem("PCISubsystem") { SetNodeKey("PCISubsystem"); }

std::vector<PCIBus*> PCISubsystem::GetBuses() const { return Views(m_buses); }
std::vector<PCIDevice*> PCISubsystem::GetDevices() const { return Views(m_devices); }
std::vector<PCIFunction*> PCISubsystem::GetFunctions() const { return Views(m_functions); }
std::vector<BusLocation*> PCISubsystem::GetSlotList() const { return Views(m_slotList); }

PCISubsystem::~PCISubsystem() { ClearConfig(); }

std::string PCISubsystem::GetNodeName() {
  return "<!=PSST_Host_Buses_Tree=RUXMSG>Host Buses<!/PSST_Host_Buses_Tree>";
}

bool PCISubsystem::WriteConfigTree(FILE* file) {
  // The subsystem's own keys are set even when there is no file to write to.
  SetParentKey("Server");
  SetNodeKey("PCISubsystem");
  SetDepth(1);
  if (file == nullptr) return false;
  WriteConfigTreeLine(file);
  for (size_t i = 0; i < m_buses.size(); ++i) {
    PCIBus* bus = m_buses[i].get();
    bus->SetParentKey("PCISubsystem");
    // Numbered by position in the sorted list, not by bus number. The bus derives its children's
    // keys from this one, so it is set before the bus writes its tree.
    bus->SetNodeKey("PCISubsystem-PCI-" + std::to_string(i));
    bus->SetDepth(2);
    bus->WriteConfigTreeLine(file);
    bus->WriteConfigTree(file);
  }
  return true;
}

void PCISubsystem::ClearConfig() {
  HardwareComponent::Reset();
  m_throughput.Reset();
  // Buses refer to records without owning them, so they go before the records do.
  m_buses.clear();
  m_devices.clear();
  m_functions.clear();
  m_slotList.clear();
  m_pRemoteBoard.reset();
  // The base class still holds the bus pointers that AttachBusesAsChildren gave it; they must not
  // outlive the buses.
  ClearChildren();
  // Makes the next LoadConfig read the tables again. After a failed load this stays set, so the
  // load is retried.
  SetReloadNeeded(true);
}

void PCISubsystem::Reset() { ClearConfig(); }

uint32_t PCISubsystem::GetConfigIssueFlags() {
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  uint32_t flags = 0;
  // Buses with slots take part in the spread; a bus leaves it when its count is explained
  // (a full bus below the average, or one above it only through embedded devices).
  std::vector<PCIBus*> taking;
  int32_t n = 0;
  int32_t sum = 0;
  for (PCIBus* bus : Views(m_buses)) {
    // Considers every bus, also one without slots, which takes no part in the spread.
    if (bus->HasUnknownPerformanceClaimant()) flags |= kIssueUnknownPerformance;
    if (bus->GetSlotCount() > 0) {
      taking.push_back(bus);
      ++n;
      sum += bus->GetDeviceCount();
    }
  }
  // With no bus that has a slot there is no spread to judge.
  if (n > 0) {
    // The average rounded down and up: 7 devices on 3 buses allow 2 to 3 each.
    const int32_t lo = sum / n;
    const int32_t hi = (sum + n - 1) / n;
    std::vector<PCIBus*> kept;
    for (PCIBus* bus : taking) {
      const int32_t count = bus->GetDeviceCount();
      // With 1 and 5 devices on two buses the average is 3. The first stays if it has a free slot,
      // the second if not all its 5 devices are embedded; both then lie outside 3 and the spread
      // is uneven. If the first bus is full it drops out, and one bus alone is not judged.
      const bool keep = (count < lo && bus->GetOccupiedSlots() < bus->GetSlotCount()) ||
                        (lo <= count && count <= hi) || (count > hi && bus->GetEmbeddedCount() < count);
      if (keep) {
        kept.push_back(bus);
      } else {
        // Adjusts the totals for the second round only; lo and hi keep their first values
        // throughout this loop, so the order of the buses does not matter.
        --n;
        sum -= count;
      }
    }
    if (n > 1) {
      const int32_t lo2 = sum / n;
      const int32_t hi2 = (sum + n - 1) / n;
      for (PCIBus* bus : kept)
        if (bus->GetDeviceCount() < lo2 || bus->GetDeviceCount() > hi2) flags |= kIssueUneven;
    }
  }
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

void PCISubsystem::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=PSST_Bus_Configuration=RUXMSG>*Bus Configuration<!/PSST_Bus_Configuration>");
  for (size_t i = 0; i < m_buses.size(); ++i) {
    if (i > 0) lines.push_back("<br>");
    m_buses[i]->WriteDeviceListing(lines);
  }
  // Explains the (*) marks in the listings above.
  if (GetConfigIssueFlags() & kIssueUnknownPerformance) {
    lines.push_back("<br>");
    lines.push_back("<!=PSST_Unknown_Perf_Ind>Devices with unknown performance are marked with (*).<!/PSST_Unknown_Perf_Ind>");
  }
}

bool PCISubsystem::WriteStaticAnalysis(TextLines& lines) {
  lines.push_back("<!=PSST_Host_Buses=RUXMSG>*Host Buses<!/PSST_Host_Buses>");
  if (!IsLoaded()) {
    lines.push_back(
        "<!=PSST_PCI_Information=RUXMSG>PCI information could not be collected from the Lumerak Management "
        "agent.<!/PSST_PCI_Information>");
    return false;
  }
  // Only the uneven spread is reported here, because each bus below names its own devices of
  // unknown performance.
  if (GetConfigIssueFlags() & kIssueUneven) WriteConfigIssues(lines, kIssueUneven);
  for (PCIBus* bus : Views(m_buses)) bus->WriteStaticAnalysis(lines);
  return true;
}

bool PCISubsystem::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  const size_t before = lines.size();
  if (flags & kIssueUneven)
    lines.push_back(
        "<!=PSST_PCI_Devices=RUXMSG>PCI Devices are not evenly distributed among the available PCI buses. "
        "<!/PSST_PCI_Devices><!=PSST_PCI_Devices_Note=RUXMSG>Note that embedded PCI devices are also "
        "considered.<!/PSST_PCI_Devices_Note>");
  if (flags & kIssueUnknownPerformance)
    lines.push_back(
        "<!=PSST_Unknown_Performance=RUXMSG>The performance of at least one device is not considered when "
        "analyzing bus performance.<!/PSST_Unknown_Performance>");
  return lines.size() > before;
}

void PCISubsystem::SetAnalysisSamples(int count) {
  Subsystem::SetAnalysisSamples(count);
  m_throughput.SetAnalysisSamples(GetAnalysisSamples());
  // Passes on the raw count, as each bus applies the limits itself. Only buses that exist at this
  // moment receive it.
  for (PCIBus* bus : Views(m_buses)) bus->SetAnalysisSamples(count);
}

bool PCISubsystem::SampleMetrics() {
  if (!IsLoaded()) return false;
  double sum = 0;
  for (PCIBus* bus : Views(m_buses)) {
    // Sampling comes first, so that the value read next is the new one and the total matches the
    // buses' own samples.
    bus->SampleMetrics();
    sum += bus->GetThroughput().GetCurrent();
  }
  m_throughput.AddSample(sum);
  CountSample();
  return true;
}

bool PCISubsystem::AnalyzePerformance() {
  if (!IsLoaded()) {
    SetStatus(StatusUnknown, kMessageNoData);
    return false;
  }
  int worst = StatusNormal;
  bool allValid = true;
  for (PCIBus* bus : Views(m_buses)) {
    // Buses are graded even if the subsystem lacks samples, so each one's own status is brought up
    // to date.
    bus->AnalyzePerformance();
    // Relies on a worse status having the higher number. Without any bus the result stays normal
    // and valid.
    if (bus->GetPerformance() > worst) worst = bus->GetPerformance();
    if (!bus->IsValid()) allValid = false;
  }
  SetValid(allValid);
  if (!HasEnoughSamples()) {
    SetStatus(StatusUnknown, kMsgNotEnoughSamples);
    return true;
  }
  switch (worst) {
    case StatusNormal: SetStatus(StatusNormal, kMsgNormal); break;
    case StatusMinor: SetStatus(StatusMinor, kMsgMinor); break;
    case StatusMajor: SetStatus(StatusMajor, kMsgMajor); break;
    // Reached only if a bus reports a status above major.
    default: SetStatus(StatusUnknown, kMessageNoData); break;
  }
  return true;
}

bool PCISubsystem::WriteConfig(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements) {
  const std::string key = SqlText(deviceKey);
  const std::string time = SqlTime(cfgTime);
  // Buses come first, then one row for each record listed on them. Records that were never listed,
  // or were dropped as unclaimed bridges, get no row.
  for (PCIBus* bus : Views(m_buses))
    statements.push_back(
        "INSERT INTO Host_Bus_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, Bus_Number, Bus_Name) VALUES (" + key + ", " +
        time + ", " + IntToText(bus->GetNodeSeq()) + ", " + IntToText(bus->GetBusNumber()) + ", " +
        SqlText(bus->GetBusName()) + ")");
  for (PCIBus* bus : Views(m_buses))
    for (PCIDevice* d : bus->GetDevices())
      statements.push_back(
          "INSERT INTO PCI_Device_Cfg (TAV_Device_Key, Cfg_Time, Bus_Number, Device_Number, PCI_Slot_Number, "
          "Device_Name) VALUES (" +
          key + ", " + time + ", " + IntToText(bus->GetBusNumber()) + ", " + IntToText(d->GetDeviceNumber()) + ", " +
          IntToText(d->GetSlot()) + ", " + SqlText(d->GetName()) + ")");
  return true;
}

bool PCISubsystem::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                                StatementList& statements) {
  // Having no buses is a success with nothing to store.
  if (m_buses.empty()) return true;
  const std::string key = SqlText(deviceKey);
  const std::string cfg = SqlTime(cfgTime);
  const std::string sample = SqlTime(sampleTime);
  const std::string columns = HardwareComponent::MetricsRowHeaderColumns({"Bus_Number"});
  for (PCIBus* bus : Views(m_buses))
    statements.push_back("INSERT INTO PCI_Bus_Metrics (" + columns + ", MBytes_Per_Sec, Bus_Utilization_Pct) VALUES (" +
                         bus->MetricsRowHeaderValues(key, sample, {IntToText(bus->GetBusNumber())}, cfg) + ", " +
                         FormatNumber(bus->GetThroughput().GetCurrent()) + ", " +
                         FormatNumber(bus->GetUtilization().GetCurrent()) + ")");
  return true;
}

// Returns true only when the tables were read anew; false means either that no reload was due or
// that a read failed.
bool PCISubsystem::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  Subsystem::LoadConfig(session, agentInfo);
  if (!IsReloadNeeded()) return false;
  ClearConfig();
  // The first failed read skips the rest. Rows already taken are thrown away, so a partly read
  // table is never shown.
  if (!ReadSlotTable(session) || !ReadFunctionTable(session) || !ReadSlotList(session)) {
    ClearConfig();
    return false;
  }
  // The order matters: kinds must be known before AssignDevicesToBuses filters by them, and buses
  // must be sorted before they become children. The remote board is looked for after
  // BuildHostBuses, which may rename records.
  BuildHostBuses();
  SortBuses();
  SetDeviceKinds();
  MarkListedSlots();
  CreateRemoteBoard();
  AssignDevicesToBuses();
  AttachBusesAsChildren();
  InitializeMetrics();
  // Comes last, because ClearConfig above has just asked for a reload.
  SetReloadNeeded(false);
  return true;
}

bool PCISubsystem::InValidateConfig(SnmpSession&) { return false; }

bool PCISubsystem::InitializeMetrics() {
  for (PCIBus* bus : Views(m_buses)) bus->InitializeDisplayMetrics();
  ClearDisplayMetrics();
  AddDisplayMetric(&m_throughput, 100.0);
  return true;
}

// Nothing is polled here; the throughput comes from the claimants' own metrics in SampleMetrics.
bool PCISubsystem::CollectMetrics(SnmpSession&) { return true; }

bool PCISubsystem::ReadSlotTable(SnmpSession& session) {
  try {
    SnmpTableWalk walk(session, kSlotColumn);
    SnmpValue value;
    while (walk.Next(value)) {
      const SnmpOid name = value.GetNameOid();
      // The row's index ends in bus and device number, in that order.
      m_devices.push_back(std::make_unique<PCIDevice>(ComponentFromEnd(name, 1), ComponentFromEnd(name, 0)));
      PCIDevice* record = m_devices.back().get();
      record->SetSlot(value.GetInteger());
      const std::string suffix =
          "." + std::to_string(record->GetBusNumber()) + "." + std::to_string(record->GetDeviceNumber());
      // Builds the name of another column in the same row: for bus 2 and device 5, column 6 ends
      // in 6.2.5.
      auto column = [&](int n) { return std::string(kSlotTableEntry) + std::to_string(n) + suffix; };
      record->SetName(session.GetText(column(5)));
      record->SetSlotWidth(session.GetInteger(column(6)));
      record->SetColumn8(session.GetInteger(column(8)));
      record->SetColumn9(session.GetInteger(column(9)));
      record->SetBusType(session.GetInteger(column(10)));
      record->SetColumn11(session.GetInteger(column(11)));
      record->SetColumn12(session.GetInteger(column(12)));
      record->SetClock(session.GetInteger(column(13)));
      // Emptiness is told by the name alone, compared exactly.
      record->SetEmpty(record->GetName() == PCIDevice::kEmptyName);
    }
  } catch (const CWOLKException&) {
    // One failed request fails the table; LoadConfig discards the records read before it.
    return false;
  }
  return true;
}

bool PCISubsystem::ReadFunctionTable(SnmpSession& session) {
  try {
    SnmpTableWalk walk(session, kFunctionClassColumn);
    SnmpValue value;
    while (walk.Next(value)) {
      const std::vector<uint8_t> octets = value.GetBytes();
      // Without a subclass the function cannot be classified, so the row is left out.
      if (octets.size() < 2) continue;
      const SnmpOid name = value.GetNameOid();
      m_functions.push_back(std::make_unique<PCIFunction>());
      PCIFunction* f = m_functions.back().get();
      f->m_iBusNumber = ComponentFromEnd(name, 2);
      f->m_iDeviceNumber = ComponentFromEnd(name, 1);
      f->m_iFunctionNumber = ComponentFromEnd(name, 0);
      // The octets run from the most specific part to the base class. With only two of them the
      // base class is 0, which KindOfClass turns into PciKindOther.
      f->m_iProgrammingInterface = octets[0];
      f->m_iSubclass = octets[1];
      f->m_iBaseClass = octets.size() > 2 ? octets[2] : 0;
      f->m_sName = session.GetText(std::string(kFunctionNameColumn) + "." + std::to_string(f->m_iBusNumber) + "." +
                                   std::to_string(f->m_iDeviceNumber) + "." + std::to_string(f->m_iFunctionNumber));
    }
  } catch (const CWOLKException&) {
    return false;
  }
  return true;
}

bool PCISubsystem::ReadSlotList(SnmpSession& session) {
  try {
    if (session.GetInteger(kSlotListCondition) != kSlotListPresent) return true;
  } catch (const CWOLKException&) {
    return true;  // no slot list is no failure
  }
  try {
    SnmpTableWalk walk(session, kSlotListColumn);
    SnmpValue value;
    while (walk.Next(value)) {
      // Both numbers come from the row's index; the value itself is not used.
      const SnmpOid name = value.GetNameOid();
      auto entry = std::make_unique<BusLocation>();
      entry->m_iFirst = ComponentFromEnd(name, 1);
      entry->m_iSlot = ComponentFromEnd(name, 0);
      m_slotList.push_back(std::move(entry));
    }
  } catch (const CWOLKException&) {
    // Once the condition says that the list is there, failing to read it does fail the load.
    return false;
  }
  return true;
}

// Walks the records in table order and opens a bus whenever the bus number changes. This needs the
// rows grouped by bus, as an SNMP walk delivers them by index; a number coming back later would
// open the bus again.
void PCISubsystem::BuildHostBuses() {
  const bool merged = m_sModelName == kMergedBusModel;
  // Found out beforehand, because bus 3 can come up before the bus that decides whether it is held
  // back.
  bool hasBus8or11 = false;
  if (merged)
    for (PCIDevice* d : Views(m_devices))
      if (d->GetBusNumber() == 8 || d->GetBusNumber() == 11) hasBus8or11 = true;

  int32_t current = -1;
  // Slot bits met so far on any bus, used to recognise a card that shows up again behind a bridge.
  uint32_t seen = 0;
  PCIBus* last = nullptr;
  // The merged model: last records seen on buses 3 and 7, and bus 3 held back until a
  // hidden bus 8 or 11 names it.
  PCIDevice* lastOnBus3 = nullptr;
  PCIDevice* lastOnBus7 = nullptr;
  bool pending = false;
  bool collectingPending = false;
  uint32_t pendingMask = 0;
  HostBusInfo pendingInfo;

  for (PCIDevice* d : Views(m_devices)) {
    const int32_t bus = d->GetBusNumber();
    const int32_t slot = d->GetSlot();
    const uint32_t bit = SlotBit(slot);
    if (merged && bus == 3) lastOnBus3 = d;
    if (merged && bus == 7) lastOnBus7 = d;

    if (bus != current) {
      if (slot != 0 && (seen & bit)) {
        // A slot already seen on an earlier bus: the same card seen through a bridge.
        if (slot != -1 && !merged) continue;
      } else if (slot != 0) {
        seen |= bit;
      }
      current = bus;
      last = nullptr;
      collectingPending = false;
      HostBusInfo info;
      const bool found = info.Load(m_sModelName, bus);
      // A bus that the model information does not know is still shown; only one marked as not
      // displayed is hidden.
      if (found && !info.m_bDisplayed) {
        if (merged && (bus == 8 || bus == 11) && pending) {
          // The device's name comes from this record for bus 8, but from the last record of bus 7
          // for bus 11.
          PCIDevice* source = bus == 8 ? d : lastOnBus7;
          if (lastOnBus3 != nullptr && source != nullptr) {
            // The card is to appear on bus 3, so its record there takes the name and no longer
            // counts as empty. The source record loses its name below, and the card is not shown
            // twice.
            lastOnBus3->SetName(source->GetName());
            lastOnBus3->SetEmpty(false);
          }
          m_buses.push_back(NewBus(3, pendingMask, pendingInfo));
          if (source != nullptr) {
            source->SetName("");
            source->SetClaimant(nullptr);
          }
          pending = false;
        }
        // The last bus stays null, so further records of a hidden bus add no slots.
        continue;
      }
      if (merged && bus == 3 && hasBus8or11) {
        // Two flags, because they end at different times: bus 3 waits until the merge or the end
        // of the table, but gathers slots only while the walk is still on it.
        pending = true;
        collectingPending = true;
        pendingMask = bit;
        pendingInfo = info;
        continue;
      }
      // The mask starts with the first record's bit. For an embedded device that is bit 31, which
      // the slot count leaves out.
      m_buses.push_back(NewBus(bus, bit, info));
      last = m_buses.back().get();
    } else if (slot > 0) {
      // Further slots are noted as seen only for a bus that is shown or held back; of a hidden bus
      // only the first record's slot is.
      if (last != nullptr) {
        last->AddSlotBit(bit);
        seen |= bit;
      } else if (collectingPending) {
        pendingMask |= bit;
        seen |= bit;
      }
    }
  }
  // Bus 3 held back for a merge that never came is still a bus of the server.
  if (pending) m_buses.push_back(NewBus(3, pendingMask, pendingInfo));
}

// Buses of equal sort order may change places. Only ownership moves between positions, so pointers
// to the buses stay valid.
void PCISubsystem::SortBuses() {
  for (size_t i = 0; i < m_buses.size(); ++i)
    for (size_t j = i + 1; j < m_buses.size(); ++j)
      if (m_buses[j]->GetSortOrder() < m_buses[i]->GetSortOrder()) std::swap(m_buses[i], m_buses[j]);
}

void PCISubsystem::SetDeviceKinds() {
  for (PCIFunction* f : Views(m_functions)) {
    PCIDevice* record = FindDeviceByBusDevice(f->m_iBusNumber, f->m_iDeviceNumber);
    // Functions of a device missing from the slot table are ignored.
    if (record == nullptr) continue;
    // Every function of a card in a slot counts for the card's first record.
    if (record->GetSlot() > 0) record = FindDeviceBySlot(record->GetSlot());
    // The lookup by slot finds at least the record it started from, so it is not null here. Kinds
    // add up: a card with SCSI and network functions ends with 36.
    record->AddKinds(KindOfClass(*f));
  }
}

void PCISubsystem::MarkListedSlots() {
  for (BusLocation* entry : Views(m_slotList)) {
    // Slots on the list that have no record are passed over; otherwise the slot's first record is
    // marked.
    PCIDevice* record = FindDeviceBySlot(entry->m_iSlot);
    if (record != nullptr) record->SetListed(true);
  }
}

void PCISubsystem::CreateRemoteBoard() {
  for (PCIDevice* d : Views(m_devices)) {
    if (!RemoteManagementBoard::IsRemoteBoardName(d->GetName())) continue;
    auto board = std::make_unique<RemoteManagementBoard>(*d);
    // The first matching name decides: if that board is in no slot, none is created and later
    // records are not tried.
    if (board->GetPciSlot() < 1) return;
    m_pRemoteBoard = std::move(board);
    // The claim goes to the first record of the slot, which need not be the one whose name
    // matched, because a card is listed by its first record.
    PCIDevice* record = FindDeviceBySlot(m_pRemoteBoard->GetPciSlot());
    record->SetClaimant(m_pRemoteBoard.get());
    record->SetName(m_pRemoteBoard->GetModelName());
    return;
  }
}

// Decides which records are listed, and thereby counted, sampled and stored. The others stay owned
// and can still be found by the Find methods.
void PCISubsystem::AssignDevicesToBuses() {
  uint32_t placed = 0;
  for (PCIDevice* d : Views(m_devices)) {
    const int32_t slot = d->GetSlot();
    // Empty slots skip this test and are listed each time they occur.
    if (slot > 0 && !d->IsEmpty()) {
      const uint32_t bit = SlotBit(slot);
      // Only the first record of a card with several devices is listed.
      if (placed & bit) continue;
      placed |= bit;
    } else if (slot <= 0 && d->GetKinds() == PciKindOther) {
      // Compares the whole value, so an embedded device with another kind beside PciKindOther
      // stays, and so does one for which no function was read, with kinds 0.
      continue;  // an embedded device of no kind worth showing
    }
    for (PCIBus* bus : Views(m_buses)) {
      // A record whose bus is not displayed finds no match and remains unlisted.
      if (bus->GetBusNumber() == d->GetBusNumber()) {
        bus->AddDevice(d);
        break;
      }
    }
  }
}

void PCISubsystem::AttachBusesAsChildren() {
  for (PCIBus* bus : Views(m_buses)) {
    // Sorting has to wait until the records are assigned.
    bus->SortDevicesBySlot();
    AddChild(bus);
  }
}

// Returns the first match in table order; slot 0 would give the first embedded device.
PCIDevice* PCISubsystem::FindDeviceBySlot(int32_t slot) {
  for (PCIDevice* d : Views(m_devices))
    if (d->GetSlot() == slot) return d;
  return nullptr;
}

// Leaves out records with the bridge bit, which FindChipsetDevice covers. An embedded record of
// kinds 130, bridge and IDE, is found only there. Claimed records are not passed over, so the same
// one can be returned again.
PCIDevice* PCISubsystem::FindEmbeddedDevice(int32_t kindMask) {
  for (PCIDevice* d : Views(m_devices))
    if (d->GetSlot() == 0 && !(d->GetKinds() & PciKindIsaBridge) && (d->GetKinds() & kindMask)) return d;
  return nullptr;
}

// Needs the bridge bit and, beside it, a match with the mask: the counterpart of
// FindEmbeddedDevice for functions that share a device with an ISA bridge.
PCIDevice* PCISubsystem::FindChipsetDevice(int32_t kindMask) {
  for (PCIDevice* d : Views(m_devices))
    if (d->GetSlot() == 0 && (d->GetKinds() & PciKindIsaBridge) && (d->GetKinds() & kindMask)) return d;
  return nullptr;
}

PCIDevice* PCISubsystem::FindDeviceByBusDevice(int32_t busNumber, int32_t deviceNumber) {
  for (PCIDevice* d : Views(m_devices))
    if (d->GetBusNumber() == busNumber && d->GetDeviceNumber() == deviceNumber) return d;
  return nullptr;
}

// To be called after the components have made their claims, or bridges still to be claimed would
// leave the listing, and before the counts are first asked for.
bool PCISubsystem::DropUnclaimedChipsetDevices() {
  for (PCIBus* bus : Views(m_buses)) bus->DropUnclaimedChipsetDevices();
  return true;
}

// Also needs the claims: without a claimant a bus has no slot to go by and simply takes its
// supported speed, if that is known.
bool PCISubsystem::SetOperatingSpeeds() {
  for (PCIBus* bus : Views(m_buses)) bus->SetOperatingSpeeds();
  return true;
}

void PCISubsystem::WriteInventorySummary(TextLines& lines) {
  // Zero buses take the plural text: "0 PCI Buses".
  if (m_buses.size() == 1)
    lines.push_back("<!=PSST_1_PCI_Bus=RUXMSG>1 PCI Bus<!/PSST_1_PCI_Bus>");
  else
    lines.push_back(std::to_string(m_buses.size()) + "<!=PSST_PCI_Buses=RUXMSG> PCI Buses<!/PSST_PCI_Buses>");
}

int32_t PCISubsystem::GetBytesPerSample() const {
  // Grows with the number of buses, so it is 0 until a configuration is loaded.
  return static_cast<int32_t>(m_buses.size()) * kBytesPerBusSample;
}
