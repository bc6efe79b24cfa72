// One physical network port as the management agents report it: a leaf of the tree below
// its adapter. Knows its role in its team, its duplex and link state and its speed, takes
// its share of the team's traffic as rates and utilisation, judges its performance from
// them, and derives its configuration issues and static message. Owned by the network
// subsystem (adapters and teams refer to it); used under the server's lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/nic_model.h"
#include "engine/framework/hardware_component.h"
#include "engine/framework/shared_text.h"
#include "engine/framework/snmp_metric.h"

class IpAddressList;
class NICAdapter;
class NICTeam;
class SnmpSession;

class NICPort : public HardwareComponent {
 public:
  // m_iRole values.
  static constexpr int32_t kRolePrimary = 2;
  static constexpr int32_t kRoleSecondary = 3;
  static constexpr int32_t kRoleLoadBalancingMember = 4;
  // m_iDuplexState values.
  static constexpr int32_t kHalfDuplex = 2;
  static constexpr int32_t kFullDuplex = 3;
  // m_iLinkStatus: 2 up; 3 and 4 known and down.
  static constexpr int32_t kLinkUp = 2;
  // Role codes.
  static constexpr int32_t kSinglePortRole = 0;
  static constexpr int32_t kFaultTolerantActive = 1;
  static constexpr int32_t kFaultTolerantStandby = 2;
  static constexpr int32_t kSwitchAssistedMember = 3;
  static constexpr int32_t kTransmitPrimary = 4;
  static constexpr int32_t kTransmitSecondary = 5;
  static constexpr int32_t kUnknownRole = 6;
  // Connection states.
  static constexpr int32_t kCarryingTraffic = 0;
  static constexpr int32_t kNotCarryingTraffic = 1;
  static constexpr int32_t kConnectionUnknown = 2;
  // Issue flags.
  static constexpr uint32_t kIssueConnectionUnknown = 0x01;
  static constexpr uint32_t kIssueTeamingUnknown = 0x02;
  static constexpr uint32_t kIssueDuplexUnknown = 0x04;
  static constexpr uint32_t kIssueHalfDuplex = 0x08;
  static constexpr uint32_t kIssueReducedSpeed = 0x10;
  static constexpr uint32_t kIssueMemberNotConnected = 0x20;
  // Speeds in bit/s.
  static constexpr int32_t k10Mbps = 10000000;
  static constexpr int32_t k100Mbps = 100000000;
  static constexpr int32_t k1Gbps = 1000000000;

  NICPort();

  // "Port n", with the address summary and team name while linked; built once.
  std::string GetNodeName() override;
  uint32_t GetConfigIssueFlags() override;
  void WriteConfigText(TextLines& lines) override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  virtual bool RegisterGraphs();
  // True when the agents report another role, duplex or link state, or one cannot be read.
  virtual bool InValidateConfig(SnmpSession& session);

  bool IsLinkKnown() const;
  bool IsLinkUp() const { return m_iLinkStatus == kLinkUp; }
  bool IsDuplexKnown() const;
  bool IsRoleKnown() const { return m_iRoleCode != kUnknownRole; }
  bool IsConfigurationKnown() const;
  bool IsCarryingTraffic() const;
  bool IsAtMaximumSpeed() const;
  bool SupportsGigabit() const { return m_model.GetSupportedMbit() == 1000; }
  bool IsOnBaseCard() const { return m_model.GetBaseCard() > 0; }
  bool IsOnDaughterCard() const { return m_model.GetDaughterCard() > 0; }
  bool IsEmbedded() const { return m_model.GetEmbedded() > 0; }

  // The role code from the team's type and m_iRole; true when it is known.
  bool SetRole(int32_t teamType);
  // Rounded to 10 Mbit/s, 100 Mbit/s or 1 Gbit/s.
  void SetOperatingSpeed(uint32_t bitsPerSecond);
  void ComputeConnectionState();
  void ComputeConfigurationMessage();
  void LoadModel();
  // The addresses of the team's connection; null without a team or connection.
  IpAddressList* GetTeamAddresses() const;
  // The port's line in its adapter's inventory.
  void WritePortLine(TextLines& lines);
  // The port's line in its team's inventory.
  void WriteRoleLine(TextLines& lines);

  void SetIdentifiers(const std::string& roleOid, const std::string& duplexOid, const std::string& linkOid);
  int32_t GetIndex() const { return m_iIndex; }
  void SetIndex(int32_t index) { m_iIndex = index; }
  int32_t GetInterfaceNumber() const { return m_iInterfaceNumber; }
  void SetInterfaceNumber(int32_t n) { m_iInterfaceNumber = n; }
  int32_t GetRole() const { return m_iRole; }
  void SetRoleValue(int32_t role) { m_iRole = role; }
  int32_t GetColumn9() const { return m_iColumn9; }
  void SetColumn9(int32_t v) { m_iColumn9 = v; }
  int32_t GetColumn6() const { return m_iColumn6; }
  void SetColumn6(int32_t v) { m_iColumn6 = v; }
  int32_t GetPortNumber() const { return m_iPortNumber; }
  void SetPortNumber(int32_t n) { m_iPortNumber = n; }
  int32_t GetDuplexState() const { return m_iDuplexState; }
  void SetDuplexState(int32_t state) { m_iDuplexState = state; }
  int32_t GetLinkStatus() const { return m_iLinkStatus; }
  void SetLinkStatus(int32_t status) { m_iLinkStatus = status; }
  int32_t GetSlotNumber() const { return m_iSlotNumber; }
  void SetSlotNumber(int32_t slot) { m_iSlotNumber = slot; }
  int32_t GetPciBus() const { return m_iPciBus; }
  int32_t GetPciDevice() const { return m_iPciDevice; }
  void SetPciLocation(int32_t bus, int32_t device) {
    m_iPciBus = bus;
    m_iPciDevice = device;
  }
  const std::string& GetMacAddress() const { return m_sMacAddress; }
  void SetMacAddress(const std::string& mac) { m_sMacAddress = mac; }
  const std::string& GetBoardName() const { return m_sBoardName; }
  void SetBoardName(const std::string& name) { m_sBoardName = name; }
  NICModel& GetModel() { return m_model; }
  NICAdapter* GetAdapter() const { return m_pAdapter; }
  void SetAdapter(NICAdapter* adapter) { m_pAdapter = adapter; }
  NICTeam* GetTeam() const { return m_pTeam; }
  void SetTeam(NICTeam* team) { m_pTeam = team; }
  int32_t GetRoleCode() const { return m_iRoleCode; }
  bool IsLoadBalancing() const { return m_bLoadBalancing; }
  int32_t GetConnectionState() const { return m_iConnectionState; }
  int32_t GetStaticMessage() const { return m_iStaticMessage; }
  int32_t GetOperatingSpeed() const { return m_iOperatingSpeed; }
  int32_t GetOperatingMbit() const { return m_iOperatingMbit; }
  SnmpMetric& GetMBytesPerSec() { return m_mbytes; }
  SnmpMetric& GetTxMbitsPerSec() { return m_txMbits; }
  SnmpMetric& GetRxMbitsPerSec() { return m_rxMbits; }
  SnmpMetric& GetTxUtilization() { return m_txUtilization; }
  SnmpMetric& GetRxUtilization() { return m_rxUtilization; }
  SnmpMetric& GetPortUtilization() { return m_portUtilization; }

 private:
  std::string GetTeamName() const;
  std::string SpeedLine() const;

  int32_t m_iIndex = 0;
  int32_t m_iInterfaceNumber = 0;
  int32_t m_iRole = 0;
  int32_t m_iColumn9 = 0;
  int32_t m_iColumn6 = 0;
  int32_t m_iPortNumber = 0;
  int32_t m_iDuplexState = 0;
  int32_t m_iLinkStatus = 0;
  int32_t m_iSlotNumber = 0;
  int32_t m_iPciBus = 0;
  int32_t m_iPciDevice = 0;
  std::string m_sMacAddress;
  std::string m_sBoardName;
  NICModel m_model;
  NICAdapter* m_pAdapter = nullptr;  // not owned
  NICTeam* m_pTeam = nullptr;        // not owned
  int32_t m_iRoleCode = kUnknownRole;
  bool m_bLoadBalancing = false;
  int32_t m_iConnectionState = kConnectionUnknown;
  SnmpMetric m_mbytes{"<!=NET_MBytes_Sec=RUXMSG>MBytes/Sec<!/NET_MBytes_Sec>"};
  SnmpMetric m_txMbits{"<!=NET_TX_MBits_Sec=RUXMSG>TX MBits/Sec<!/NET_TX_MBits_Sec>"};
  SnmpMetric m_rxMbits{"<!=NET_RX_MBits_Sec=RUXMSG>RX MBits/Sec<!/NET_RX_MBits_Sec>"};
  SnmpMetric m_txUtilization{"<!=PNPT_Transmit_Utilization=RUXMSG>TX Utilization%<!/PNPT_Transmit_Utilization>"};
  SnmpMetric m_rxUtilization{"<!=PNPT_Receive_Utilization=RUXMSG>RX Utilization%<!/PNPT_Receive_Utilization>"};
  SnmpMetric m_portUtilization{"<!=PNPT_Port_Utilization=RUXMSG>Port Utilization%<!/PNPT_Port_Utilization>"};
  SharedText m_sRoleOid;
  SharedText m_sDuplexOid;
  SharedText m_sLinkOid;
  int32_t m_iStaticMessage = 0;
  int32_t m_iOperatingSpeed = 0;
  int32_t m_iOperatingMbit = 0;
  std::string m_sNodeName;
};
