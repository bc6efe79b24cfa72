/*
 * Turns what is known about one logical interface into rates, issue flags and inventory text. The
 * port list and the connection pointer are filled in from outside; issue flags and names are
 * worked out from the ports, while rates and addresses come from the connection. A missing
 * connection is a normal state that the methods using it check for. InValidateConfig is the only
 * method here that queries the agent, and it compares the answers with the stored values without
 * changing them.
 */
#include "engine/components/nic_team.h"

#include <cstdio>

#include "engine/components/network_connection.h"
#include "engine/components/nic_adapter.h"
#include "engine/components/nic_port.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/snmp_session.h"

namespace {

const char kUnknownNic[] = "<!=PNTT_Unknown_Nic=RUXMSG>Unknown NIC<!/PNTT_Unknown_Nic>";

// The format must hold exactly two %d conversions. Text beyond 127 characters is cut off by
// snprintf.
std::string TeamFormat(const char* format, int32_t a, int32_t b) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

}  // namespace

NICTeam::NICTeam() : HardwareComponent("NICTeam") {}

std::string NICTeam::GetNodeName() {
  return "<!=PNTT_Network_Team_Tree=RUXMSG>Network Team<!/PNTT_Network_Team_Tree>";
}

// The flags are worked out once and then served from the cache while m_bIssuesWorkedOut stays set,
// so a later link change does not show until that is cleared. A team without ports yields 0.
uint32_t NICTeam::GetConfigIssueFlags() {
  if (!m_bIssuesWorkedOut) {
    m_uConfigIssueFlags = 0;
    for (NICPort* port : m_ports)
      if (port->GetLinkStatus() != NICPort::kLinkUp) m_uConfigIssueFlags = kIssueMemberNotLinked;
    m_bIssuesWorkedOut = true;
  }
  return m_uConfigIssueFlags;
}

bool NICTeam::WriteStaticAnalysis(TextLines& lines) {
  if (GetConfigIssueFlags() == 0) return false;
  lines.push_back(
      "<!=PNTT_Not_All_Team_Members=RUXMSG>Not all team members are connected to the network.<!/PNTT_Not_All_Team_Members>");
  return true;
}

bool NICTeam::SampleMetrics() {
  // Cleared first, so that an early return leaves the sample marked as having no rates. The old
  // figures stay in the members, so RatesValid must be checked before using them.
  m_bRatesValid = false;
  if (m_pConnection == nullptr || !m_pConnection->HasRates()) return true;
  double r = m_pConnection->GetReceivedOctets().GetValue();
  double s = m_pConnection->GetSentOctets().GetValue();
  // Octets to megabits is times 8 / 1,000,000: 1,250,000 octets/s give 10 Mbit/s. The total below
  // is in decimal megabytes, both directions added.
  m_dRxMbits = r * 0.000008;
  m_dTxMbits = s * 0.000008;
  m_dMBytes = (r + s) * 0.000001;
  m_bRatesValid = true;
  return true;
}

bool NICTeam::InValidateConfig(SnmpSession& session) {
  int32_t values[3];
  // The order type, port count, speed must match the comparisons below.
  const std::string* oids[3] = {&m_sTypeOid.Text(), &m_sPortCountOid.Text(), &m_sSpeedOid.Text()};
  for (int i = 0; i < 3; ++i) {
    try {
      values[i] = session.GetInteger(*oids[i]);
    } catch (const CWOLKException&) {
      LogDetail(session.GetAgent(), "NICTeam::InValidateConfig SNMPGet " + std::to_string(i + 1) + " failed");
      // Returning at the first failed read also keeps the comparison from using unset entries of
      // values.
      return true;
    }
  }
  if (values[0] == m_iTeamType && values[1] == m_iPortQty && values[2] == m_iOperatingBps) return false;
  if (LogDetail(session.GetAgent(), "In NICTEAM invalidate config - Begin")) {
    Log(TeamFormat("new iTeam Type = %d - old m_iTeam Type = %d", values[0], m_iTeamType));
    Log(TeamFormat("new Port Qty = %d - old m_iPortQty = %d", values[1], m_iPortQty));
    Log(TeamFormat("new iOperatingBps = %d - old m_iOperatingBps = %d", values[2], m_iOperatingBps));
    LogDetail(session.GetAgent(), "In NICTEAM invalidate config - End");
  }
  return true;
}

std::string NICTeam::GetShortName() {
  switch (m_iTeamType) {
    case kNetworkFaultTolerant: return "NFT-" + std::to_string(m_iTeamNumber);
    case kSwitchAssistedLoadBalancing: return "SLB-" + std::to_string(m_iTeamNumber);
    case kTransmitLoadBalancing: return "TLB-" + std::to_string(m_iTeamNumber);
    default: return "";
  }
}

// A single port is named after its first linked port, so ports must have been added before; a port
// without an adapter still gives its number, followed by the unknown-NIC text.
std::string NICTeam::GetSupportName() {
  switch (m_iTeamType) {
    case kSinglePort: {
      if (m_ports.empty()) return kUnknownNic;
      NICPort* first = m_ports.front();
      return "<!=PNTT_Port=RUXMSG>Port <!/PNTT_Port>" + std::to_string(first->GetPortNumber()) +
             "<!=PNTT_Of_2=RUXMSG> of <!/PNTT_Of_2>" +
             (first->GetAdapter() != nullptr ? first->GetAdapter()->GetNodeName() : std::string(kUnknownNic));
    }
    case kNetworkFaultTolerant:
    case kSwitchAssistedLoadBalancing:
    case kTransmitLoadBalancing:
      return "<!=PNTT_Team=RUXMSG>Team <!/PNTT_Team>" + GetShortName();
    default:
      return kUnknownNic;
  }
}

// A single port writes nothing, and an unknown type gets one line without its members. Only the
// three team types reach the end, where kind is set and each port adds its role line.
void NICTeam::WriteConfigLines(TextLines& lines) {
  const char* kind = nullptr;
  switch (m_iTeamType) {
    case kSinglePort:
      return;
    case kNetworkFaultTolerant:
      kind = "<!=PNTT_Network_Fault_Tolerant_Team=RUXMSG>is a Network Fault Tolerant team.<!/PNTT_Network_Fault_Tolerant_Team>";
      break;
    case kSwitchAssistedLoadBalancing:
      kind = "<!=PNTT_Switch_Assisted_Load_Balancing_Team=RUXMSG>is a Switch Assisted Load Balancing team.<!/PNTT_Switch_Assisted_Load_Balancing_Team>";
      break;
    case kTransmitLoadBalancing:
      kind = "<!=PNTT_Transmit_Load_Balancing_Team=RUXMSG>is a Transmit Load Balancing team.<!/PNTT_Transmit_Load_Balancing_Team>";
      break;
    default:
      lines.push_back(GetShortName() + "<!=PNTT_Unknown_Support=RUXMSG> has unknown support.<!/PNTT_Unknown_Support>");
      return;
  }
  lines.push_back("<b>" + GetShortName() + "</b> " + kind);
  for (NICPort* port : m_ports) port->WriteRoleLine(lines);
}

// The list belongs to the connection, so the pointer must not be kept beyond the connection's
// life; null means no connection is linked.
IpAddressList* NICTeam::GetIpAddresses() {
  return m_pConnection != nullptr ? &m_pConnection->GetIpAddresses() : nullptr;
}

uint32_t NICTeam::GetFirstIpValue() {
  return m_pConnection != nullptr ? m_pConnection->GetIpAddresses().GetFirstValue() : IpAddressList::kNoAddressValue;
}

// Must be called before InValidateConfig, which reads these three objects.
void NICTeam::SetIdentifiers(const std::string& typeOid, const std::string& portCountOid,
                             const std::string& speedOid) {
  m_sTypeOid = typeOid;
  m_sPortCountOid = portCountOid;
  m_sSpeedOid = speedOid;
}
