// The memory node of a monitored server ("MEM" below "Server"): at each configuration load
// the memory modules per board and socket, the memory the operating system reports and the
// server's resilient-memory capabilities and mode; at each sample four paging values (five
// on Linux), from which it derives the hard-page-fault percentage and classifies memory.
// Owns its module records; has no tree children and no configuration issues. Held by its
// ManagedServer; used under the server's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/memory_module.h"
#include "engine/framework/snmp_metric.h"
#include "engine/framework/subsystem.h"

class MemorySubsystem : public Subsystem {
 public:
  // Resilient-memory capability flags.
  static constexpr int32_t kOnlineSpare = 0x01;
  static constexpr int32_t kAdvancedEcc = 0x04;
  static constexpr int32_t kSingleBoardMirrored = 0x08;
  static constexpr int32_t kHotPluggableMirrored = 0x10;
  static constexpr int32_t kHotPluggableParity = 0x20;
  static constexpr int32_t kResilientCapabilities = 0x3d;

  // Configuration values of the agents.
  static constexpr const char* kOsMemoryOid = ".1.3.6.1.4.1.32473.11.2.13.1.0";
  static constexpr const char* kResilientModeOid = ".1.3.6.1.4.1.32473.6.2.14.1.0";
  static constexpr const char* kCapabilityFlagsOid = ".1.3.6.1.4.1.32473.6.2.14.2.0";
  static constexpr const char* kModuleBoardColumn = ".1.3.6.1.4.1.32473.2.2.4.5.1.1";
  static constexpr const char* kModuleSizeColumn = ".1.3.6.1.4.1.32473.2.2.4.5.1.3.";
  static constexpr const char* kModuleTypeColumn = ".1.3.6.1.4.1.32473.2.2.4.5.1.4.";
  // Sampled values of the operating-system agents.
  static constexpr const char* kWindowsAvailableOid = ".1.3.6.1.4.1.32473.19.2.4.2.0";
  static constexpr const char* kWindowsPageReadsOid = ".1.3.6.1.4.1.32473.19.2.4.8.0";
  static constexpr const char* kWindowsPagesInputOid = ".1.3.6.1.4.1.32473.19.2.4.4.0";
  static constexpr const char* kWindowsPageFaultsOid = ".1.3.6.1.4.1.32473.19.2.4.6.0";
  static constexpr const char* kLinuxAvailableOid = ".1.3.6.1.4.1.32473.23.2.4.3.0";
  static constexpr const char* kLinuxPageReadsOid = ".1.3.6.1.4.1.32473.23.2.6.5.0";
  static constexpr const char* kLinuxPagesInputOid = ".1.3.6.1.4.1.32473.23.2.6.4.0";
  static constexpr const char* kLinuxPageFaultsOid = ".1.3.6.1.4.1.32473.23.2.6.6.0";
  static constexpr const char* kLinuxExtraPageFaultsOid = ".1.3.6.1.4.1.32473.23.2.6.7.0";

  MemorySubsystem();
  ~MemorySubsystem() override;
  MemorySubsystem(const MemorySubsystem&) = delete;
  MemorySubsystem& operator=(const MemorySubsystem&) = delete;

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
  // One Memory_Module_Cfg insert per socket, empty ones included.
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                   StatementList& statements) override;
  // False when the configuration is loaded already, or when a read failed (then nothing
  // stays loaded and a reload is needed).
  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  bool InValidateConfig(SnmpSession& session) override;
  bool InitializeMetrics() override;
  // True also when nothing answered (collected none); false for a partial collection.
  bool CollectMetrics(SnmpSession& session) override;

  // Drops the modules and the metric histories and asks for a reload; the memory sizes,
  // flags and mode keep their values until the next load.
  void ClearConfig();
  // Called by the server after a complete (keep) or a partial (use) collection.
  void KeepLastGoodValues();
  void UseLastGoodValues();
  // The memory line of the server's inventory text.
  void WriteInventorySummary(TextLines& lines);
  int CountPopulatedModules() const;
  bool SupportsResilientMemory() const;
  bool IsResilientMemoryConfigured() const;
  // "This server supports A, B, and C Resilient Memory." with the system's markup.
  std::string DescribeSupportedModes() const;
  std::string GetResilientModeText() const;
  static std::string ListSeparator(bool bFirst, bool bLast);

  int GetModuleCount() const { return static_cast<int>(m_modules.size()); }
  const MemoryModule* GetModule(int index) const;
  int32_t GetPhysicalMemory() const { return m_iPhysicalMemory; }
  int32_t GetOsMemory() const { return m_iOsMemory; }
  int32_t GetResilientMode() const { return m_iResilientMode; }
  int32_t GetCapabilityFlags() const { return m_iCapabilityFlags; }

  // The values of the server's Server_Metrics row.
  SnmpMetric& GetAvailableMBytes() { return m_availableMBytes; }
  SnmpMetric& GetPageReads() { return m_pageReads; }
  SnmpMetric& GetPagesInput() { return m_pagesInput; }
  SnmpMetric& GetPageFaults() { return m_pageFaults; }
  SnmpMetric& GetHardPageFaults() { return m_hardPageFaults; }
  SnmpMetric& GetExtraPageFaults() { return m_extraPageFaults; }

 private:
  SnmpMetric m_availableMBytes;
  SnmpMetric m_pageReads;
  SnmpMetric m_pagesInput;
  SnmpMetric m_pageFaults;
  SnmpMetric m_hardPageFaults;   // derived, not read
  SnmpMetric m_extraPageFaults;  // Linux only; added into Page Faults/Sec
  int32_t m_iPhysicalMemory = 0;   // MB, sum of the module sizes
  int32_t m_iCapabilityFlags = 0;
  int32_t m_iResilientMode = 0;
  int32_t m_iOsMemory = 0;         // MB
  std::vector<std::unique_ptr<MemoryModule>> m_modules;
};
