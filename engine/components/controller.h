// Base of every component that sits on a PCI card or on the system board and is matched
// against the server's PCI table (network adapters, storage controllers, the
// remote-management board): model id and names, PCI slot, supported and operating PCI
// speed, and the card's "MBytes/Sec" throughput that its host bus adds up. Owned by the
// subsystem that created it; used under the server's lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/pci_speed.h"
#include "engine/framework/hardware_component.h"
#include "engine/framework/shared_text.h"
#include "engine/framework/snmp_metric.h"

class Controller : public HardwareComponent {
 public:
  Controller();
  explicit Controller(const std::string& typeName);
  ~Controller() override;

  // Model name, then " in Slot " and the slot number unless the card is embedded (slot 0).
  std::string GetNodeName() override;
  bool WriteStaticAnalysis(TextLines& lines) override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  void SetAnalysisSamples(int count) override;

  // Stores the id; derived classes look the model up in their reference table.
  virtual void SetModelId(int32_t modelId);
  virtual bool IsEmbedded();
  // The display name of what holds the controller (for a controller, itself).
  virtual std::string GetHostName(std::string& hostName);
  // The supported and operating PCI protocol as one sentence for the inventory pages.
  virtual std::string DescribePciProtocol();

  int32_t GetModelId() const { return m_iModelId; }
  const std::string& GetModelName() const { return m_sModelName; }
  void SetModelName(const std::string& name) { m_sModelName = name; }
  const std::string& GetShortModelName() const { return m_sShortModelName; }
  void SetShortModelName(const std::string& name) { m_sShortModelName = name; }
  int32_t GetLastCondition() const { return m_iLastCondition; }
  void SetLastCondition(int32_t condition) { m_iLastCondition = condition; }
  PCISpeed& GetSupportedSpeed() { return m_supportedSpeed; }
  const PCISpeed& GetSupportedSpeed() const { return m_supportedSpeed; }
  PCISpeed& GetOperatingSpeed() { return m_operatingSpeed; }
  const PCISpeed& GetOperatingSpeed() const { return m_operatingSpeed; }
  void SetOperatingSpeed(const PCISpeed& speed) { m_operatingSpeed = speed; }
  // -1 unknown, 0 embedded on the system board, n > 0 physical slot n.
  int32_t GetPciSlot() const { return m_iPciSlot; }
  void SetPciSlot(int32_t slot) { m_iPciSlot = slot; }
  bool GetEmbeddedFlag() const { return m_bEmbedded; }
  void SetEmbedded(bool embedded) { m_bEmbedded = embedded; }
  // 1, 2, ... for several embedded controllers of one name; 0 when not numbered.
  int32_t GetInstanceNumber() const { return m_iInstanceNumber; }
  void SetInstanceNumber(int32_t n) { m_iInstanceNumber = n; }
  int32_t GetControllerKind() const { return m_iControllerKind; }
  void SetControllerKind(int32_t kind) { m_iControllerKind = kind; }
  // Computed by the derived class at each sample; read by the host bus.
  SnmpMetric& GetThroughput() { return m_throughput; }
  const std::string& GetConditionOid() const { return m_sConditionOid; }
  void SetConditionOid(const std::string& oid) { m_sConditionOid = oid; }

 protected:
  int32_t m_iModelId = -1;
  std::string m_sModelName;
  std::string m_sShortModelName;
  int32_t m_iLastCondition = -1;
  PCISpeed m_supportedSpeed{PCISpeed::kUnknown};
  PCISpeed m_operatingSpeed{PCISpeed::kUnknown};
  int32_t m_iPciSlot = -1;
  bool m_bEmbedded = false;
  int32_t m_iInstanceNumber = 0;
  int32_t m_iControllerKind = 0;
  SnmpMetric m_throughput{"<!=STO_MBytes_Sec=RUXMSG>MBytes/Sec<!/STO_MBytes_Sec>"};
  SharedText m_sConditionOid;
};
