// One displayed host bus of a server: its slots, the PCI records listed on it, the
// throughput of the components that claimed them and the bus's utilisation, the operating
// speed settled for the bus and for each claimant, its speed issues, and its lines on the
// inventory and static-analysis pages. Owned by the PCI subsystem, which writes its rows;
// refers to records it does not own. Used under the server's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/components/pci_speed.h"
#include "engine/framework/hardware_component.h"
#include "engine/framework/snmp_metric.h"

class PCIDevice;

class PCIBus : public HardwareComponent {
 public:
  // Issue flags.
  static constexpr uint32_t kIssueUnknownPerformance = 2;
  static constexpr uint32_t kIssueSpeedUnknown = 4;
  static constexpr uint32_t kIssueWideCardInNarrowSlot = 16;
  // Utilisation thresholds of the analysis, in percent.
  static constexpr double kMinorUtilization = 60.0;
  static constexpr double kMajorUtilization = 75.0;

  explicit PCIBus(int32_t busNumber);

  std::string GetNodeName() override;
  // Places the bus's children below it (buses get none here); its own line is written by
  // the PCI subsystem.
  bool WriteConfigTree(FILE* file) override;
  uint32_t GetConfigIssueFlags() override;
  void WriteConfigText(TextLines& lines) override;
  bool WriteStaticAnalysis(TextLines& lines) override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;

  // A null record is ignored.
  void AddDevice(PCIDevice* record);
  void SortDevicesBySlot();
  // Unclaimed embedded ISA bridges leave the listing, their names marked " - REMOVE".
  void DropUnclaimedChipsetDevices();
  // Settles the bus's operating speed from its claimed slots or its supported speed, then
  // each claimant's.
  void SetOperatingSpeeds();
  void InitializeDisplayMetrics();
  // The bus name in bold, then a line per listed record.
  void WriteDeviceListing(TextLines& lines);

  int32_t GetBusNumber() const { return m_iBusNumber; }
  uint32_t GetSlotMask() const { return m_uSlotMask; }
  void SetSlotMask(uint32_t mask) { m_uSlotMask = mask; }
  void AddSlotBit(uint32_t bit) { m_uSlotMask |= bit; }
  int32_t GetSortOrder() const { return m_iSortOrder; }
  void SetSortOrder(int32_t order) { m_iSortOrder = order; }
  PCISpeed& GetSupportedSpeed() { return m_supportedSpeed; }
  PCISpeed& GetOperatingSpeed() { return m_operatingSpeed; }
  const std::string& GetBusName() const { return m_sBusName; }
  void SetBusName(const std::string& name) { m_sBusName = name; }
  const std::vector<PCIDevice*>& GetDevices() const { return m_devices; }
  SnmpMetric& GetUtilization() { return m_utilization; }
  SnmpMetric& GetThroughput() { return m_throughput; }

  // Counts over the final device list, worked out at first use and kept.
  int32_t GetSlotCount();
  int32_t GetDeviceCount();
  int32_t GetOccupiedSlots();
  int32_t GetEmbeddedCount();
  bool HasUnknownPerformanceClaimant();

 private:
  void ComputeCounts();

  int32_t m_iBusNumber;
  uint32_t m_uSlotMask = 0;
  int32_t m_iSortOrder = 0;
  PCISpeed m_supportedSpeed{PCISpeed::kUnknown};
  PCISpeed m_operatingSpeed{PCISpeed::kUnknown};
  std::string m_sBusName;
  std::vector<PCIDevice*> m_devices;  // records of the PCI subsystem; not owned
  SnmpMetric m_utilization{"<!=PPBT_Bus_Utilization=RUXMSG>PCI Utilization%<!/PPBT_Bus_Utilization>"};
  SnmpMetric m_throughput{"<!=PPBT_MBytes_sec=RUXMSG>MBytes/Sec<!/PPBT_MBytes_sec>"};
  bool m_bCountsComputed = false;
  int32_t m_iSlotCount = 0;
  int32_t m_iDeviceCount = 0;
  int32_t m_iOccupiedSlots = 0;
  int32_t m_iEmbeddedCount = 0;
  bool m_bUnknownPerformanceClaimant = false;
};
