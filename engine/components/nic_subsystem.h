// The network node of one monitored server (key "NIC"): at each configuration load it
// finds the Ethernet interfaces and their IP addresses (MIB-II), the physical ports and the
// logical interfaces (teams) of the management agents, matches the ports to their adapter
// cards through the server's PCI records and Supported_NICs, builds the adapter and port
// subtree and links ports, teams, interfaces and addresses. Each sample it collects the
// interfaces' octet counters, rolls the rates up and analyses the ports; it also tells the
// server the longest interval in which the fastest team's counters cannot wrap.
// A member of its ManagedServer, which sets the PCI-subsystem reference before each load;
// used under the server's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/ip_address_list.h"
#include "engine/components/network_connection.h"
#include "engine/components/nic_adapter.h"
#include "engine/components/nic_port.h"
#include "engine/components/nic_team.h"
#include "engine/framework/snmp_metric.h"
#include "engine/framework/subsystem.h"

class PCISubsystem;
class SnmpSession;

class NICSubsystem : public Subsystem {
 public:
  // Issue flag of its own; the other bits are the adapters'.
  static constexpr uint32_t kIssueNoAdapter = 0x100;
  // Database bytes of one sample, per adapter and per port.
  static constexpr int32_t kBytesPerAdapterSample = 56;
  static constexpr int32_t kBytesPerPortSample = 74;
  // The shortest overflow-check interval handed to the server, in seconds.
  static constexpr int32_t kMinSafePollInterval = 10;

  NICSubsystem();
  ~NICSubsystem() override;
  NICSubsystem(const NICSubsystem&) = delete;
  NICSubsystem& operator=(const NICSubsystem&) = delete;

  std::string GetNodeName() override;
  // Own keys always; with a file also its line and the adapters' subtrees.
  bool WriteConfigTree(FILE* file) override;
  uint32_t GetConfigIssueFlags() override;
  // Drops the whole configuration; a reload follows.
  void Reset() override;
  void WriteConfigText(TextLines& lines) override;
  bool WriteStaticAnalysis(TextLines& lines) override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  // Every adapter's rows (NIC_Cfg, NIC_Port_Cfg / NIC_Metrics, NIC_Port_Metrics).
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements) override;
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                    StatementList& statements) override;
  // Discovers the network; false (and nothing kept) when a table read fails, false without
  // change when no reload is needed. Claims the PCI records of the adapters it finds.
  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  // True when a team or a port reports a changed configuration; a reload is then needed.
  bool InValidateConfig(SnmpSession& session) override;
  bool InitializeMetrics() override;
  // The octet counters of every connection; a partly read connection makes the collection
  // partial at once. No connection read (or none at all): the none flag, and true.
  bool CollectMetrics(SnmpSession& session) override;
  virtual bool PrimeCounters(SnmpSession& session);
  // Between samples: counts counter wraps so that they are not missed.
  virtual bool CheckCounterOverflow(SnmpSession& session);
  virtual void BuildTree();

  // Seconds within which a 32-bit octet counter of the fastest team cannot wrap; at least
  // kMinSafePollInterval. Valid after LoadConfig.
  int32_t GetMaxSafePollInterval() const;
  // The same for a given speed in bit/s (below 10 Mbit/s counts as 10 Mbit/s).
  static int32_t SafePollIntervalFor(uint64_t bitsPerSecond);
  // After a complete collection, and after a partial one: every connection keeps, or takes
  // back, the last good rates of its counters.
  void KeepLastGoodValues();
  void UseLastGoodValues();
  // One line for the server's inventory text.
  void WriteInventorySummary(TextLines& lines);
  int32_t GetBytesPerSample() const;
  // 12 upper-case hex digits of a 6-byte OCTET STRING; empty for anything else.
  static std::string FormatMacAddress(SnmpSession& session, const std::string& oid);

  // Not owned: the server's PCI subsystem, set before every LoadConfig.
  void SetPCISubsystem(PCISubsystem* pci) { m_pPciSubsystem = pci; }
  PCISubsystem* GetPCISubsystem() const { return m_pPciSubsystem; }
  // The server's metrics row takes their current values.
  SnmpMetric& GetNetworkThroughput() { return m_throughput; }
  SnmpMetric& GetTransmitRate() { return m_txRate; }
  SnmpMetric& GetReceiveRate() { return m_rxRate; }

  size_t GetAdapterCount() const { return m_adapters.size(); }
  NICAdapter& GetAdapter(size_t i) { return *m_adapters[i]; }
  size_t GetTeamCount() const { return m_teams.size(); }
  NICTeam& GetTeam(size_t i) { return *m_teams[i]; }
  size_t GetPortCount() const { return m_ports.size(); }
  NICPort& GetPort(size_t i) { return *m_ports[i]; }
  size_t GetConnectionCount() const { return m_connections.size(); }
  NetworkConnection& GetConnection(size_t i) { return *m_connections[i]; }
  const IpAddressList& GetIpAddresses() const { return m_ipAddresses; }

 private:
  bool ReadConnections(SnmpSession& session);
  bool ReadIpAddresses(SnmpSession& session);
  bool ReadPorts(SnmpSession& session);
  bool ReadTeams(SnmpSession& session);
  bool ReadPciLocations(SnmpSession& session);
  void LinkTeamsAndConnections();
  void LinkPortsAndTeams();
  void BuildAdapters();
  void SortAdapters();
  void SortAndNumberTeams();
  void ClearConfig();

  std::vector<std::unique_ptr<NICAdapter>> m_adapters;  // display order
  std::vector<std::unique_ptr<NICTeam>> m_teams;
  std::vector<std::unique_ptr<NICPort>> m_ports;
  std::vector<std::unique_ptr<NetworkConnection>> m_connections;
  IpAddressList m_ipAddresses;
  SnmpMetric m_throughput{"<!=NSST_Network_MBytes_Sec=RUXMSG>Network MBytes/Sec<!/NSST_Network_MBytes_Sec>"};
  SnmpMetric m_txRate{"<!=NET_TX_MBits_Sec=RUXMSG>TX MBits/Sec<!/NET_TX_MBits_Sec>"};
  SnmpMetric m_rxRate{"<!=NET_RX_MBits_Sec=RUXMSG>RX MBits/Sec<!/NET_RX_MBits_Sec>"};
  PCISubsystem* m_pPciSubsystem = nullptr;  // not owned
};
