// The PCI part of one monitored server: the agent's PCI slot table, function table and slot
// list read at each configuration load, one record per slot or embedded device with its
// device kinds, the host buses of the server model (Supported_Server_PCI) with their
// records, the board the subsystem itself recognises, the host-bus throughput, the
// analysis of the buses and the rows of Host_Bus_Cfg, PCI_Device_Cfg and PCI_Bus_Metrics.
// A member of its ManagedServer, used under the server's lock.
//
// Order of a configuration load: the server sets the model name, LoadConfig, then the
// network and storage subsystems find and claim their records (FindDeviceBySlot,
// FindEmbeddedDevice, FindChipsetDevice, FindDeviceByBusDevice, then
// PCIDevice::SetClaimant), then DropUnclaimedChipsetDevices and SetOperatingSpeeds, which
// give every claimant its operating speed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/bus_location.h"
#include "engine/components/pci_bus.h"
#include "engine/components/pci_device.h"
#include "engine/components/pci_function.h"
#include "engine/components/remote_management_board.h"
#include "engine/framework/snmp_metric.h"
#include "engine/framework/subsystem.h"

class PCISubsystem : public Subsystem {
 public:
  // Issue flags.
  static constexpr uint32_t kIssueUneven = 1;
  static constexpr uint32_t kIssueUnknownPerformance = 4;
  // The one model whose hidden buses 8 and 11 are shown merged into bus 3.
  static constexpr const char* kMergedBusModel = "Kelvador KX520 V9";
  // Database bytes of one bus's metrics row, for the server's daily-volume estimate.
  static constexpr int32_t kBytesPerBusSample = 68;

  PCISubsystem();
  ~PCISubsystem() override;
  PCISubsystem(const PCISubsystem&) = delete;
  PCISubsystem& operator=(const PCISubsystem&) = delete;

  std::string GetNodeName() override;
  bool WriteConfigTree(FILE* file) override;
  uint32_t GetConfigIssueFlags() override;
  void Reset() override;
  void WriteConfigText(TextLines& lines) override;
  bool WriteStaticAnalysis(TextLines& lines) override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements) override;
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                    StatementList& statements) override;
  // Reads the PCI configuration; false (and nothing kept) when the agent fails mid-table,
  // and false without change when no reload is needed.
  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  // The PCI configuration never asks for a reload.
  bool InValidateConfig(SnmpSession& session) override;
  bool InitializeMetrics() override;
  // Nothing is read per sample: the buses take their values from the claimants.
  bool CollectMetrics(SnmpSession& session) override;

  // Deletes every bus, record, function, slot-list entry and the board; claimants in other
  // subsystems are not touched. The next LoadConfig reads everything again.
  void ClearConfig();

  // Lookups for the claiming subsystems; null when nothing matches. Records are searched
  // in the agent's table order.
  // A card in a slot (n > 0).
  PCIDevice* FindDeviceBySlot(int32_t slot);
  // An embedded device (slot 0, not an ISA bridge) sharing a kind bit with the mask.
  PCIDevice* FindEmbeddedDevice(int32_t kindMask);
  // An embedded ISA-bridge device sharing a kind bit with the mask.
  PCIDevice* FindChipsetDevice(int32_t kindMask);
  PCIDevice* FindDeviceByBusDevice(int32_t busNumber, int32_t deviceNumber);

  // After all claims: unclaimed chipset devices leave the bus listings.
  bool DropUnclaimedChipsetDevices();
  // After all claims: every bus's and every claimant's operating speed.
  bool SetOperatingSpeeds();
  // "1 PCI Bus" or "<n> PCI Buses" for the server's inventory text.
  void WriteInventorySummary(TextLines& lines);
  int32_t GetBytesPerSample() const;

  void SetModelName(const std::string& name) { m_sModelName = name; }
  const std::string& GetModelName() const { return m_sModelName; }
  // Views of what the subsystem owns, valid until the next load or reset.
  std::vector<PCIBus*> GetBuses() const;
  std::vector<PCIDevice*> GetDevices() const;
  std::vector<PCIFunction*> GetFunctions() const;
  std::vector<BusLocation*> GetSlotList() const;
  RemoteManagementBoard* GetRemoteBoard() const { return m_pRemoteBoard.get(); }
  SnmpMetric& GetThroughput() { return m_throughput; }

 private:
  bool IsLoaded() const { return !IsReloadNeeded(); }
  bool ReadSlotTable(SnmpSession& session);
  bool ReadFunctionTable(SnmpSession& session);
  bool ReadSlotList(SnmpSession& session);
  void BuildHostBuses();
  void SortBuses();
  void SetDeviceKinds();
  void MarkListedSlots();
  void CreateRemoteBoard();
  void AssignDevicesToBuses();
  void AttachBusesAsChildren();

  std::string m_sModelName;
  std::vector<std::unique_ptr<PCIBus>> m_buses;  // in sort order
  SnmpMetric m_throughput{"<!=PSST_PCI_MBytes_Sec=RUXMSG>Host Bus MBytes/Sec<!/PSST_PCI_MBytes_Sec>"};
  std::vector<std::unique_ptr<PCIDevice>> m_devices;      // the agent's row order
  std::vector<std::unique_ptr<PCIFunction>> m_functions;  // the agent's row order
  std::vector<std::unique_ptr<BusLocation>> m_slotList;
  std::unique_ptr<RemoteManagementBoard> m_pRemoteBoard;  // null when none was found
};
