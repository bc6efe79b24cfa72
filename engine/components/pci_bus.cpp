/*
 * Turns the records listed on one host bus into counts, issue flags, page text, samples and a
 * performance grade. Records are added and sorted first, unclaimed bridges leave once the claims
 * are in, and SetOperatingSpeeds then gives the bus and its claimants the speeds that sampling and
 * grading rest on. Counts and issue flags are worked out at the first question and kept, so
 * nothing should ask for them before the list, the claimants and the speeds are final.
 */
#include "engine/components/pci_bus.h"

#include <utility>

#include "engine/components/controller.h"
#include "engine/components/pci_device.h"
#include "engine/framework/performance_status.h"

namespace {

// Analysis_Message ids of a host bus.
constexpr int kBusMsgNotEnoughSamples = 6200;
constexpr int kBusMsgSpeedUnknown = 6201;
constexpr int kBusMsgNormal = 6210;
constexpr int kBusMsgNormalSomeUnknown = 6211;
constexpr int kBusMsgMinor = 6220;
// Goes out with StatusNormal, not StatusMinor; see AnalyzePerformance.
constexpr int kBusMsgMinorSomeUnknown = 6221;
constexpr int kBusMsgMajor = 6230;

const char kPciSpeedNotDetermined[] =
    "<!=PPBT_PCI_Speed=RUXMSG>The operating PCI speed cannot be determined.<!/PPBT_PCI_Speed>";

}  // namespace

PCIBus::PCIBus(int32_t busNumber) : HardwareComponent("PCI"), m_iBusNumber(busNumber) {}

std::string PCIBus::GetNodeName() { return m_sBusName; }

bool PCIBus::WriteConfigTree(FILE* file) {
  if (file == nullptr) return false;
  for (int i = 0; i < GetChildCount(); ++i) {
    GenericObject* child = GetChild(i);
    // The child's keys build on this bus's own key and depth, so the caller sets those first.
    // Under PCISubsystem-PCI-0, child 2 becomes PCISubsystem-PCI-0-AC-2.
    child->SetParentKey(GetNodeKey());
    child->SetNodeKey(GetNodeKey() + "-AC-" + std::to_string(i));
    child->SetDepth(GetDepth() + 1);
    child->WriteConfigTreeLine(file);
    child->WriteConfigTree(file);
  }
  return true;
}

// Fills the values behind the five count getters in one pass. A record added or a claimant set
// after the first call no longer changes them.
void PCIBus::ComputeCounts() {
  if (m_bCountsComputed) return;
  m_iSlotCount = 0;
  // Only the low 16 bits are slots: SlotBit puts slot 1 at bit 0 and slot 0 at bit 31. A mask of
  // 0x80000003, from an embedded device and slots 1 and 2, therefore counts as 2.
  for (int bit = 0; bit < 16; ++bit)
    if (m_uSlotMask & (1u << bit)) ++m_iSlotCount;
  m_iDeviceCount = m_iOccupiedSlots = m_iEmbeddedCount = 0;
  m_bUnknownPerformanceClaimant = false;
  for (PCIDevice* d : m_devices) {
    // A record with a negative slot counts as a device but neither as occupied nor as embedded, so
    // the device count can exceed the sum of the other two.
    if (!d->IsEmptySlot()) ++m_iDeviceCount;
    if (d->IsOccupiedSlot()) ++m_iOccupiedSlots;
    if (d->IsEmbeddedDevice()) ++m_iEmbeddedCount;
    if (d->GetClaimant() != nullptr && d->GetClaimant()->IsPerformanceUnknown()) m_bUnknownPerformanceClaimant = true;
  }
  m_bCountsComputed = true;
}

int32_t PCIBus::GetSlotCount() {
  ComputeCounts();
  return m_iSlotCount;
}

int32_t PCIBus::GetDeviceCount() {
  ComputeCounts();
  return m_iDeviceCount;
}

int32_t PCIBus::GetOccupiedSlots() {
  ComputeCounts();
  return m_iOccupiedSlots;
}

int32_t PCIBus::GetEmbeddedCount() {
  ComputeCounts();
  return m_iEmbeddedCount;
}

bool PCIBus::HasUnknownPerformanceClaimant() {
  ComputeCounts();
  return m_bUnknownPerformanceClaimant;
}

// The first answer is kept, so asking before SetOperatingSpeeds would hold on to
// kIssueSpeedUnknown even after a speed is settled.
uint32_t PCIBus::GetConfigIssueFlags() {
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  uint32_t flags = 0;
  if (HasUnknownPerformanceClaimant()) flags |= kIssueUnknownPerformance;
  if (!m_operatingSpeed.IsKnown()) flags |= kIssueSpeedUnknown;
  for (PCIDevice* d : m_devices)
    if (d->IsWideCardInNarrowSlot()) flags |= kIssueWideCardInNarrowSlot;
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

bool PCIBus::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  const size_t before = lines.size();
  if (flags & kIssueUnknownPerformance)
    lines.push_back(
        "<!=PPBT_Unknown_Perf=RUXMSG>The performance of at least one device is not considered when analyzing bus "
        "performance.<!/PPBT_Unknown_Perf>");
  if (flags & kIssueSpeedUnknown) lines.push_back(kPciSpeedNotDetermined);
  if (flags & kIssueWideCardInNarrowSlot)
    lines.push_back(
        "<!=PPBT_64_Bit_Into_32_Bit_Slot=RUXMSG>A 64 bit device is inserted into a 32 bit "
        "slot.<!/PPBT_64_Bit_Into_32_Bit_Slot>");
  // True only when a flag produced a line; bits without a text here add nothing.
  return lines.size() > before;
}

bool PCIBus::WriteStaticAnalysis(TextLines& lines) {
  // With issues the name stands on a line of its own above them; without, it shares its line with
  // the all-clear text.
  const std::string head = "<b>" + m_sBusName + ":</b>";
  const uint32_t flags = GetConfigIssueFlags();
  if (flags != 0) {
    lines.push_back(head);
    WriteConfigIssues(lines, flags);
  } else {
    lines.push_back(head +
                    "<!=PPBT_No_Configuration_Issue=RUXMSG> No configuration issues "
                    "identified.<!/PPBT_No_Configuration_Issue>");
  }
  return true;
}

void PCIBus::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=PPBT_PCI_Support=RUXMSG>*PCI Support<!/PPBT_PCI_Support>");
  const PCISpeed& s = m_supportedSpeed;
  const PCISpeed& o = m_operatingSpeed;
  const std::string operatingAt = "<!=PPBT_Operationg_At=RUXMSG>Operating at <!/PPBT_Operationg_At>";
  if (s.IsKnown() && o.IsKnown()) {
    std::string line = operatingAt + o.GetShortDescription();
    // Codes are compared, not texts. A bus supporting 64 but running at 32 reads "Operating at
    // 33-MHz PCI (66-MHz PCI supported)."
    if (o.GetCode() == s.GetCode())
      line += "<!=PPBT_Maximum=RUXMSG> (maximum).<!/PPBT_Maximum>";
    else
      line += "<!=PPBT_Parenthetic=RUXMSG> (<!/PPBT_Parenthetic>" + s.GetShortDescription() +
              "<!=PPBT_Supported=RUXMSG> supported).<!/PPBT_Supported>";
    lines.push_back(line);
  } else if (s.IsKnown()) {
    lines.push_back("<!=PPBT_This_Bus_Supports=RUXMSG>This Bus supports <!/PPBT_This_Bus_Supports>" +
                    s.GetShortDescription() +
                    "<!=PPBT_But_PCI_Speed=RUXMSG>, but the operating PCI speed cannot be determined.<!/PPBT_But_PCI_Speed>");
  } else if (o.IsKnown()) {
    // The full text names the width as well: code 64 reads "64-Bit/66-MHz PCI" here but "66-MHz
    // PCI" in short form.
    lines.push_back(operatingAt + o.GetFullDescription() + "<!=PPBT_Period=RUXMSG>.<!/PPBT_Period>");
  } else {
    lines.push_back(kPciSpeedNotDetermined);
  }
  if (!m_devices.empty()) {
    lines.push_back("<br>");
    lines.push_back("<!=PPBT_PCI_Device=RUXMSG>*PCI Devices<!/PPBT_PCI_Device>");
    for (PCIDevice* d : m_devices) d->WriteDeviceLine(lines);
  }
  // Explains the (*) that WriteDeviceLine puts behind a claimant of unknown performance.
  if (GetConfigIssueFlags() & kIssueUnknownPerformance) {
    lines.push_back("<br>");
    lines.push_back("<!=PPBT_Unknown_Perf_Ind>Devices with unknown performance are marked with (*).<!/PPBT_Unknown_Perf_Ind>");
  }
}

void PCIBus::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  // The metrics follow the bus's window (kept in 2..25), so that a window set below 2
  // still leaves the statistics running.
  m_throughput.SetAnalysisSamples(GetAnalysisSamples());
  m_utilization.SetAnalysisSamples(GetAnalysisSamples());
}

// Adds up what the claimants currently report; a bus without claimants still records a sample of
// 0.
bool PCIBus::SampleMetrics() {
  double sum = 0;
  double util = 0;
  for (PCIDevice* d : m_devices) {
    // The second port of a card carries traffic of its own, so it is added like the first.
    for (Controller* c : {d->GetClaimant(), d->GetSecondClaimant()}) {
      if (c == nullptr) continue;
      const double v = c->GetThroughput().GetCurrent();
      sum += v;
      // Each share is taken against the claimant's own speed, not the bus's. 66 MB/s at 32-bit/33
      // MHz is 50 percent and 66 MB/s at 64-bit/66 MHz is 12.5, together 62.5. A claimant without
      // a known speed adds throughput but no utilisation.
      if (c->GetOperatingSpeed().IsKnown()) util += c->GetOperatingSpeed().UtilizationPercent(v);
    }
  }
  m_throughput.AddSample(sum);
  m_utilization.AddSample(util);
  CountSample();
  return true;
}

bool PCIBus::AnalyzePerformance() {
  const int32_t code = m_operatingSpeed.GetCode();
  // Without a speed there is no bandwidth to grade against. The bus becomes invalid, which makes
  // the whole subsystem's result invalid too.
  if (code == PCISpeed::kUnknown || code == PCISpeed::kPciXUnknownClock) {
    SetStatus(StatusUnknown, kBusMsgSpeedUnknown);
    SetValid(false);
    return true;
  }
  if (HasEnoughSamples()) {
    // The average is graded, not the latest sample, so one peak does not decide. The limits belong
    // to the higher grade: exactly 60 is minor and exactly 75 is major.
    const double a = m_utilization.GetAverage();
    const bool someUnknown = HasUnknownPerformanceClaimant();
    if (a < kMinorUtilization)
      SetStatus(StatusNormal, someUnknown ? kBusMsgNormalSomeUnknown : kBusMsgNormal);
    else if (a < kMajorUtilization)
      // Below the major threshold a bus with unmeasured devices is not blamed.
      SetStatus(someUnknown ? StatusNormal : StatusMinor, someUnknown ? kBusMsgMinorSomeUnknown : kBusMsgMinor);
    else
      SetStatus(StatusMajor, kBusMsgMajor);
  } else {
    SetStatus(StatusUnknown, kBusMsgNotEnoughSamples);
  }
  // Too few samples leave the status unknown but the bus valid, unlike a missing speed.
  SetValid(true);
  return true;
}

// Duplicates are not checked: a record added twice would be listed, counted and sampled twice.
void PCIBus::AddDevice(PCIDevice* record) {
  if (record != nullptr) m_devices.push_back(record);
}

// Embedded devices, at slot 0, come before the numbered slots. Records of equal slot may change
// places, as the swaps do not keep their order.
void PCIBus::SortDevicesBySlot() {
  for (size_t i = 0; i < m_devices.size(); ++i)
    for (size_t j = i + 1; j < m_devices.size(); ++j)
      if (m_devices[j]->GetSlot() < m_devices[i]->GetSlot()) std::swap(m_devices[i], m_devices[j]);
}

void PCIBus::DropUnclaimedChipsetDevices() {
  std::vector<PCIDevice*> kept;
  for (PCIDevice* d : m_devices) {
    // The bridge bit may stand among others: an embedded record of kinds 130, bridge and IDE,
    // leaves too unless something claimed it. Claims must therefore be made before this runs.
    if (d->GetSlot() == 0 && d->GetClaimant() == nullptr && (d->GetKinds() & PciKindIsaBridge)) {
      // Only the listing loses the record; the subsystem still owns it under its new name. A
      // second run does not mark it again, since it is no longer in the list.
      d->SetName(d->GetName() + " - REMOVE");
      continue;
    }
    kept.push_back(d);
  }
  m_devices.swap(kept);
}

void PCIBus::SetOperatingSpeeds() {
  PCISpeed speed(PCISpeed::kUnknown);
  for (PCIDevice* d : m_devices) {
    if (d->GetClaimant() == nullptr) continue;
    // The first claimed record whose slot data give a known speed decides for the whole bus; later
    // ones are not compared.
    const int32_t slotCode = d->GetSlotSpeedCode();
    if (PCISpeed::IsKnownCode(slotCode)) {
      speed.SetCode(slotCode);
      break;
    }
  }
  // Otherwise the supported speed is narrowed by one claimant after another: 2048 with a device of
  // 64 gives 64, and then a device of 16 brings it to 32.
  if (!speed.IsKnown() && m_supportedSpeed.IsKnown()) {
    speed = m_supportedSpeed;
    for (PCIDevice* d : m_devices)
      if (d->GetClaimant() != nullptr) speed.Negotiate(d->GetClaimant()->GetSupportedSpeed());
  }
  // Negotiation can also end without a usable speed, as when 2048 meets a device of code 1 and
  // becomes 8. The bus and its claimants then keep the speeds they had.
  if (!speed.IsKnown()) return;
  m_operatingSpeed = speed;
  for (PCIDevice* d : m_devices) {
    Controller* claimant = d->GetClaimant();
    if (claimant == nullptr) continue;
    // Works on a copy, because combining overwrites the code and the claimant's supported speed
    // must survive.
    PCISpeed c = claimant->GetSupportedSpeed();
    if (claimant->GetPciSlot() != 0 && d->GetSlotWidth() == PCIDevice::kSlotWidth32)
      c.CombineInSlot(m_operatingSpeed, 32);
    else if (claimant->GetPciSlot() != 0 && d->GetSlotWidth() == PCIDevice::kSlotWidth64)
      c.CombineInSlot(m_operatingSpeed, 64);
    else
      c.Combine(m_operatingSpeed);
    claimant->SetOperatingSpeed(c);
    // The second port takes the first one's result; its own supported speed is not consulted.
    if (d->GetSecondClaimant() != nullptr) d->GetSecondClaimant()->SetOperatingSpeed(c);
  }
}

void PCIBus::InitializeDisplayMetrics() {
  ClearDisplayMetrics();
  AddDisplayMetric(&m_throughput, 100.0);
  AddDisplayMetric(&m_utilization, 1.0);
}

void PCIBus::WriteDeviceListing(TextLines& lines) {
  lines.push_back("<b>" + m_sBusName + "</b>");
  for (PCIDevice* d : m_devices) d->WriteDeviceLine(lines);
  if (m_devices.empty())
    lines.push_back("<!=PPBT_No_Monitored_Devices=RUXMSG>No monitored devices on this bus.<!/PPBT_No_Monitored_Devices>");
}
