/*
 * Turns the state of a card's ports into the card's own name, issues, traffic, status and database
 * rows. The ports must be attached and the slot, model and upgrade module set first, because the
 * node name and the issue flags are worked out once and then kept. After that, each sample passes
 * from the ports up to the adapter's sums, the analysis takes the worst port rating, and
 * WriteMetrics reads the current values. The SQL writers only append statements to the caller's
 * list.
 */
#include "engine/components/nic_adapter.h"

#include <utility>

#include "engine/components/nic_port.h"
#include "foundation/sql_dialect.h"
#include "foundation/text_helpers.h"
#include "foundation/sql_literal.h"

namespace {

// Messages of the analysis.
const int kMsgNotEnoughSamples = 3100;
const int kMsgNoPortConnected = 3113;
const int kMsgNormal = 3114;
const int kMsgMinor = 3120;
const int kMsgMajor = 3130;
const int kMsgNoData = 9999;

std::string SqlTime(const std::string& time) { return TimestampLiteralPrefix(time) + "'"; }

}  // namespace

NICAdapter::NICAdapter() : Controller("NICAdapter") {}

NICAdapter::~NICAdapter() = default;

void NICAdapter::SetModelId(int32_t) {}

// The name is built on the first call and then kept, so later changes to the model, slot or
// upgrade module don't show. Model A with upgrade module B in slot 3 gives "A+B in Slot 3" within
// the markup; an embedded controller A with instance number 2 gives "A (2)", and with instance 0
// just "A".
std::string NICAdapter::GetNodeName() {
  if (!m_sNodeName.empty()) return m_sNodeName;
  std::string name = m_sModelIdText;
  if (!IsEmbedded()) {
    if (m_bDaughterCard) name += "+" + m_sDaughterModelId;
    name += "<!=PNCT_In_Slot=RUXMSG> in Slot <!/PNCT_In_Slot>" + std::to_string(m_iPciSlot);
  } else if (m_iInstanceNumber > 0) {
    name += " (" + std::to_string(m_iInstanceNumber) + ")";
  }
  m_sNodeName = name;
  return m_sNodeName;
}

// The adapter's own key and depth must be set before this runs, as the ports' are derived from
// them. The key's suffix is the position in m_ports, not the port number: the third port gets
// "-NP-2". Sorting the ports afterwards would therefore change which port a key stands for.
bool NICAdapter::WriteConfigTree(FILE* file) {
  if (file == nullptr) return false;
  for (size_t i = 0; i < m_ports.size(); ++i) {
    NICPort* port = m_ports[i];
    port->SetParentKey(GetNodeKey());
    port->SetNodeKey(GetNodeKey() + "-NP-" + std::to_string(i));
    port->SetDepth(GetDepth() + 1);
    port->WriteConfigTreeLine(file);
    port->WriteConfigTree(file);
  }
  return true;
}

void NICAdapter::BuildTree() {
  for (NICPort* port : m_ports) AddChild(port);
}

// Stores the bare pointer and sets the port's link back to this adapter; the port must outlive its
// use here. A null port would crash, and a port added twice would be counted and summed twice.
void NICAdapter::AddPort(NICPort* port) {
  m_ports.push_back(port);
  port->SetAdapter(this);
}

void NICAdapter::SetDaughterCard(const std::string& modelId, const std::string& modelName, bool multiPort) {
  m_bDaughterCard = true;
  m_sDaughterModelId = modelId;
  m_sDaughterModelName = modelName;
  m_bDaughterMultiPort = multiPort;
}

// Call this once the upgrade module is recorded and the ports are added. A two-port card with a
// one-port module expects 2 + 1 = 3; with 2 ports found, 1 is missing. Until it runs the missing
// count is 0, so GetPortCount gives just the ports found; afterwards it gives the expected number.
void NICAdapter::ComputePortCounts() {
  m_iExpectedPorts = m_bMultiPort ? 2 : 1;
  if (m_bDaughterCard) m_iExpectedPorts += m_bDaughterMultiPort ? 2 : 1;
  m_iMissingPorts = m_iExpectedPorts - static_cast<int32_t>(m_ports.size());
}

// An in-place exchange sort. The bound is written i + 1 < size because size() - 1 would wrap round
// to a huge unsigned value for an adapter without ports.
void NICAdapter::SortPorts() {
  for (size_t i = 0; i + 1 < m_ports.size(); ++i)
    for (size_t j = i + 1; j < m_ports.size(); ++j)
      if (m_ports[j]->GetPortNumber() < m_ports[i]->GetPortNumber()) std::swap(m_ports[i], m_ports[j]);
}

int32_t NICAdapter::GetConnectedPortCount() const {
  int32_t n = 0;
  for (NICPort* port : m_ports)
    if (port->GetLinkStatus() == NICPort::kLinkUp) ++n;
  return n;
}

// Works the flags out on the first call and keeps them, so port changes after that are not seen. A
// port whose configuration and link are both unknown raises only the unknown flag in this loop;
// one with an unknown configuration but a link that is up is skipped, without a duplex or speed
// check.
uint32_t NICAdapter::GetConfigIssueFlags() {
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  uint32_t flags = 0;
  bool connected = false;
  for (NICPort* port : m_ports) {
    if (!port->IsConfigurationKnown()) {
      if (!port->IsLinkKnown()) {
        flags |= kIssueUnknownConfiguration;
        continue;
      }
      if (port->IsLinkUp()) continue;
    } else if (port->IsLinkUp()) {
      if (port->GetDuplexState() == NICPort::kHalfDuplex) flags |= kIssueHalfDuplex;
      if (!port->IsEmbedded() && !port->IsAtMaximumSpeed()) flags |= kIssueReducedSpeed;
      connected = true;
      continue;
    }
    // Only ports without a link get here. That is an issue just for a port whose role is something
    // other than single; an unconnected single port raises nothing by itself.
    if (port->GetRoleCode() != NICPort::kSinglePortRole) flags |= kIssueMemberNotConnected;
  }
  // These two flags need a slot number above 0 and exclude each other: a card with no ports
  // reported gets the all-disabled flag, not the no-connection one as well.
  if (m_iPciSlot > 0) {
    if (m_ports.empty()) flags |= kIssueAllPortsDisabled;
    else if (!connected) flags |= kIssueNoPortConnected;
  }
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

// Prints the bits the caller passes, not the stored flags, so a caller can ask for a subset.
// Returns false when no line was written.
bool NICAdapter::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  static const struct {
    uint32_t bit;
    const char* text;
  } kLines[] = {
      {kIssueAllPortsDisabled, "<!=PNCT_All_Ports=RUXMSG>All ports on this expansion card are disabled.<!/PNCT_All_Ports>"},
      {kIssueNoPortConnected, "<!=PNCT_No_Ports=RUXMSG>No ports on this expansion card are connected to a network.<!/PNCT_No_Ports>"},
      {kIssueUnknownConfiguration,
       "<!=PNCT_Unknown_Configuration=RUXMSG>At least one port has an unknown configuration.<!/PNCT_Unknown_Configuration>"},
      {kIssueHalfDuplex, "<!=PNCT_Half_Duplex_Mode=RUXMSG>At least one port is running in Half Duplex mode.<!/PNCT_Half_Duplex_Mode>"},
      {kIssueReducedSpeed, "<!=PNCT_Reduced_Speed=RUXMSG>At least one port is running at a reduced speed.<!/PNCT_Reduced_Speed>"},
      {kIssueMemberNotConnected,
       "<!=PNCT_Member_Network=RUXMSG>At least one port is a member of a network, and is not connected to the network.<!/PNCT_Member_Network>"},
  };
  bool wrote = false;
  for (const auto& l : kLines) {
    if ((flags & l.bit) == 0) continue;
    lines.push_back(l.text);
    wrote = true;
  }
  return wrote;
}

bool NICAdapter::WriteStaticAnalysis(TextLines& lines) {
  const std::string head = "<b>" + GetNodeName() + ":</b>";
  if (HasConfigIssues()) {
    lines.push_back(head);
    WriteConfigIssues(lines, GetConfigIssueFlags());
    return true;
  }
  lines.push_back(head +
                  "<!=PNCT_No_Configuration_Issues=RUXMSG>&nbsp;No configuration issues identified.<!/PNCT_No_Configuration_Issues>");
  return false;
}

// The port count includes missing ports, so ComputePortCounts must have run: 2 expected and 1
// found reads "2 Physical Ports (1 disabled)". A missing count of 0 or less adds no suffix.
void NICAdapter::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=PNCT_NIC_Configuration=RUXMSG>*NIC Configuration<!/PNCT_NIC_Configuration>");
  lines.push_back(m_sModelName);
  if (m_bBaseCard)
    lines.push_back(m_bDaughterCard ? m_sDaughterModelName
                                    : "<!=PNCT_No_Upgrade_Module=RUXMSG>No upgrade module configured.<!/PNCT_No_Upgrade_Module>");
  lines.push_back(DescribePciProtocol());
  const int32_t p = GetPortCount();
  std::string line = p == 1 ? std::string("<!=PNCT_1_Physical_Port=RUXMSG>1 Physical Port<!/PNCT_1_Physical_Port>")
                            : IntToText(p) + "<!=PNCT_Physical_Ports=RUXMSG> Physical Ports<!/PNCT_Physical_Ports>";
  if (m_iMissingPorts == 1) {
    line += "<!=PNCT_1_Disabled=RUXMSG>&nbsp;(1 disabled)<!/PNCT_1_Disabled>";
  } else if (m_iMissingPorts > 1) {
    line += "<!=PNCT_Parenthesis_First=RUXMSG>&nbsp;(<!/PNCT_Parenthesis_First>" + IntToText(m_iMissingPorts) +
            "<!=PNCT_Disabled=RUXMSG>&nbsp;disabled)<!/PNCT_Disabled>";
  }
  lines.push_back(line);
  if (m_ports.empty()) return;
  lines.push_back("<br>");
  lines.push_back("<!=PNCT_NIC_Ports=RUXMSG>*NIC Ports<!/PNCT_NIC_Ports>");
  for (NICPort* port : m_ports) port->WritePortLine(lines);
}

bool NICAdapter::InitializeDisplayMetrics() {
  for (NICPort* port : m_ports) port->RegisterGraphs();
  ClearDisplayMetrics();
  AddDisplayMetric(&m_throughput, 100.0);
  AddDisplayMetric(&m_txMbits, 100.0);
  AddDisplayMetric(&m_rxMbits, 100.0);
  return true;
}

void NICAdapter::SetAnalysisSamples(int count) {
  // The base call comes first because the lines below read back the window it stores.
  Controller::SetAnalysisSamples(count);
  // The window as kept (2..25): a window of 0 would stop the statistics.
  m_txMbits.SetAnalysisSamples(GetAnalysisSamples());
  m_rxMbits.SetAnalysisSamples(GetAnalysisSamples());
  for (NICPort* port : m_ports) port->SetAnalysisSamples(count);
}

// Each port is sampled before its current value is added, so the sums belong to this sample and
// not the previous one. The factor 0.125 turns megabits into megabytes: 80 sent and 40 received
// give 120 Mbit/s, stored as 15 MB/s.
bool NICAdapter::SampleMetrics() {
  double tx = 0, rx = 0;
  for (NICPort* port : m_ports) {
    port->SampleMetrics();
    tx += port->GetTxMbitsPerSec().GetCurrent();
    rx += port->GetRxMbitsPerSec().GetCurrent();
  }
  m_txMbits.AddSample(tx);
  m_rxMbits.AddSample(rx);
  m_throughput.AddSample((tx + rx) * 0.125);
  CountSample();
  return true;
}

// Only ports carrying traffic count towards the rating, and a port rating outside 1 to 4 is
// ignored. Ratings of 1 and 3 give status 3 with the major message. Too few samples takes
// precedence over every other outcome, then having no connected port. A port in an unknown
// connection state marks the result invalid but doesn't stop a status being set.
bool NICAdapter::AnalyzePerformance() {
  int worst = 1;
  bool connected = false, unknown = false;
  for (NICPort* port : m_ports) {
    port->AnalyzePerformance();
    if (port->GetConnectionState() == NICPort::kCarryingTraffic) {
      connected = true;
      int s = port->GetPerformance();
      if (s >= 1 && s <= 4 && s > worst) worst = s;
    } else if (port->GetConnectionState() == NICPort::kConnectionUnknown) {
      unknown = true;
    }
  }
  SetValid(!unknown);
  if (!HasEnoughSamples()) SetStatus(0, kMsgNotEnoughSamples);
  else if (!connected) SetStatus(1, kMsgNoPortConnected);
  else if (worst == 1) SetStatus(1, kMsgNormal);
  else if (worst == 2) SetStatus(2, kMsgMinor);
  else if (worst == 3) SetStatus(3, kMsgMajor);
  else SetStatus(0, kMsgNoData);
  return true;
}

// Port rows repeat the adapter's node sequence and NIC id and differ by port number. Ports that
// are expected but missing get no row.
bool NICAdapter::WriteConfig(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements) {
  const std::string key = SqlText(deviceKey);
  const std::string time = SqlTime(cfgTime);
  const std::string seq = std::to_string(GetNodeSeq());
  const std::string id = std::to_string(m_iNicId);
  statements.push_back("INSERT INTO NIC_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, NIC_Id, PCI_Slot, Model_Name) VALUES (" +
                       key + ", " + time + ", " + seq + ", " + id + ", " + std::to_string(m_iPciSlot) + ", " +
                       SqlText(m_sModelName) + ")");
  for (NICPort* port : m_ports) {
    statements.push_back(
        "INSERT INTO NIC_Port_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, NIC_Id, Port_Id, Model_Name) VALUES (" + key +
        ", " + time + ", " + seq + ", " + id + ", " + std::to_string(port->GetPortNumber()) + ", " +
        SqlText(port->GetBoardName()) + ")");
  }
  return true;
}

// Run this after SampleMetrics, as it writes the current values. The header columns come from the
// adapter but a port row's header values come from the port itself, so both must keep the same
// column order.
bool NICAdapter::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                              StatementList& statements) {
  const std::string key = SqlText(deviceKey);
  const std::string cfg = SqlTime(cfgTime);
  const std::string sample = SqlTime(sampleTime);
  const std::string id = std::to_string(m_iNicId);
  statements.push_back("INSERT INTO NIC_Metrics (" + MetricsRowHeaderColumns({"NIC_Id"}) +
                       ", MBytes_Per_Sec, MBits_TX_Per_Sec, MBits_RX_Per_Sec) VALUES (" +
                       MetricsRowHeaderValues(key, sample, {id}, cfg) + ", " + FormatNumber(m_throughput.GetCurrent()) +
                       ", " + FormatNumber(m_txMbits.GetCurrent()) + ", " + FormatNumber(m_rxMbits.GetCurrent()) + ")");
  for (NICPort* port : m_ports) {
    statements.push_back(
        "INSERT INTO NIC_Port_Metrics (" + MetricsRowHeaderColumns({"NIC_Id", "Port_Id"}) +
        ", MBytes_Per_Sec, MBits_TX_Per_Sec, MBits_RX_Per_Sec, Send_Utilization, Receive_Utilization, "
        "Port_Utilization) VALUES (" +
        port->MetricsRowHeaderValues(key, sample, {id, std::to_string(port->GetPortNumber())}, cfg) + ", " +
        FormatNumber(port->GetMBytesPerSec().GetCurrent()) + ", " + FormatNumber(port->GetTxMbitsPerSec().GetCurrent()) +
        ", " + FormatNumber(port->GetRxMbitsPerSec().GetCurrent()) + ", " +
        FormatNumber(port->GetTxUtilization().GetCurrent()) + ", " + FormatNumber(port->GetRxUtilization().GetCurrent()) +
        ", " + FormatNumber(port->GetPortUtilization().GetCurrent()) + ")");
  }
  return true;
}
