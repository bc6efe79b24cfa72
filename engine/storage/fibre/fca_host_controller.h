// A fibre-channel host bus adapter of a server, reported by the agent's host-controller
// table or made from a PCI device whose board name is a known adapter (CreateFromPciDevice).
// It has no counters of its own: each sample it adds up the samples of the fibre arrays its
// ports reach and analyses its port utilisation. Owned by the server's fibre-channel layer;
// lists the attachment records it is linked to without owning them. Used under the
// server's lock; SetModelId and the factory open their own database connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/controller.h"
#include "engine/framework/snmp_metric.h"
#include "engine/framework/text_lines.h"
#include "engine/storage/read_write_sample.h"

class PCIDevice;
class StorageAttachment;

class FCAHostController : public Controller {
 public:
  static constexpr int kMsgNotEnoughSamples = 5100;
  static constexpr int kMsgNormal = 5110;
  static constexpr int kMsgUnknownPerformance = 5111;
  static constexpr int kMsgHigh = 5120;
  static constexpr int kMsgVeryHigh = 5130;
  static constexpr int kActVeryHigh = 5130;
  // Adapters made from PCI devices are numbered from here.
  static constexpr int32_t kFirstPciHbaIndex = 128;
  // An adapter that shows as two adapters on one PCI device.
  static constexpr int32_t kDualPortModel = 13;
  // An adapter that claims no PCI device and gets no rows.
  static constexpr int32_t kUnclaimingModel = 5;
  // Port utilisation from 60 % is high, from 70 % very high.
  static constexpr double kHighUtilization = 60.0;
  static constexpr double kVeryHighUtilization = 70.0;

  FCAHostController();
  ~FCAHostController() override;

  // A new adapter for an unclaimed PCI device whose board name is exactly one row of the
  // adapter-name table: not agent-reported, index 128, the device's slot; the device is
  // claimed and shows the model name from then on. Null (nothing asked of the database)
  // for the generic PCI names, and null for no row, several rows or no database.
  static std::unique_ptr<FCAHostController> CreateFromPciDevice(PCIDevice& device);
  // True for the board names that never denote an adapter (exact, with case).
  static bool IsGenericPciName(const std::string& boardName);

  // Short model name, ": Port n" for a numbered port, " in Slot n" unless embedded.
  std::string GetNodeName() override;
  // Adapters made from PCI devices have no figures of their own.
  bool IsPerformanceUnknown() override { return !m_bAgentReported; }
  uint32_t GetConfigIssueFlags() override { return 0; }
  void WriteConfigText(TextLines& lines) override;
  // The one heading line "<b>name:</b>".
  bool WriteStaticAnalysis(TextLines& lines) override;
  bool WriteConfigIssues(TextLines&, uint32_t) override { return true; }
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  // Stores the id and takes names, Gbit and PCI speed from the adapter-model table; without
  // exactly one row the adapter is the unidentified one at 1 Gbit.
  void SetModelId(int32_t modelId) override;

  bool InitializeDisplayMetrics();
  void AddAttachment(StorageAttachment* attachment);

  int32_t GetHbaIndex() const { return m_iHbaIndex; }
  void SetHbaIndex(int32_t index) { m_iHbaIndex = index; }
  // 0 for a single adapter; 1 or 2 for the first or second adapter on one device.
  int32_t GetHbaPort() const { return m_iHbaPort; }
  void SetHbaPort(int32_t port) { m_iHbaPort = port; }
  bool IsAgentReported() const { return m_bAgentReported; }
  const std::string& GetWorldWidePortName() const { return m_sWorldWidePortName; }
  void SetWorldWidePortName(const std::string& name) { m_sWorldWidePortName = name; }
  const std::vector<StorageAttachment*>& GetPortAttachments() const { return m_vPortAttachments; }
  int32_t GetHbaGbit() const { return m_iHbaGbit; }
  // The port's capacity per direction, MB/s.
  int32_t GetHbaMBytesPerSec() const { return m_iHbaMBytesPerSec; }
  const ReadWriteSample& GetPortSample() const { return m_PortSample; }
  SnmpMetric& GetTransfersMetric() { return m_HbaTransfersPerSec; }
  SnmpMetric& GetMillisecPerTransferMetric() { return m_HbaMillisecPerTransfer; }
  SnmpMetric& GetQueueLengthMetric() { return m_HbaQueueLength; }
  SnmpMetric& GetPortUtilizationMetric() { return m_PortUtilization; }

 private:
  int32_t m_iHbaIndex = 0;
  int32_t m_iHbaPort = 0;
  bool m_bAgentReported = true;
  std::string m_sWorldWidePortName;
  std::vector<StorageAttachment*> m_vPortAttachments;  // the fibre-channel layer's
  int32_t m_iHbaGbit = 0;
  int32_t m_iHbaMBytesPerSec = 0;
  ReadWriteSample m_PortSample;
  SnmpMetric m_HbaTransfersPerSec{"<!=STO_Transfers_Sec=RUXMSG>Transfers/Sec<!/STO_Transfers_Sec>"};
  SnmpMetric m_HbaMillisecPerTransfer{"<!=STO_Transfer_Millisec=RUXMSG>Millisec/Transfer<!/STO_Transfer_Millisec>"};
  SnmpMetric m_HbaQueueLength{"<!=FCAHCT_HBA_Queue_Length=RUXMSG>Queue Length<!/FCAHCT_HBA_Queue_Length>"};
  SnmpMetric m_PortUtilization{"<!=FCAHCT_Port_Busy=RUXMSG>Port Utilization%<!/FCAHCT_Port_Busy>"};
};
