// One network adapter card of a monitored server, or a network controller embedded on its
// system board: a tree node below the network node whose children are its ports. Knows its
// model from Supported_NICs, counts the ports its model should have against those reported,
// rolls its ports' traffic up, derives configuration issues from their role, link, duplex
// and speed, and writes the NIC_Cfg, NIC_Port_Cfg, NIC_Metrics and NIC_Port_Metrics rows.
// Owned by the network subsystem; its ports are the subsystem's. Used under the server's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/components/controller.h"
#include "engine/framework/snmp_metric.h"

class NICPort;

class NICAdapter : public Controller {
 public:
  // Issue flags.
  static constexpr uint32_t kIssueAllPortsDisabled = 0x01;
  static constexpr uint32_t kIssueNoPortConnected = 0x02;
  static constexpr uint32_t kIssueUnknownConfiguration = 0x04;
  static constexpr uint32_t kIssueHalfDuplex = 0x08;
  static constexpr uint32_t kIssueReducedSpeed = 0x10;
  static constexpr uint32_t kIssueMemberNotConnected = 0x20;

  NICAdapter();
  ~NICAdapter() override;

  // The model id, the upgrade module's and the slot, or the instance of an embedded
  // controller; built once.
  std::string GetNodeName() override;
  // Places the ports below the adapter and writes their lines; the adapter's own line is
  // the network node's to write.
  bool WriteConfigTree(FILE* file) override;
  uint32_t GetConfigIssueFlags() override;
  void WriteConfigText(TextLines& lines) override;
  bool WriteStaticAnalysis(TextLines& lines) override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements) override;
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                    StatementList& statements) override;
  // The model comes from Supported_NICs by board name, not by a numeric id.
  void SetModelId(int32_t modelId) override;
  virtual bool InitializeDisplayMetrics();
  virtual void BuildTree();

  void AddPort(NICPort* port);
  // Expected ports from the model and its upgrade module; missing = expected - found.
  void ComputePortCounts();
  // By port number, ascending.
  void SortPorts();
  int32_t GetPortCount() const { return static_cast<int32_t>(m_ports.size()) + m_iMissingPorts; }
  int32_t GetConnectedPortCount() const;

  int32_t GetNicId() const { return m_iNicId; }
  void SetNicId(int32_t id) { m_iNicId = id; }
  int32_t GetMissingPorts() const { return m_iMissingPorts; }
  int32_t GetExpectedPorts() const { return m_iExpectedPorts; }
  bool GetBaseCardFlag() const { return m_bBaseCard; }
  void SetBaseCardFlag(bool flag) { m_bBaseCard = flag; }
  bool GetDaughterCardFlag() const { return m_bDaughterCard; }
  bool GetMultiPortFlag() const { return m_bMultiPort; }
  void SetMultiPortFlag(bool flag) { m_bMultiPort = flag; }
  // Records the upgrade module found in the adapter's slot.
  void SetDaughterCard(const std::string& modelId, const std::string& modelName, bool multiPort);
  const std::string& GetModelIdText() const { return m_sModelIdText; }
  void SetModelIdText(const std::string& id) { m_sModelIdText = id; }
  const std::string& GetDaughterModelId() const { return m_sDaughterModelId; }
  const std::string& GetDaughterModelName() const { return m_sDaughterModelName; }
  const std::vector<NICPort*>& GetPorts() const { return m_ports; }
  SnmpMetric& GetTxMbitsPerSec() { return m_txMbits; }
  SnmpMetric& GetRxMbitsPerSec() { return m_rxMbits; }

 private:
  int32_t m_iNicId = -1;
  int32_t m_iMissingPorts = 0;
  bool m_bBaseCard = false;
  bool m_bDaughterCard = false;
  bool m_bDaughterMultiPort = false;
  bool m_bMultiPort = false;
  int32_t m_iExpectedPorts = 0;
  std::string m_sModelIdText;
  std::string m_sDaughterModelId;
  std::string m_sDaughterModelName;
  std::vector<NICPort*> m_ports;  // owned by the network subsystem
  SnmpMetric m_txMbits{"<!=NET_TX_MBits_Sec=RUXMSG>TX MBits/Sec<!/NET_TX_MBits_Sec>"};
  SnmpMetric m_rxMbits{"<!=NET_RX_MBits_Sec=RUXMSG>RX MBits/Sec<!/NET_RX_MBits_Sec>"};
  std::string m_sNodeName;
};
