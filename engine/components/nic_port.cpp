/*
 * Turns the raw role, duplex, link and speed readings of one network port into a role code, a
 * connection state, a static message, text lines, rate samples and a performance status. SetRole
 * and SetOperatingSpeed run first, then ComputeConnectionState, then ComputeConfigurationMessage,
 * because the later steps read what the earlier ones stored. Sampling takes the port's share of
 * its team's rates, and AnalyzePerformance compares averages of the resulting utilisation with the
 * thresholds. The node name and the issue flags are worked out once and kept, so the configuration
 * has to be complete before either is asked for. InValidateConfig reads role, duplex and link
 * again to find out whether the stored values still hold.
 */
#include "engine/components/nic_port.h"

#include <algorithm>
#include <cstdio>

#include "engine/components/ip_address_list.h"
#include "engine/components/network_connection.h"
#include "engine/components/nic_adapter.h"
#include "engine/components/nic_team.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/snmp_session.h"
#include "foundation/text_helpers.h"

namespace {

// The space inside the markup separates the word from the port number that is appended to it.
const char kPortText[] = "<!=PNPT_Port_Tree=RUXMSG>Port <!/PNPT_Port_Tree>";
const char kCannotBeMapped[] = "<!=PNPT_Not_Mapped=RUXMSG> cannot be mapped.<!/PNPT_Not_Mapped>";
const char kText100Mbps[] = "<!=PNPT_100_Mbps=RUXMSG>100 Mbps<!/PNPT_100_Mbps>";
const char kText1Gigabit[] = "<!=PNPT_1_Gigabit=RUXMSG>1 Gigabit<!/PNPT_1_Gigabit>";
const char kPeriod1[] = "<!=PNPT_Period1=RUXMSG>.<!/PNPT_Period1>";

// Messages of the analysis.
const int kPortMsgNotEnoughSamples = 3200;
const int kPortMsgConfigurationUnknown = 3202;
const int kPortMsgNormal = 3210;
const int kPortMsgStandby = 3212;
const int kPortMsgNotLinked = 3213;
// Minor and major are base numbers: AnalyzePerformance adds a variant of 0 to 3, giving 3220 to
// 3223 and 3230 to 3233.
const int kPortMsgMinor = 3220;
const int kPortMsgMajor = 3230;
// Static messages, given as the action of a minor or major state.
const int kPortMsgSinglePortAction = 3240;
// Both actions are base numbers too: ComputeConfigurationMessage adds 0 to 7 to the single-port
// one and 0 or 1 to the team one.
const int kPortMsgTeamAction = 3250;

// Utilisation thresholds in percent; a value must lie above them.
const double kMinorUtilization = 50.0;
// Has to stay above the minor threshold, because for full duplex it is looked at only after the
// minor one has been passed. An average of exactly 60 is still minor.
const double kMajorUtilization = 60.0;

// Text longer than the buffer is cut at 127 characters. The format may consume no more than the
// two integers.
std::string Format(const char* format, int32_t a, int32_t b) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

}  // namespace

NICPort::NICPort() : HardwareComponent("NICPort") {}

// The initial 0 and other codes outside 2 to 4 count as unknown, so a port whose status was never
// set is not taken for one that is down.
bool NICPort::IsLinkKnown() const { return m_iLinkStatus >= 2 && m_iLinkStatus <= 4; }

bool NICPort::IsDuplexKnown() const { return m_iDuplexState == kHalfDuplex || m_iDuplexState == kFullDuplex; }

// A port known to be down needs nothing more, since role and duplex matter only once the link is
// up. Link 3 with duplex 0 is therefore a known configuration, link 2 with duplex 0 is not.
bool NICPort::IsConfigurationKnown() const {
  if (!IsLinkKnown()) return false;
  return !IsLinkUp() || (IsRoleKnown() && IsDuplexKnown());
}

// The range leaves out kUnknownRole (6), but the standby code 2 lies inside it and has to be
// excluded by itself. Duplex is not looked at here, so the answer can differ from
// m_iConnectionState, which also needs a known duplex mode.
bool NICPort::IsCarryingTraffic() const {
  return IsLinkUp() && m_iRoleCode >= kSinglePortRole && m_iRoleCode <= kTransmitSecondary &&
         m_iRoleCode != kFaultTolerantStandby;
}

// Testing for equality works because SetOperatingSpeed stores only three round speeds. The maximum
// comes from the model, so LoadModel has to run before the answer means anything.
bool NICPort::IsAtMaximumSpeed() const { return m_iOperatingSpeed == (SupportsGigabit() ? k1Gbps : k100Mbps); }

// Combines the team's type with m_iRole, which has to be set before. Both results are cleared
// first so that nothing of an earlier team remains. Role 3 in a transmit load-balancing team gives
// kTransmitSecondary (5); the same role in a single-port team fits no case and leaves
// kUnknownRole, with false returned.
bool NICPort::SetRole(int32_t teamType) {
  m_iRoleCode = kUnknownRole;
  m_bLoadBalancing = false;
  switch (teamType) {
    case NICTeam::kSinglePort:
      if (m_iRole == kRolePrimary) m_iRoleCode = kSinglePortRole;
      break;
    case NICTeam::kNetworkFaultTolerant:
      if (m_iRole == kRolePrimary) m_iRoleCode = kFaultTolerantActive;
      else if (m_iRole == kRoleSecondary) m_iRoleCode = kFaultTolerantStandby;
      break;
    case NICTeam::kSwitchAssistedLoadBalancing:
      if (m_iRole == kRoleLoadBalancingMember) m_iRoleCode = kSwitchAssistedMember;
      // The flag follows from the team's type alone, so it is set even when the port's role does
      // not fit and the code stays unknown.
      m_bLoadBalancing = true;
      break;
    case NICTeam::kTransmitLoadBalancing:
      if (m_iRole == kRolePrimary) m_iRoleCode = kTransmitPrimary;
      else if (m_iRole == kRoleSecondary) m_iRoleCode = kTransmitSecondary;
      m_bLoadBalancing = true;
      break;
    default:
      break;
  }
  return m_iRoleCode != kUnknownRole;
}

// Rounds down to one of the three speeds: 200000000 becomes 100 Mbit/s, and whatever lies below
// 100 Mbit/s, 0 included, becomes 10 Mbit/s. The parameter is unsigned so that speeds above
// 2147483647 still compare as large.
void NICPort::SetOperatingSpeed(uint32_t bitsPerSecond) {
  if (bitsPerSecond >= static_cast<uint32_t>(k1Gbps)) m_iOperatingSpeed = k1Gbps;
  else if (bitsPerSecond < static_cast<uint32_t>(k100Mbps)) m_iOperatingSpeed = k10Mbps;
  else m_iOperatingSpeed = k100Mbps;
  // The divisor for the utilisation figures. It stays 0 until a speed is set, which SampleMetrics
  // tests for.
  m_iOperatingMbit = m_iOperatingSpeed / 1000000;
}

// Needs link, duplex and role code in place. An incomplete configuration is sorted out first, so
// the later tests can rely on a known link; a port that is down or on standby then counts as not
// carrying traffic.
void NICPort::ComputeConnectionState() {
  if (!IsConfigurationKnown()) m_iConnectionState = kConnectionUnknown;
  else if (!IsLinkUp()) m_iConnectionState = kNotCarryingTraffic;
  else if (m_iRoleCode == kFaultTolerantStandby) m_iConnectionState = kNotCarryingTraffic;
  else if (m_iRoleCode == kUnknownRole) m_iConnectionState = kConnectionUnknown;
  else m_iConnectionState = kCarryingTraffic;
}

// Reads m_iConnectionState, so ComputeConnectionState has to come first. The message stays 0 for a
// port that carries no traffic.
void NICPort::ComputeConfigurationMessage() {
  m_iStaticMessage = 0;
  if (m_iConnectionState != kCarryingTraffic) return;
  if (m_iRoleCode != kSinglePortRole) {
    m_iStaticMessage = kPortMsgTeamAction;
    // The extra one marks a team whose ports are all linked. The count is complete only when the
    // ports of the team have all been joined to it, so this cannot run while they are still being
    // linked.
    if (m_pTeam != nullptr && m_pTeam->GetLinkedPorts() >= m_pTeam->GetPortQty()) m_iStaticMessage += 1;
    return;
  }
  // The additions act as bits: full duplex 1, maximum speed 2, gigabit support 4. A full-duplex
  // gigabit port at 1 Gbit/s gets 3240 + 1 + 2 + 4 = 3247; a half-duplex 100 Mbit/s port at its
  // maximum gets 3242.
  m_iStaticMessage = kPortMsgSinglePortAction;
  if (m_iDuplexState == kFullDuplex) m_iStaticMessage += 1;
  if (IsAtMaximumSpeed()) m_iStaticMessage += 2;
  if (SupportsGigabit()) m_iStaticMessage += 4;
}

// The board name has to be set before, since the model is looked up by it.
void NICPort::LoadModel() { m_model.Load(m_sBoardName); }

IpAddressList* NICPort::GetTeamAddresses() const {
  return m_pTeam != nullptr ? m_pTeam->GetIpAddresses() : nullptr;
}

std::string NICPort::GetTeamName() const { return m_pTeam != nullptr ? m_pTeam->GetShortName() : std::string(); }

// The first result is kept and not rebuilt, so link, role, team and addresses must be settled
// before the first call.
std::string NICPort::GetNodeName() {
  if (!m_sNodeName.empty()) return m_sNodeName;
  std::string name = kPortText + std::to_string(m_iPortNumber);
  if (IsLinkUp()) {
    if (IpAddressList* addresses = GetTeamAddresses()) {
      std::string summary;
      addresses->GetSummaryText(summary);
      name += ": " + summary;
    }
    // Codes 1 to 5 are the team roles; a single port (0) or an unknown role (6) gets no team name.
    if (m_iRoleCode >= kFaultTolerantActive && m_iRoleCode <= kTransmitSecondary)
      name += " (" + GetTeamName() + ")";
  }
  m_sNodeName = name;
  return m_sNodeName;
}

// Collects the issues as bits and keeps them; a separate flag marks them as done because 0 is a
// valid result. An unknown link or role ends the search, as the finer tests depend on both. A
// linked port in half duplex below its maximum speed, on a card that is not embedded, gives 0x08 |
// 0x10 = 0x18.
uint32_t NICPort::GetConfigIssueFlags() {
  if (m_bIssuesWorkedOut) return m_uConfigIssueFlags;
  uint32_t flags = 0;
  if (!IsLinkKnown() || !IsRoleKnown()) {
    if (!IsLinkKnown()) flags |= kIssueConnectionUnknown;
    if (!IsRoleKnown()) flags |= kIssueTeamingUnknown;
  } else if (IsLinkUp()) {
    if (!IsDuplexKnown()) flags |= kIssueDuplexUnknown;
    else if (m_iDuplexState == kHalfDuplex) flags |= kIssueHalfDuplex;
    if (!IsEmbedded() && !IsAtMaximumSpeed()) flags |= kIssueReducedSpeed;
  } else if (m_iRoleCode != kSinglePortRole) {
    // Reached with a known role and a link known to be down. A single port may be left unplugged
    // without this counting as an issue, a team member may not.
    flags |= kIssueMemberNotConnected;
  }
  m_uConfigIssueFlags = flags;
  m_bIssuesWorkedOut = true;
  return flags;
}

// Lines follow the order of the table, not of the bits: reduced speed (0x10) comes before half
// duplex (0x08). Bits without an entry are ignored, and the result tells whether a line was added.
bool NICPort::WriteConfigIssues(TextLines& lines, uint32_t flags) {
  static const struct {
    uint32_t bit;
    const char* text;
  } kLines[] = {
      {kIssueConnectionUnknown, "<!=PNPT_Not_Connection=RUXMSG>The connection cannot be determined.<!/PNPT_Not_Connection>"},
      {kIssueTeamingUnknown, "<!=PNPT_Not_Network_Teaming=RUXMSG>Network teaming cannot be determined.<!/PNPT_Not_Network_Teaming>"},
      {kIssueDuplexUnknown, "<!=PNPT_Not_Duplexing_Mode=RUXMSG>The duplexing mode cannot be determined.<!/PNPT_Not_Duplexing_Mode>"},
      {kIssueReducedSpeed, "<!=PNPT_Running_Port=RUXMSG>This port is running at a reduced speed.<!/PNPT_Running_Port>"},
      {kIssueHalfDuplex, "<!=PNPT_Running_Half_Duplex=RUXMSG>This port is running in Half Duplex.<!/PNPT_Running_Half_Duplex>"},
      {kIssueMemberNotConnected,
       "<!=PNPT_Not_Connect_Network=RUXMSG>This port is a member of a network, and is not connected to the network.<!/PNPT_Not_Connect_Network>"},
  };
  bool wrote = false;
  for (const auto& l : kLines) {
    if ((flags & l.bit) == 0) continue;
    lines.push_back(l.text);
    wrote = true;
  }
  return wrote;
}

// A linked port reports its actual speed and sets it against the supported maximum; without a link
// only the supported speed can be named. A linked port whose speed was never set falls to the raw
// figure and shows 0 bps.
std::string NICPort::SpeedLine() const {
  if (IsLinkUp()) {
    std::string speed;
    if (m_iOperatingSpeed == k10Mbps) speed = "<!=PNPT_10_Mbps=RUXMSG>10 Mbps<!/PNPT_10_Mbps>";
    else if (m_iOperatingSpeed == k100Mbps) speed = kText100Mbps;
    else if (m_iOperatingSpeed == k1Gbps) speed = kText1Gigabit;
    else speed = std::to_string(m_iOperatingSpeed) + "<!=PNPT_bps=RUXMSG> bps<!/PNPT_bps>";
    std::string line = "<!=PNPT_Operating_At=RUXMSG>Operating at <!/PNPT_Operating_At>" + speed;
    if (IsAtMaximumSpeed()) line += "<!=PNPT_Maximum=RUXMSG>&nbsp;(maximum).<!/PNPT_Maximum>";
    else if (SupportsGigabit()) line += "<!=PNPT_1_Gigabit_Supported=RUXMSG>&nbsp;(1 Gigabit supported).<!/PNPT_1_Gigabit_Supported>";
    else line += "<!=PNPT_100_Mbps_Supported=RUXMSG>&nbsp;(100 Mbps supported).<!/PNPT_100_Mbps_Supported>";
    return line;
  }
  return std::string("<!=PNPT_This_Port_Supported=RUXMSG>This port supports&nbsp;<!/PNPT_This_Port_Supported>") +
         (SupportsGigabit() ? kText1Gigabit : kText100Mbps) + kPeriod1;
}

void NICPort::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=PNPT_Port_Configuration=RUXMSG>*Port Configuration<!/PNPT_Port_Configuration>");
  if (m_pAdapter != nullptr) {
    lines.push_back(m_pAdapter->GetModelName());
    if (IsOnBaseCard()) lines.push_back("<!=PNPT_Base_Card=RUXMSG>This port is on the base card.<!/PNPT_Base_Card>");
    if (IsOnDaughterCard())
      lines.push_back("<!=PNPT_This_Post=RUXMSG>This port is on the <!/PNPT_This_Post>" + m_sBoardName + kPeriod1);
  } else {
    lines.push_back(m_sBoardName);
  }
  lines.push_back("<!=PNPT_Mac_Address=RUXMSG>MAC Address:&nbsp;<!/PNPT_Mac_Address>" + m_sMacAddress);
  static const char* const kRoleTexts[] = {
      "<!=PNPT_Active_Network_Fault_Tolerant=RUXMSG>Active Port of Network Fault Tolerant team <!/PNPT_Active_Network_Fault_Tolerant>",
      "<!=PNPT_Standby_Network_Fault_Tolerant=RUXMSG>Standby Port of Network Fault Tolerant team <!/PNPT_Standby_Network_Fault_Tolerant>",
      "<!=PNPT_Switch_Assisted_Load_Balancing=RUXMSG>Member of Switch Assisted Load Balancing team <!/PNPT_Switch_Assisted_Load_Balancing>",
      "<!=PNPT_Primary_Transmit_Load_Balancing=RUXMSG>Primary Member of Transmit Load Balancing team <!/PNPT_Primary_Transmit_Load_Balancing>",
      "<!=PNPT_Secondary_Transmit_Load_Balancing=RUXMSG>Secondary Member of Transmit Load Balancing team <!/PNPT_Secondary_Transmit_Load_Balancing>",
  };
  // Role codes 1 to 5 index the table at the code minus 1, so its order has to follow the
  // constants.
  if (m_iRoleCode >= kFaultTolerantActive && m_iRoleCode <= kTransmitSecondary)
    lines.push_back(kRoleTexts[m_iRoleCode - 1] + GetTeamName() + "<!=PNPT_Period2=RUXMSG>.<!/PNPT_Period2>");
  lines.push_back(SpeedLine());
  IpAddressList* addresses = GetTeamAddresses();
  // The section starts at two addresses; a single one is not listed here.
  if (addresses != nullptr && addresses->GetCount() >= 2) {
    lines.push_back("<br>");
    lines.push_back("<!=PNPT_ASTERIK_IP_ADDRESSES=RUXMSG>*IP Addresses<!/PNPT_ASTERIK_IP_ADDRESSES>");
    addresses->AppendTexts(lines);
  }
}

// A single port is described by its link and addresses. Team members name their team instead,
// whatever their link state, because the addresses belong to the team's connection.
void NICPort::WritePortLine(TextLines& lines) {
  std::string line = kPortText + std::to_string(m_iPortNumber);
  const std::string team = GetTeamName();
  switch (m_iRoleCode) {
    case kSinglePortRole: {
      IpAddressList* addresses = GetTeamAddresses();
      // The link is tested before the addresses, so an unplugged port is reported as not connected
      // even if addresses are configured for it.
      if (!IsLinkUp()) {
        line += "<!=PNPT_Is_Not_Connected_Network=RUXMSG> is not connected to a network.<!/PNPT_Is_Not_Connected_Network>";
      } else if (addresses == nullptr || addresses->GetCount() == 0) {
        // A connection without an address maps the port to no address either.
        line += kCannotBeMapped;
      } else if (addresses->GetCount() == 1) {
        line += "<!=PNPT_Has_IP_Address=RUXMSG> has IP address <!/PNPT_Has_IP_Address>" + addresses->GetEntry(0).GetText() +
                "<!=PNPT_Period3=RUXMSG>.<!/PNPT_Period3>";
      } else {
        line += "<!=PNPT_Has_Multiple_IP_Addresses=RUXMSG> has multiple IP addresses.<!/PNPT_Has_Multiple_IP_Addresses>";
      }
      break;
    }
    case kFaultTolerantActive:
      line += "<!=PNPT_Is_Active_Network_Fault_Tolerant=RUXMSG> is the Active port of Network Fault Tolerant Team <!/PNPT_Is_Active_Network_Fault_Tolerant>" +
              team + "<!=PNPT_Period4=RUXMSG>.<!/PNPT_Period4>";
      break;
    case kFaultTolerantStandby:
      line += "<!=PNPT_Is_Standby_Network_Fault_Tolerant=RUXMSG> is a Standby Port of Network Fault Tolerant team <!/PNPT_Is_Standby_Network_Fault_Tolerant>" +
              team + "<!=PNPT_Period5=RUXMSG>.<!/PNPT_Period5>";
      break;
    case kSwitchAssistedMember:
      line += "<!=PNPT_Is_Switch_Assisted_Load_Balancing=RUXMSG> is a Member of a Switch Assisted Load Balancing Team <!/PNPT_Is_Switch_Assisted_Load_Balancing>" +
              team + "<!=PNPT_Period6=RUXMSG>.<!/PNPT_Period6>";
      break;
    case kTransmitPrimary:
      line += "<!=PNPT_Is_Primary_Transmit_Load_Balancing=RUXMSG> is the Primary Member of Transmit Load Balancing team <!/PNPT_Is_Primary_Transmit_Load_Balancing>" +
              team + "<!=PNPT_Period7=RUXMSG>.<!/PNPT_Period7>";
      break;
    case kTransmitSecondary:
      line += "<!=PNPT_Is_Secondary_Transmit_Load_Balancing=RUXMSG> is a Secondary Member of Transmit Load Balancing team <!/PNPT_Is_Secondary_Transmit_Load_Balancing>" +
              team + "<!=PNPT_Period8=RUXMSG>.<!/PNPT_Period8>";
      break;
    default:
      line += kCannotBeMapped;
      break;
  }
  lines.push_back(line);
}

// The words follow role codes 1 to 5, so code 4 gives "Primary". A single port (0) shows as
// "Unknown Role" just like code 6, since this line is meant for members of a team.
void NICPort::WriteRoleLine(TextLines& lines) {
  static const char* const kRoleWords[] = {"Active", "Standby", "Member", "Primary", "Secondary"};
  std::string line = (m_iRoleCode >= kFaultTolerantActive && m_iRoleCode <= kTransmitSecondary)
                         ? kRoleWords[m_iRoleCode - 1]
                         : "Unknown Role";
  if (m_pAdapter != nullptr) {
    line += "<!=PNPT_Colon_Port=RUXMSG>: Port <!/PNPT_Colon_Port>" + std::to_string(m_iPortNumber) +
            "<!=PNPT_Of=RUXMSG>&nbsp;of&nbsp;<!/PNPT_Of>" + m_pAdapter->GetNodeName();
  } else {
    line += " cannot be traced to the supporting hardware.";
  }
  lines.push_back(line);
}

// The list is emptied first so that a repeated call does not register the metrics twice.
bool NICPort::RegisterGraphs() {
  ClearDisplayMetrics();
  AddDisplayMetric(&m_mbytes, 100.0);
  AddDisplayMetric(&m_txMbits, 100.0);
  AddDisplayMetric(&m_rxMbits, 100.0);
  AddDisplayMetric(&m_txUtilization, 1.0);
  AddDisplayMetric(&m_rxUtilization, 1.0);
  AddDisplayMetric(&m_portUtilization, 1.0);
  return true;
}

// The base class comes first because it settles the count that is then read back for the metrics.
void NICPort::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  for (SnmpMetric* m : {&m_mbytes, &m_txMbits, &m_rxMbits, &m_txUtilization, &m_rxUtilization, &m_portUtilization})
    m->SetAnalysisSamples(GetAnalysisSamples());  // as kept (2..25)
}

// Derives the port's rates from those of its team, which has to be sampled earlier in the same
// round. Without a link, a team or valid rates the values stay 0 but are still added, so the six
// series keep the same length and stay in step with CountSample.
bool NICPort::SampleMetrics() {
  double tx = 0, rx = 0, mbytes = 0;
  if (IsLinkUp() && m_pTeam != nullptr && m_pTeam->RatesValid()) {
    tx = m_pTeam->GetTxMbitsPerSec();
    rx = m_pTeam->GetRxMbitsPerSec();
    mbytes = m_pTeam->GetMBytesPerSec();
    const int32_t n = m_pTeam->GetLinkedPorts();
    switch (m_iRoleCode) {
      case kFaultTolerantStandby:
        tx = rx = mbytes = 0;
        break;
      // Members share both directions evenly: 300 Mbit/s sent and 90 received over three linked
      // ports make 100 and 30 for each.
      case kSwitchAssistedMember:
        if (n > 1) {
          tx /= n;
          rx /= n;
          mbytes /= n;
        }
        break;
      // Sending is shared among the linked ports but receiving falls to the primary alone. With
      // 200 sent, 80 received and two linked ports, the primary has 100 + 80 and 22.5 MBytes/s,
      // the secondary 100 + 0 and 12.5; together they make up the team's 280 Mbit/s.
      case kTransmitPrimary:
        if (n > 1) tx /= n;
        mbytes = (tx + rx) * 0.125;
        break;
      case kTransmitSecondary:
        rx = 0;
        if (n > 1) tx /= n;
        mbytes = tx * 0.125;
        break;
      // Single and active ports carry the whole traffic of the team, so the values stay as read.
      default:
        break;
    }
  }
  double txPct = 0, rxPct = 0, portPct = 0;
  // Prevents a division by zero for a port whose speed was never set; its utilisation is then 0.
  if (m_iOperatingMbit >= 1) {
    txPct = tx / m_iOperatingMbit * 100;
    rxPct = rx / m_iOperatingMbit * 100;
    // In half duplex both directions share the line and add up; in full duplex the busier one
    // counts. 40 and 30 percent make 70 in the first case and 40 in the second.
    portPct = m_iDuplexState == kHalfDuplex ? txPct + rxPct : std::max(txPct, rxPct);
  }
  m_mbytes.AddSample(mbytes);
  m_txMbits.AddSample(tx);
  m_rxMbits.AddSample(rx);
  m_txUtilization.AddSample(txPct);
  m_rxUtilization.AddSample(rxPct);
  m_portUtilization.AddSample(portPct);
  CountSample();
  return true;
}

// Level 0 means no verdict, 1 normal, 2 minor and 3 major. Cases that need no utilisation are
// settled first, so the comparison at the end sees only linked ports with a known configuration
// that are not on standby.
bool NICPort::AnalyzePerformance() {
  if (!IsConfigurationKnown()) {
    SetStatus(0, kPortMsgConfigurationUnknown);
    return true;
  }
  if (!HasEnoughSamples()) {
    // The level stays 0 for lack of samples, but the message already tells a standby or unlinked
    // port from one that is still collecting.
    SetStatus(0, m_iRoleCode == kFaultTolerantStandby ? kPortMsgStandby : (IsLinkUp() ? kPortMsgNotEnoughSamples : kPortMsgNotLinked));
    return true;
  }
  if (m_iRoleCode == kFaultTolerantStandby) {
    SetStatus(1, kPortMsgStandby);
    return true;
  }
  if (!IsLinkUp()) {
    SetStatus(1, kPortMsgNotLinked);
    return true;
  }
  int level = 1;
  // Half duplex is judged by the sum of both directions, full duplex by each direction alone,
  // where one busy direction is enough. Averages of 55 and 20 percent give level 2, 65 and 20 give
  // level 3, and exactly 50 is still normal.
  if (m_iDuplexState == kHalfDuplex) {
    double a = m_portUtilization.GetAverage();
    level = a > kMajorUtilization ? 3 : (a > kMinorUtilization ? 2 : 1);
  } else {
    double tx = m_txUtilization.GetAverage(), rx = m_rxUtilization.GetAverage();
    if (tx > kMinorUtilization || rx > kMinorUtilization)
      level = (tx > kMajorUtilization || rx > kMajorUtilization) ? 3 : 2;
  }
  if (level == 1) {
    SetStatus(1, kPortMsgNormal + (m_bLoadBalancing ? 1 : 0));
    return true;
  }
  // 0 full duplex alone, 1 not full duplex, 2 full duplex in a load-balancing team, 3 not
  // full duplex in one.
  int variant = (m_iDuplexState == kFullDuplex ? 0 : 1) + (m_bLoadBalancing ? 2 : 0);
  // A busy half-duplex port in a load-balancing team has variant 1 + 2 = 3, so a major state
  // reports 3233. The static message goes along as the action.
  SetStatusWithAction(level, (level == 2 ? kPortMsgMinor : kPortMsgMajor) + variant, m_iStaticMessage);
  return true;
}

void NICPort::SetIdentifiers(const std::string& roleOid, const std::string& duplexOid, const std::string& linkOid) {
  m_sRoleOid = roleOid;
  m_sDuplexOid = duplexOid;
  m_sLinkOid = linkOid;
}

// Compares the agent's current values with the stored ones and leaves the stored ones alone;
// renewing them is up to a reload. The first read that fails already counts as a change, because
// an unreadable value cannot be shown to be the same.
bool NICPort::InValidateConfig(SnmpSession& session) {
  int32_t values[3];
  // The order role, duplex, link has to match both the comparison below and the number in the
  // failure text.
  const std::string* oids[3] = {&m_sRoleOid.Text(), &m_sDuplexOid.Text(), &m_sLinkOid.Text()};
  for (int i = 0; i < 3; ++i) {
    try {
      values[i] = session.GetInteger(*oids[i]);
    } catch (const CWOLKException&) {
      LogDetail(session.GetAgent(), "NICPort::InValidateConfig SNMPGet " + std::to_string(i + 1) + " failed");
      return true;
    }
  }
  if (values[0] == m_iRole && values[1] == m_iDuplexState && values[2] == m_iLinkStatus) return false;
  // The old and new values are logged only if LogDetail returns true for the opening line.
  if (LogDetail(session.GetAgent(), "NICPort invalidate config - Begin")) {
    Log(Format("new iRole = %d - old m_iRole  = %d", values[0], m_iRole));
    Log(Format("new iDuplexState = %d - old m_iDuplexState = %d", values[1], m_iDuplexState));
    Log(Format("new iLinkStatus = %d - old m_iLinkStatus = %d", values[2], m_iLinkStatus));
    LogDetail(session.GetAgent(), "NICPort invalidate config - End");
  }
  return true;
}
