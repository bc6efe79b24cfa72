// One logical network interface of a monitored server as the management agents report it:
// a port used on its own, or a team of ports (network fault tolerant, switch-assisted or
// transmit load balancing). Linked to the MIB-II connection that carries its traffic and to
// its member ports; gives the ports their traffic, names itself for the inventory pages and
// notices when the agents' view of it changes. Not a tree node. Owned by the network
// subsystem; used under the server's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/hardware_component.h"
#include "engine/framework/shared_text.h"

class IpAddressList;
class NetworkConnection;
class NICPort;
class SnmpSession;

class NICTeam : public HardwareComponent {
 public:
  // Team types of the agents' logical-interface table.
  static constexpr int32_t kSinglePort = 2;
  static constexpr int32_t kNetworkFaultTolerant = 4;
  static constexpr int32_t kSwitchAssistedLoadBalancing = 9;
  static constexpr int32_t kTransmitLoadBalancing = 10;
  // Issue flag: a member port is not linked.
  static constexpr uint32_t kIssueMemberNotLinked = 1;

  NICTeam();

  std::string GetNodeName() override;
  uint32_t GetConfigIssueFlags() override;
  bool WriteStaticAnalysis(TextLines& lines) override;
  // Rates of the sample from the connection's octet counters.
  bool SampleMetrics() override;

  // True when the agents report another type, port count or speed (or one cannot be read);
  // the stored values stay until the configuration is loaded again.
  bool InValidateConfig(SnmpSession& session);
  // NFT-n, SLB-n or TLB-n; empty for other types.
  std::string GetShortName();
  // What carries the team's addresses: a team, a port of an adapter, or "Unknown NIC".
  std::string GetSupportName();
  // The team's lines in the network inventory.
  void WriteConfigLines(TextLines& lines);
  IpAddressList* GetIpAddresses();
  // The first address of the connection, all bits set without one; the sort key of teams.
  uint32_t GetFirstIpValue();

  // Object identifiers of the type, port-count and speed values of this team's row.
  void SetIdentifiers(const std::string& typeOid, const std::string& portCountOid,
                      const std::string& speedOid);
  void AddPort(NICPort* port) { m_ports.push_back(port); }
  void AddLinkedPort() { ++m_iLinkedPorts; }

  int32_t GetTeamIndex() const { return m_iTeamIndex; }
  void SetTeamIndex(int32_t index) { m_iTeamIndex = index; }
  int32_t GetInterfaceNumber() const { return m_iInterfaceNumber; }
  void SetInterfaceNumber(int32_t n) { m_iInterfaceNumber = n; }
  int32_t GetTeamType() const { return m_iTeamType; }
  void SetTeamType(int32_t type) { m_iTeamType = type; }
  int32_t GetPortQty() const { return m_iPortQty; }
  void SetPortQty(int32_t qty) { m_iPortQty = qty; }
  int32_t GetLinkedPorts() const { return m_iLinkedPorts; }
  // Bits per second as the agents report it (the bits of a 32-bit value).
  int32_t GetOperatingBps() const { return m_iOperatingBps; }
  void SetOperatingBps(int32_t bps) { m_iOperatingBps = bps; }
  int32_t GetTeamNumber() const { return m_iTeamNumber; }
  void SetTeamNumber(int32_t n) { m_iTeamNumber = n; }
  const std::string& GetDescription() const { return m_sDescription; }
  void SetDescription(const std::string& text) { m_sDescription = text; }
  NetworkConnection* GetConnection() const { return m_pConnection; }
  void SetConnection(NetworkConnection* connection) { m_pConnection = connection; }
  const std::vector<int32_t>& GetPhysicalPortIndexes() const { return m_physicalPortIndexes; }
  void SetPhysicalPortIndexes(const std::vector<int32_t>& indexes) { m_physicalPortIndexes = indexes; }
  const std::vector<NICPort*>& GetPorts() const { return m_ports; }
  bool RatesValid() const { return m_bRatesValid; }
  double GetTxMbitsPerSec() const { return m_dTxMbits; }
  double GetRxMbitsPerSec() const { return m_dRxMbits; }
  double GetMBytesPerSec() const { return m_dMBytes; }

 private:
  int32_t m_iTeamIndex = 0;
  int32_t m_iInterfaceNumber = 0;
  int32_t m_iTeamType = 0;
  int32_t m_iPortQty = 0;
  int32_t m_iLinkedPorts = 0;
  int32_t m_iOperatingBps = 0;
  int32_t m_iTeamNumber = 0;
  std::string m_sDescription;
  NetworkConnection* m_pConnection = nullptr;  // not owned
  std::vector<int32_t> m_physicalPortIndexes;
  std::vector<NICPort*> m_ports;  // owned by the network subsystem
  bool m_bRatesValid = false;
  double m_dTxMbits = 0;
  double m_dRxMbits = 0;
  double m_dMBytes = 0;
  SharedText m_sTypeOid;
  SharedText m_sPortCountOid;
  SharedText m_sSpeedOid;
};
