// One array controller inside a network-storage enclosure: its model from
// Supported_FCA_Controllers, its slot and role (active or standby), the enclosure's whole
// traffic measured through it, the utilisation of its port from the model's link speed with
// its analysis, and its NS_Controller_* rows. Created and owned by its enclosure; used only
// under the enclosure's lock. SetModelId opens its own database connection on the calling
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/framework/snmp_metric.h"
#include "engine/framework/text_lines.h"
#include "engine/storage/array_controller.h"

class NSEncl;

class NSCntlr : public ArrayController {
 public:
  static constexpr int32_t kControllerKind = 4;
  static constexpr int32_t kRoleActive = 3;
  static constexpr int32_t kRoleStandby = 4;
  static constexpr int kMsgNotEnoughSamples = 8100;
  static constexpr int kMsgNormal = 8110;
  static constexpr int kMsgHigh = 8120;
  static constexpr int kMsgVeryHigh = 8130;
  static constexpr int kActVeryHigh = 8130;
  static constexpr const char* kUnidentifiedText =
      "<!=FCAT_Unidentified_ctrl=RUXMSG>Unidentified Controller<!/FCAT_Unidentified_ctrl>";

  NSCntlr();
  ~NSCntlr() override;

  // The short model name and its slot.
  std::string GetNodeName() override;
  uint32_t GetConfigIssueFlags() override { return 0; }
  void WriteConfigText(TextLines& lines) override;
  bool WriteStaticAnalysis(TextLines& lines) override;
  bool WriteConfigIssues(TextLines&, uint32_t) override { return true; }
  void SetAnalysisSamples(int count) override;
  // Takes the enclosure's total sample, which must be complete for this sampling.
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  // Stores the id and takes names and link speed from the model's one row; without exactly
  // one row the controller is unidentified and keeps the short name and speed it had.
  void SetModelId(int32_t modelId) override;
  // The enclosure's node name: the controller is named after what holds it.
  std::string GetHostName(std::string& hostName) override;
  // Port Utilization% joins the display only when the model has a link speed.
  virtual bool BuildDisplayMetrics();

  // The role line of the inventory pages: "Active controller:" or "Standby controller:"
  // (nothing for another role), the full model name and the slot.
  void DescribeRole(TextLines& lines);
  bool AppendConfigRows(int32_t deviceKey, const std::string& cfgTime, StatementList& statements);
  bool AppendMetricsRows(int32_t deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                         StatementList& statements);

  int32_t GetSlot() const { return m_iSlot; }
  void SetSlot(int32_t slot) { m_iSlot = slot; }
  int32_t GetControllerRole() const { return m_iControllerRole; }
  void SetControllerRole(int32_t role) { m_iControllerRole = role; }
  // The agent's controller status; only a change to or from 2 counts as a change.
  int32_t GetControllerStatus() const { return m_iControllerStatus; }
  void SetControllerStatus(int32_t status) { m_iControllerStatus = status; }
  int32_t GetRedundancyMode() const { return m_iRedundancyMode; }
  void SetRedundancyMode(int32_t mode) { m_iRedundancyMode = mode; }
  int32_t GetSupportedGbit() const { return m_iSupportedGbit; }
  int32_t GetPortMBytesPerSec() const { return m_iPortMBytesPerSec; }
  NSEncl* GetEnclosure() const { return m_pEnclosure; }
  void SetEnclosure(NSEncl* enclosure) { m_pEnclosure = enclosure; }
  SnmpMetric& GetPortUtilizationMetric() { return m_portUtilization; }

 private:
  bool HasPortSpeed() const { return m_iSupportedGbit > 0; }

  int32_t m_iSlot = -1;
  int32_t m_iControllerRole = -1;
  int32_t m_iRedundancyMode = -1;
  int32_t m_iControllerStatus = -1;
  int32_t m_iSupportedGbit = 0;     // of the port; -1 when the model row's value is unreadable
  int32_t m_iPortMBytesPerSec = 0;  // m_iSupportedGbit x 100
  NSEncl* m_pEnclosure = nullptr;   // the owner
  SnmpMetric m_portUtilization{"<!=STO_Port_Utilization=RUXMSG>Port Utilization%<!/STO_Port_Utilization>"};
};
