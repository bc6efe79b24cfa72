/*
 * Answers what a PCI-matched card leaves to its base: what to call it, how long its sampling
 * window is and which PCI protocol it runs at. Name and host name both come from the virtual
 * GetNodeName, so a derived class that overrides it changes both. The protocol sentence is built
 * from the supported and operating speed codes held by the object. The two report writers add no
 * lines and return success unless a derived class overrides them.
 */
#include "engine/components/controller.h"

namespace {

const char kOperatingAt[] = "<!=PPACT_Operating_At=RUXMSG>Operating at <!/PPACT_Operating_At>";
const char kInfoNotDetermined[] =
    "<!=PPACT_PCI_Info_Not_Determined=RUXMSG>PCI information cannot be determined.<!/PPACT_PCI_Info_Not_Determined>";

bool IsUnknownOrPciXUnknown(int32_t code) {
  return code == PCISpeed::kUnknown || code == PCISpeed::kPciXUnknownClock;
}

}  // namespace

Controller::Controller() : HardwareComponent("Controller") {}

Controller::Controller(const std::string& typeName) : HardwareComponent(typeName) {}

Controller::~Controller() = default;

std::string Controller::GetNodeName() {
  if (m_iPciSlot == 0) return m_sModelName;
  return m_sModelName + "<!=PPACT_In_Slot=RUXMSG> in Slot <!/PPACT_In_Slot>" + std::to_string(m_iPciSlot);
}

bool Controller::WriteStaticAnalysis(TextLines&) { return true; }

bool Controller::WriteConfigIssues(TextLines&, uint32_t) { return true; }

void Controller::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  // The metric follows the component's window (kept in 2..25), so that a window set
  // below 2 still leaves the statistics running.
  m_throughput.SetAnalysisSamples(GetAnalysisSamples());
}

void Controller::SetModelId(int32_t modelId) { m_iModelId = modelId; }

bool Controller::IsEmbedded() { return m_bEmbedded; }

std::string Controller::GetHostName(std::string& hostName) {
  hostName = GetNodeName();
  return hostName;
}

std::string Controller::DescribePciProtocol() {
  const int32_t s = m_supportedSpeed.GetCode();
  const int32_t o = m_operatingSpeed.GetCode();
  // This case must come first: kSetByHostBus stands for no speed of the card's own, so the
  // supported side is neither printed nor compared, and the operating speed alone decides the
  // sentence.
  if (s == PCISpeed::kSetByHostBus) {
    if (IsUnknownOrPciXUnknown(o)) return kInfoNotDetermined;
    return kOperatingAt + m_operatingSpeed.GetFullDescription() + "<!=PPACT_Period=RUXMSG>.<!/PPACT_Period>";
  }
  if (IsUnknownOrPciXUnknown(o)) {
    if (IsUnknownOrPciXUnknown(s)) return kInfoNotDetermined;
    return "<!=PPACT_This_Controller_Supports=RUXMSG>This controller supports <!/PPACT_This_Controller_Supports>" +
           m_supportedSpeed.GetFullDescription() +
           "<!=PPACT_PCI_Not_Determined=RUXMSG>, but the current PCI protocol cannot be determined.<!/PPACT_PCI_Not_Determined>";
  }
  std::string text = kOperatingAt + m_operatingSpeed.GetFullDescription();
  // The operating speed is known from here on, so equal codes mean a real match and not two
  // unknowns.
  if (s == o)
    text += "<!=PPACT_Bracket_Maximum=RUXMSG> (maximum).<!/PPACT_Bracket_Maximum>";
  else if (s != PCISpeed::kUnknown)
    text += "<!=PPACT_Space_Bracket=RUXMSG> (<!/PPACT_Space_Bracket>" + m_supportedSpeed.GetFullDescription() +
            "<!=PPACT_Supported_Brancket_Period=RUXMSG> supported).<!/PPACT_Supported_Brancket_Period>";
  return text;
}
