// One monitored server: the root node "Server" of its configuration tree, owner of its five
// hardware subsystems, its SNMP session, its published-status record and its lock, and
// holder of its settings, schedule and state. The scheduler's server list owns the objects.
// Everything runs on the thread that holds the server's lock (a worker for the whole cycle,
// or a request tag); only GetNextRunTime, IsKeepMonitoring and GetReportName may be read
// without it (the status report and the scheduler's pick do), and the keep-monitoring and
// settings-changed flags may be set by the list maintenance with only the server-list lock
// held (they are atomic).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "engine/components/cpu_subsystem.h"
#include "engine/components/memory_subsystem.h"
#include "engine/components/nic_subsystem.h"
#include "engine/components/pci_subsystem.h"
#include "engine/framework/agent_version_info.h"
#include "engine/framework/subsystem.h"
#include "engine/framework/text_lines.h"
#include "engine/server/mode_of_operation.h"
#include "engine/storage/storage_subsystem.h"
#include "engine/status/server_status_tracker.h"
#include "foundation/gate_lock.h"
#include "foundation/server_state.h"
#include "foundation/snmp_session.h"
#include "foundation/write_retry_log.h"

class RUXDatabaseInterface;

class ManagedServer : public Subsystem {
 public:
  // Agent values read by the configuration load and the sampling step.
  static constexpr const char* kSerialNumberOid = ".1.3.6.1.4.1.32473.2.2.2.1.0";
  static constexpr const char* kProductNameOid = ".1.3.6.1.4.1.32473.2.2.4.2.0";
  static constexpr const char* kOsNameOid = ".1.3.6.1.4.1.32473.11.2.2.1.0";
  static constexpr const char* kOsVersionOid = ".1.3.6.1.4.1.32473.11.2.2.2.0";
  static constexpr const char* kOsTypeOid = ".1.3.6.1.4.1.32473.11.2.2.4.0";
  static constexpr const char* kOsDescriptionOid = ".1.3.6.1.4.1.32473.11.2.2.3.0";
  static constexpr const char* kEnclosureColumn = ".1.3.6.1.4.1.32473.22.2.4.1.1.1.5";
  static constexpr const char* kPollingIntervalOid = ".1.3.6.1.4.1.32473.19.2.1.4.1.0";
  static constexpr const char* kReferenceValueOid = ".1.3.6.1.4.1.32473.19.2.2.2.0";

  static constexpr int kDefaultSampleSeconds = 120;  // when neither agent nor list gives one
  static constexpr int kCriticalRetrySeconds = 60;
  static constexpr int kOpenRetrySeconds = 5;
  static constexpr int kOverflowRetrySeconds = 10;
  static constexpr int kMaxPartialCollects = 3;
  static constexpr int kCriticalMessage = 9999;

  explicit ManagedServer(const std::string& serial);
  // Resets first: the published status is reset and the tree file deleted.
  ~ManagedServer() override;
  ManagedServer(const ManagedServer&) = delete;
  ManagedServer& operator=(const ManagedServer&) = delete;

  // --- Settings, as the loader and the list maintenance set them (with the lock held).
  void SetServerName(const std::string& name);
  void SetServerIp(const std::string& ip) { m_sServerIp = ip; }
  void SetCorvaneDeviceKey(int32_t key) { m_iCorvaneDeviceKey = key; }
  void SetDeviceKey(int32_t key) { m_iDeviceKey = key; }
  // Any value is stored; only 0..3 change the logging and alerting flags.
  void SetMode(int mode);
  // The Analysis_Samples setting; applied to the tree at the next load or settings reload.
  void SetAnalysisSamplesSetting(int count) { m_iAnalysisSamples = count; }
  void SetSampleSeconds(int seconds) { m_agentInfo.SetSampleSeconds(seconds); }
  void SetKeepMonitoring(bool keep) { m_bKeepMonitoring = keep; }
  void SetSettingsChanged(bool changed) { m_bSettingsChanged = changed; }
  void SetConfigLogPending(bool pending) { m_bConfigLogPending = pending; }

  // --- Getters (request tags and the scheduler, with the lock held).
  std::string GetServerName() const { return m_sServerName; }
  // A copy of the name kept under its own small lock, for readers without the server's lock.
  std::string GetReportName() const;
  std::string GetOsName() const { return m_sOsName; }
  std::string GetServerIp() const { return m_sServerIp; }
  std::string GetSerial() const { return m_sSerial; }
  bool HasSerial(const std::string& serial) const { return serial == m_sSerial; }
  bool IsLogging() const { return m_bLogging; }
  bool IsAlerting() const { return m_bAlerting; }
  bool IsActive() const { return m_bActive; }
  int GetMode() const { return m_iMode; }
  // Display text of the mode; empty for a value outside 0..3.
  std::string GetModeName() const { return GetModeDisplayName(m_iMode); }
  int32_t GetCorvaneDeviceKey() const { return m_iCorvaneDeviceKey; }
  int32_t GetDeviceKey() const { return m_iDeviceKey; }
  int GetAnalysisSamplesSetting() const { return m_iAnalysisSamples; }
  int GetSampleSeconds() const { return m_agentInfo.GetSampleSeconds(); }
  bool IsKeepMonitoring() const { return m_bKeepMonitoring; }
  bool IsSettingsChanged() const { return m_bSettingsChanged; }
  bool IsConfigLogPending() const { return m_bConfigLogPending; }
  bool IsLoggingSuspended() const { return m_bLoggingSuspended; }
  bool IsSampleGood() const { return m_bSampleGood; }
  int GetPartialCollectCount() const { return m_iPartialCollectCount; }
  int GetLastOutcome() const { return m_iLastOutcome; }
  ServerState GetState() const { return m_eState; }
  ServerState GetPreviousState() const { return m_ePreviousState; }
  const std::string& GetProductName() const { return m_sProductName; }
  const std::string& GetOsVersion() const { return m_sOsVersion; }
  const std::string& GetOsDescription() const { return m_sOsDescription; }
  const std::string& GetEnclosureName() const { return m_sEnclosureName; }
  int GetEnclosureBay() const { return m_iEnclosureBay; }
  const std::string& GetConfigTime() const { return m_sConfigTime; }
  const std::string& GetLastLoggedConfigTime() const { return m_sLastLoggedConfigTime; }
  const std::string& GetSampleTime() const { return m_sSampleTime; }
  const std::string& GetDisplaySampleTime() const { return m_sDisplaySampleTime; }
  int GetSafePollInterval() const { return m_iSafePollInterval; }
  std::time_t GetNextOverflowCheckTime() const { return m_tNextOverflowCheckTime; }
  std::time_t GetNextSampleTime() const { return m_tNextSampleTime; }

  CPUSubsystem& GetCPUSubsystem() { return m_cpu; }
  MemorySubsystem& GetMemorySubsystem() { return m_memory; }
  StorageSubsystem& GetStorageSubsystem() { return m_storage; }
  NICSubsystem& GetNICSubsystem() { return m_nic; }
  PCISubsystem& GetPCISubsystem() { return m_pci; }
  SnmpSession& GetSession() { return m_session; }
  ServerStatusTracker& GetStatusTracker() { return m_statusTracker; }
  AgentVersionInfo& GetAgentVersionInfo() { return m_agentInfo; }

  // --- Scheduling (the scheduler; GetNextRunTime also without the lock).
  virtual std::time_t GetNextRunTime() const { return m_tNextRunTime.load(); }
  virtual bool IsDueForSample(std::time_t now) const;
  virtual bool IsDueForLoad(std::time_t now) const;
  // Stops monitoring: the next worker pass removes and deletes the server.
  virtual void Deactivate();

  // --- The server lock (taken through GateLockGuard where a scope holds it).
  GateLock& GetLock() { return m_lock; }
  bool TryLock() { return m_lock.TryLock(); }
  bool Lock() { return m_lock.Lock(); }
  bool CloseLock() { return m_lock.TryClose(); }
  void Unlock() { m_lock.Unlock(); }

  // --- One cycle: OpenSNMP, DoWork, CloseSNMP, with the lock held.
  // True when the session is open and the agent answered; otherwise the failure is
  // handled (state, status, schedule) and false returned.
  bool OpenSNMP();
  // False when closing failed.
  bool CloseSNMP();
  // Loads the configuration or takes one sampling step; sets the schedule and the state.
  virtual void DoWork(std::time_t now);
  // One sampling step (overflow check or sample); false when the overflow check failed,
  // the configuration was invalidated or a failed collection was critical.
  virtual bool Sample(std::time_t now);

  // --- Configuration (Subsystem operations of the server node).
  using Subsystem::InitializeMetrics;
  using Subsystem::LoadConfig;
  using Subsystem::WriteConfig;
  // True when a configuration was loaded; false (and the failure handled) otherwise, and
  // false at once when no reload is needed.
  virtual bool LoadConfig(SnmpSession& session);
  // The network counters' first reads.
  virtual bool InitializeMetrics(SnmpSession& session);
  virtual bool CheckMetricOverflow(SnmpSession& session);
  // Appends the Server_Cfg insert; the connection is not used.
  virtual bool WriteConfig(RUXDatabaseInterface& connection, const std::string& deviceKey,
                           const std::string& cfgTime, StatementList& statements);
  bool InValidateConfig(SnmpSession& session) override;
  // True when the sample may go on (complete, or an accepted partial collection).
  bool CollectMetrics(SnmpSession& session) override;
  // The server's display metrics.
  bool InitializeMetrics() override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  // The server node's status, message and action from its subsystems' own statuses (in the
  // order CPU, memory, network, storage, PCI).
  struct ServerVerdict {
    int iStatus;
    int iMessage;
    int iAction;
  };
  static ServerVerdict JudgeServer(const int subsystemStatus[5], bool bAllValid, bool bEnoughSamples);
  void SetAnalysisSamples(int count) override;
  uint32_t GetConfigIssueFlags() override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  bool WriteStaticAnalysis(TextLines& lines) override;
  void WriteConfigText(TextLines& lines) override;
  std::string GetNodeName() override;
  // Writes the server's configuration-tree file (the argument is not used).
  bool WriteConfigTree(FILE* file) override;
  void Reset() override;
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                    const std::string& sampleTime, StatementList& statements) override;

  // --- Failures, states and schedule.
  // True when the state changed.
  bool SetState(ServerState state);
  // True when the critical path ran (status 4, Reset, reload in 60 s).
  bool HandleCriticalError(bool critical);
  void Reschedule(int seconds);
  void ScheduleSample(bool log);
  void ReloadSettings();
  // True when the sampling interval changed (it is then stored).
  bool CheckSampleInterval();
  // The server's Sample_Seconds in its TAV_Monitored_Servers row; one refused (a catalog
  // read-only at the start) is tried again at each cycle until it is stored, its failure
  // logged at the first attempt of a spell only (m_sampleSecondsRetries). True when stored.
  bool StoreSampleSeconds();
  void ComputeSubsystemSamples();
  // Publishes the statuses, or stops monitoring a device the management server no longer knows.
  bool UpdateMonitoredServersMode();

  // --- Rows.
  // The database bytes one day of samples adds: the bytes per sample of the PCI, network and
  // storage nodes times the samples a day at the sampling interval.
  int64_t GetDailyDataBytes();
  bool LogData();
  // The Changes_Detected mask against the last stored Server_Cfg row.
  int ReadLastServerConfig(std::string& treeText, std::string& changesDetectedTime);
  // The Latest_Static_Analysis row of the last load; a failure is logged with its statement
  // only at the first attempt of a spell of failures (m_staticAnalysisRetries).
  bool StoreStaticAnalysis();
  bool StoreStaticAnalysis(RUXDatabaseInterface& db);
  bool ReadConfigTreeFile(std::string& text);
  bool WriteNodeConfig(int nodeSeq, const std::string& nodeKey, const std::string& nodeName,
                       const TextLines& configText, const TextLines& issues,
                       RUXDatabaseInterface& connection);
  bool WriteNodeConfigs(GenericObject* node, RUXDatabaseInterface& connection);
  // One "TreeArray[i] = new TreeStatus('key',status);" line per descendant of the node.
  static void WriteTreeStatusScript(GenericObject* node, TextLines& lines);
  // The server's configuration-tree file: <base>/htm/<sanitised server name>.txt.
  static std::string ConfigTreeFilePath(const std::string& serverName);

 private:
  std::string m_sServerName;
  mutable std::mutex m_ReportNameMutex;
  std::string m_sReportName;  // under m_ReportNameMutex
  std::string m_sConfigTime;
  std::string m_sLastLoggedConfigTime;
  std::string m_sDisplaySampleTime;
  std::string m_sSampleTime;
  bool m_bLoggingSuspended = false;
  std::string m_sServerIp;
  int32_t m_iCorvaneDeviceKey = -1;
  int32_t m_iDeviceKey = -1;
  int m_iAnalysisSamples = 0;
  std::string m_sSerial;
  ServerStatusTracker m_statusTracker;
  std::atomic<bool> m_bKeepMonitoring{false};
  bool m_bPreviousSampleGood = false;
  bool m_bSampleGood = false;
  int m_iPartialCollectCount = 0;
  std::string m_sProductName;
  std::string m_sOsName;
  std::string m_sOsVersion;
  std::string m_sOsDescription;
  std::string m_sEnclosureName;
  int m_iEnclosureBay = 0;
  AgentVersionInfo m_agentInfo;
  int m_iMode = ModeMonitorAlert;
  bool m_bLogging = false;
  bool m_bAlerting = true;
  bool m_bConfigLogPending = true;
  // The last load's Latest_Static_Analysis row could not be stored (a catalog read-only at
  // the start): tried again at each sample until it is, its failure logged once a spell.
  bool m_bStaticAnalysisPending = false;
  WriteRetryLog m_staticAnalysisRetries;
  // The sampling interval could not be stored in the server's row: tried again at each cycle.
  bool m_bSampleSecondsPending = false;
  WriteRetryLog m_sampleSecondsRetries;
  // A sample's transaction was refused as the catalog is read-only, and logged once, since
  // the last sample written (LogData).
  bool m_bTransactionsRefused = false;
  bool m_bActive = false;
  int m_iLastOutcome = 0;  // 0 none yet, 1 last sample or overflow check good, 2 failed
  std::atomic<bool> m_bSettingsChanged{false};
  std::atomic<std::time_t> m_tNextRunTime{0};
  std::time_t m_tNextOverflowCheckTime = 0;
  std::time_t m_tNextSampleTime = 0;
  int m_iSafePollInterval = 0;
  std::string m_sLastReferenceValue;
  ServerState m_eState = StateOk;
  ServerState m_ePreviousState = StateOk;
  GateLock m_lock;
  SnmpSession m_session;
  CPUSubsystem m_cpu;
  MemorySubsystem m_memory;
  StorageSubsystem m_storage;
  NICSubsystem m_nic;
  PCISubsystem m_pci;
};
