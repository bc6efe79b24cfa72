// A shared network-storage enclosure: the root of its own configuration tree (controllers,
// drive arrays with their logical drives, SCSI buses with their physical drives), seen by
// the monitored servers whose fibre arrays lead to it and read through the agent of one of
// them. It keeps its identity, its storage-list settings and row, its life (new, loaded,
// waiting for a retry), its configuration time and its series. Owned by the enclosure
// registry; every operation runs with its own lock (GetLock) held by the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/framework/hardware_component.h"
#include "engine/framework/snmp_metric.h"
#include "engine/framework/text_lines.h"
#include "engine/storage/read_write_sample.h"
#include "foundation/gate_lock.h"
#include "foundation/write_retry_log.h"

class NSArray;
class NSCntlr;
class NSLgclDrive;
class NSPhyDrive;
class NSScsiBus;
class NSServerShare;
class RUXDatabaseInterface;
class SnmpSession;

// The bit word of the revalidation walks.
enum RevalidationFlags : uint32_t {
  kValueChanged = 1,     // a value changed in place; the object was updated
  kIdentityChanged = 2,  // a model changed and was looked up again (with kValueChanged)
  kReloadNeeded = 4,     // rows came or went, a drive list changed, or a read failed
};

class NSEncl : public HardwareComponent {
 public:
  static constexpr int kStateNew = 0;
  static constexpr int kStateInitialized = 1;
  static constexpr int kStateWaiting = 2;
  static constexpr int kRetrySeconds = 60;
  // Analysis messages: not enough samples, then normal, high and very high load; each one
  // higher when a drive array or SCSI bus is not valid.
  static constexpr int kMsgNotAnalyzed = 8000;
  static constexpr int kMsgNormal = 8010;
  static constexpr int kMsgHigh = 8020;
  static constexpr int kMsgVeryHigh = 8030;
  // The busiest shares marked for a busy bus or controller together carry this part of it.
  static constexpr double kAttributedPart = 0.8;
  // The slowest server's interval starts afresh from this after each analysis.
  static constexpr int kLeastServerInterval = 5;
  // Issue bits of the enclosure.
  static constexpr uint32_t kIssueNoDrives = 1;
  static constexpr uint32_t kIssueUnassignedDrives = 2;
  static constexpr uint32_t kIssueArrays = 4;
  static constexpr uint32_t kIssueBuses = 8;
  static constexpr const char* kUnidentifiedText =
      "<!=NSEN_Un_Fibre_Array=RUXMSG>Unidentified Fibre Array<!/NSEN_Un_Fibre_Array>";
  // The agent's storage table and the enclosure's four tables, each column as a text ending
  // with a dot, to which the storage index (and row index) are appended.
  static constexpr const char* kStorageEntry = ".1.3.6.1.4.1.32473.8.2.2.1.1.";
  static constexpr const char* kControllerEntry = ".1.3.6.1.4.1.32473.16.2.2.1.1.";
  static constexpr const char* kLogicalDriveEntry = ".1.3.6.1.4.1.32473.16.2.3.1.1.";
  static constexpr const char* kScsiBusEntry = ".1.3.6.1.4.1.32473.8.2.2.6.1.";
  static constexpr const char* kPhysicalDriveEntry = ".1.3.6.1.4.1.32473.16.2.5.1.1.";

  NSEncl();
  // An enclosure known by its serial alone, before any agent was read (the pages' tests).
  explicit NSEncl(const std::string& serial);
  // Destroys its subtree, which unlinks the shares; the shares that outlive the enclosure
  // no longer refer to it.
  ~NSEncl() override;
  NSEncl(const NSEncl&) = delete;
  NSEncl& operator=(const NSEncl&) = delete;

  GateLock& GetLock() { return m_lock; }

  // --- life ---
  // Due for Initialize: new, or waiting and its retry time has come (it is then new again).
  bool NeedsInitialize();
  // Reads identity, model and storage-list row, discovers and links the subtree. False when
  // the identity cannot be read (state unchanged) or a discovery step fails (waiting).
  bool Initialize(SnmpSession& session, int storageIndex);
  // Discards the subtree; due again kRetrySeconds from now.
  void ScheduleRetry();
  // True when the subtree no longer matches the agent and a reload was scheduled; changes
  // in place refresh the configuration.
  bool InValidateConfig(SnmpSession& session, int storageIndex);
  void RefreshConfig();
  // The engine's stop holds the refresh each departing server's array asks for and does it
  // once when every server is gone (RefreshIfHeld), so that an enclosure's tree file is
  // written once, not once for each of its servers. Under the enclosure's lock.
  void HoldRefresh() { m_bRefreshHeld = true; }
  // RefreshConfig when a refresh was held; true when it ran.
  bool RefreshIfHeld();
  int GetState() const { return m_iState; }
  std::time_t GetRetryTime() const { return m_tRetryTime; }
  // Initialised, and seen by at least one server.
  bool IsActive() const { return m_iState == kStateInitialized && !m_vServerNames.empty(); }
  void SetInitialized(bool initialized) { m_iState = initialized ? kStateInitialized : kStateNew; }

  // --- the tree ---
  void Reset() override;
  std::string GetNodeName() override { return m_sShortModelName; }
  // Rewrites the tree file whole (the argument is not used) and keys the subtree as it
  // goes; false, with no key changed, when the file cannot be made.
  bool WriteConfigTree(FILE* file) override;
  bool CheckValid() override;
  void SetAnalysisSamples(int count) override;
  virtual void BuildChildList();
  virtual bool InitializeMetrics();
  // The Latest_Static_Analysis row, inserted the first time and updated afterwards.
  virtual bool StoreStaticAnalysis();
  // Drives in no array, and spares, show the enclosure's per-drive series.
  virtual void AttachDriveDisplayMetrics();

  // --- texts ---
  void WriteConfigText(TextLines& lines) override;
  bool WriteStaticAnalysis(TextLines& lines) override;
  // Computed once until the flags are cleared.
  uint32_t GetConfigIssueFlags() override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;

  // --- sampling and analysis ---
  void NoteServerInterval(int seconds);
  // One sample for all servers, once every share holds a new server sample (at every call
  // without shares); false before the first load and while a share is not ready.
  bool SampleMetrics() override;
  // Once after each sample; then the storage-list row and the enclosure's rows.
  bool AnalyzePerformance() override;
  // Mark the busiest shares behind a busy bus or controller; answer the part marked.
  virtual double AttributeBusLoad(NSScsiBus* bus);
  virtual double AttributeControllerLoad(NSCntlr* controller);
  // Every array's shares inserted into one chain, largest part first; its head.
  virtual NSServerShare* ChainLoadOrder(NSServerShare* first);
  bool HasSampledSinceAnalysis() const { return m_bSampledSinceAnalysis; }
  SnmpMetric& GetTransfersMetric() { return m_TransfersPerSec; }
  SnmpMetric& GetMBytesMetric() { return m_MBytesPerSec; }
  SnmpMetric& GetMillisecPerTransferMetric() { return m_MillisecPerTransfer; }
  SnmpMetric& GetQueueLengthMetric() { return m_QueueLength; }

  // --- rows ---
  // The configuration rows once per configuration time, then the metrics rows, each kind in
  // a transaction of its own; true when logging is off or there is no device key.
  virtual bool WriteToDatabase();
  using HardwareComponent::WriteConfig;
  using HardwareComponent::WriteMetrics;
  // The NS_Enclosure_Cfg statement followed by the subtree's configuration rows.
  virtual bool WriteConfig(RUXDatabaseInterface& db, int32_t deviceKey, const std::string& cfgTime,
                           StatementList& statements);
  // Compares with the last stored configuration: bit 1 the tree, bit 2 the name. The
  // changes time comes in as this configuration's time and leaves as the last change's.
  virtual int ReadLastConfig(std::string& treeText, std::string& changesTime);
  // The tree file as stored in Cfg_Tree: each line, of any length, ends with two blanks
  // and a line feed. False, text unchanged, without a file.
  virtual bool ReadTreeFile(std::string& text);
  virtual bool WriteMetrics(StatementList& statements);
  // Node_Cfg rows of the node's subtree in pre-order, on an open connection.
  virtual bool WriteNodeConfigs(GenericObject* node, RUXDatabaseInterface& db);
  virtual bool WriteNodeConfig(int nodeSeq, const std::string& nodeKey, const std::string& nodeName,
                               const TextLines& lines, const TextLines& issues, RUXDatabaseInterface& db);
  const std::string& GetLastWrittenConfigTime() const { return m_sLastWrittenCfgTime; }

  // --- identity and storage list ---
  void LookupModel(int32_t modelId);
  // Name and model name, then the published status, into the storage-list row, each only
  // when it differs from what this enclosure last stored there; failures are logged by the
  // database interface, ignored, and the value is offered again at the next analysis.
  bool StoreIdentity();
  bool StorePerfStatus();
  // The next offers are written whatever was stored before (a new row, a reset).
  void ForgetStoredListValues();
  // The own status on the storage list's scale: 2, 3 and 4 are published as 3, 4 and 5.
  int PublishedStatus();
  // A copy: the registry compares serials under its own lock while a server may read the
  // identity again under the enclosure's.
  std::string GetSerial() const;
  // Set by the registry as it takes the enclosure; from then on every serial read that
  // differs from the one before counts in RegisteredSerialChanges, which tells the registry
  // its index of serials is out of date.
  void MarkRegistered() { m_bRegistered.store(true, std::memory_order_release); }
  static uint64_t RegisteredSerialChanges();
  const std::string& GetName() const { return m_sName; }
  void SetName(const std::string& name) { m_sName = name; }
  int32_t GetModelId() const { return m_iModelId; }
  const std::string& GetModelName() const { return m_sModelName; }
  void SetModelNames(const std::string& model, const std::string& shortModel) {
    m_sModelName = model;
    m_sShortModelName = shortModel;
  }
  int32_t GetDeviceKey() const { return m_iDeviceKey; }
  // Log_Statistics of the storage-list row: whether the enclosure's rows are written.
  bool IsLogStatistics() const { return m_bLogStatistics; }
  void SetLogStatistics(bool log) { m_bLogStatistics = log; }
  int32_t GetRedundancyMode() const { return m_iRedundancyMode; }

  // --- times ---
  // Cfg_Time of the loaded configuration (YYYY-MM-DD HH:MM:SS); "" before the first load.
  const std::string& GetConfigTime() const { return m_sCfgTimeIso; }
  void SetConfigTime(const std::string& time) { m_sCfgTimeIso = time; }
  const std::string& GetDisplayConfigTime() const { return m_sCfgTime; }
  // The last sample's local time, MM/DD/YYYY HH:MM:SS.
  const std::string& GetDisplaySampleTime() const { return m_sSampleTime; }
  void SetDisplaySampleTime(const std::string& time) { m_sSampleTime = time; }
  int GetSampleSeconds() const { return m_iSampleInterval; }
  void SetSampleSeconds(int seconds) { m_iSampleInterval = seconds; }
  // The metrics rows' sample time when logging is on and something was analysed.
  bool GetLinkedSampleTime(std::string& text);

  // --- servers and shares ---
  // Records a server that sees the enclosure (once per name).
  void AddSeeingServer(const std::string& serverName);
  // As AddSeeingServer, then the configuration is refreshed.
  void AddServerName(const std::string& serverName);
  // The last server gone (or none left to remove), the enclosure is reset to new, so that
  // the next server to see it discovers it again.
  void RemoveServerName(const std::string& serverName);
  // The server's share of the drive of that index, the drive made if need be.
  NSServerShare* GetServerShare(const std::string& serverSerial, int32_t logicalDriveIndex);
  NSLgclDrive* FindOrCreateLogicalDrive(int32_t index);
  const std::vector<std::string>& GetServerNames() const { return m_vServerNames; }
  // Every server share of every logical drive, not owned. Adding a share that is listed or
  // removing one that is not answers false; either change marks a refresh as pending.
  bool AddServerShare(NSServerShare* share);
  bool RemoveServerShare(NSServerShare* share);
  const std::vector<NSServerShare*>& GetServerShares() const { return m_vServerShares; }
  // Every share has a new server sample and is linked to its drive (true without shares).
  bool AreSharesReady() const;
  bool IsRefreshPending() const { return m_bRefreshPending; }
  void SetRefreshPending(bool pending) { m_bRefreshPending = pending; }
  // The I/O of all the enclosure's logical drives in the current sampling; each controller
  // carries all of it.
  ReadWriteSample& GetTotalSample() { return m_TotalSample; }

  // --- children ---
  NSLgclDrive* AddLogicalDrive(std::unique_ptr<NSLgclDrive> drive);
  NSLgclDrive* FindLogicalDrive(int32_t index) const;
  int GetLogicalDriveCount() const { return static_cast<int>(m_vLogicalDrives.size()); }
  NSLgclDrive* GetLogicalDrive(int i) const { return m_vLogicalDrives[i].get(); }
  // Destroys every logical drive (a configuration reload); their shares stay listed here.
  void DestroyLogicalDrives();
  int GetControllerCount() const { return static_cast<int>(m_vControllers.size()); }
  NSCntlr* GetController(int i) const { return m_vControllers[i].get(); }
  int GetScsiBusCount() const { return static_cast<int>(m_vScsiBuses.size()); }
  NSScsiBus* GetScsiBus(int i) const { return m_vScsiBuses[i].get(); }
  int GetPhysicalDriveCount() const { return static_cast<int>(m_vPhysicalDrives.size()); }
  NSPhyDrive* GetPhysicalDrive(int i) const { return m_vPhysicalDrives[i].get(); }
  int GetDriveArrayCount() const { return static_cast<int>(m_vDriveArrays.size()); }
  NSArray* GetDriveArray(int i) const { return m_vDriveArrays[i].get(); }

  // --- discovery and revalidation of the agent's tables ---
  bool DiscoverControllers(SnmpSession& session, int storageIndex);
  bool DiscoverLogicalDrives(SnmpSession& session, int storageIndex);
  bool DiscoverScsiBuses(SnmpSession& session, int storageIndex);
  bool DiscoverPhysicalDrives(SnmpSession& session, int storageIndex);
  uint32_t RevalidateControllers(SnmpSession& session, int storageIndex);
  uint32_t RevalidateLogicalDrives(SnmpSession& session, int storageIndex);
  uint32_t RevalidateScsiBuses(SnmpSession& session, int storageIndex);
  uint32_t RevalidatePhysicalDrives(SnmpSession& session, int storageIndex);
  // Redundancy mode, drive arrays from the drive lists, drives onto buses, then the child
  // list, node keys and validity. Always true.
  bool LinkComponents();
  NSPhyDrive* FindPhysicalDrive(int32_t id) const;
  NSArray* FindArrayOfDrives(const std::vector<int32_t>& ids, const std::vector<int32_t>& second) const;
  NSArray* CreateArrayOfDrives(const std::vector<int32_t>& ids, const std::vector<int32_t>& second);
  NSArray* AddDriveArray();
  int CountUnassignedDrives() const;
  // Where the last blank-separated word starts; 0 for an empty or all-blank text.
  static size_t LastWordStart(const std::string& text);

  // One "TreeArray[i] = new TreeStatus('key',status);" line per descendant of the node, in
  // pre-order, i counting on from the lines already in the list.
  static void WriteTreeStatusScript(GenericObject* node, TextLines& lines);
  // The enclosure's configuration-tree file: <base>/htm/<sanitised name_serial>.txt, for its
  // writer and for the tree page alike.
  static std::string ConfigTreeFilePath(const std::string& name, const std::string& serial);

 private:
  // The tree file's lines, for the one file writer.
  bool WriteTreeLines(FILE* file);
  bool ReadIdentity(SnmpSession& session, const std::string& index);
  // Reads the storage-list row, making it first when the serial has none.
  void ReadStorageListRow();
  bool InsertStorageListRow();
  // The reply's row index when it belongs to the walked column of this enclosure.
  template <typename Visit>
  bool Walk(SnmpSession& session, const char* entry, int column, int storageIndex, Visit visit);
  void NewConfigTime();
  void ResetSeries();
  // Destroys every child (an array before its logical drives, a bus before its drives).
  void ClearChildLists();
  // Marks the chain's leading shares with a component's status until they carry
  // kAttributedPart of its load.
  double MarkChain(NSServerShare* first, int status, bool bus);
  bool StoreStaticAnalysis(RUXDatabaseInterface& db);
  bool WriteConfigRows();
  bool WriteMetricsRows();
  // Logs the spell's first refusal of a transaction by a read-only catalog (m_bRowsRefused).
  void NoteRowsRefused(RUXDatabaseInterface& db);
  std::vector<SnmpMetric*> Series();

  int m_iState = kStateNew;
  std::time_t m_tRetryTime = 0;
  bool m_bLogStatistics = false;
  int32_t m_iDeviceKey = 0;
  std::string m_sSerialNumber;  // written under m_serialGuard as well as the enclosure's lock
  mutable std::mutex m_serialGuard;
  std::atomic<bool> m_bRegistered{false};
  std::string m_sName;
  int32_t m_iModelId = -1;
  std::string m_sModelName;
  std::string m_sShortModelName;
  bool m_bIdentityStored = false;  // what the storage-list row last got from this enclosure
  std::string m_sStoredName, m_sStoredModelName;
  int m_iStoredStatus = -1;
  // The storage-list row's writes and the static analysis, tried again at each analysis
  // until stored: a read-only spell logs each statement once, then the count once written.
  WriteRetryLog m_identityRetries, m_statusRetries, m_staticAnalysisRetries;
  // An analysis's rows were refused as the catalog is read-only, and logged once, since the
  // last rows written.
  bool m_bRowsRefused = false;
  std::string m_sCfgTime;
  std::string m_sCfgTimeIso;
  std::vector<std::unique_ptr<NSLgclDrive>> m_vLogicalDrives;
  std::vector<std::unique_ptr<NSCntlr>> m_vControllers;
  std::vector<std::unique_ptr<NSScsiBus>> m_vScsiBuses;
  std::vector<std::unique_ptr<NSPhyDrive>> m_vPhysicalDrives;
  std::vector<std::unique_ptr<NSArray>> m_vDriveArrays;
  bool m_bRefreshPending = false;
  bool m_bRefreshHeld = false;  // under m_lock
  int32_t m_iRedundancyMode = 1;
  int m_iLargestServerInterval = 5;
  std::vector<std::string> m_vServerNames;
  std::vector<NSServerShare*> m_vServerShares;
  ReadWriteSample m_TotalSample;
  int m_iSampleInterval = 120;
  std::string m_sSampleTime;
  std::string m_sSampleTimeIso;
  SnmpMetric m_MBytesPerSec{"<!=STO_MBytes_Sec=RUXMSG>MBytes/Sec<!/STO_MBytes_Sec>"};
  SnmpMetric m_TransfersPerSec{"<!=STO_Transfers_Sec=RUXMSG>Transfers/Sec<!/STO_Transfers_Sec>"};
  SnmpMetric m_MillisecPerTransfer{"<!=STO_Transfer_Millisec=RUXMSG>Millisec/Transfer<!/STO_Transfer_Millisec>"};
  SnmpMetric m_QueueLength{"<!=STO_Queue=RUXMSG>Queue Length<!/STO_Queue>"};
  bool m_bSampledSinceAnalysis = false;
  // The configuration's Latest_Static_Analysis row could not be stored (a catalog read-only
  // at the start): tried again at each analysis until it is.
  bool m_bStaticAnalysisPending = false;
  SnmpMetric m_ReadsPerSec{"<!=STO_Reads_Sec=RUXMSG>Reads/Sec<!/STO_Reads_Sec>"};
  SnmpMetric m_WritesPerSec{"<!=STO_Writes_Sec=RUXMSG>Writes/Sec<!/STO_Writes_Sec>"};
  SnmpMetric m_ReadMBytesPerSec{"<!=STO_Read_MBytes_Sec=RUXMSG>Read MBytes/Sec<!/STO_Read_MBytes_Sec>"};
  SnmpMetric m_WriteMBytesPerSec{"<!=STO_Write_MBytes_Sec=RUXMSG>Write MBytes/Sec<!/STO_Write_MBytes_Sec>"};
  SnmpMetric m_MillisecPerRead{"<!=STO_Read_Millisec=RUXMSG>Millisec/Read<!/STO_Read_Millisec>"};
  SnmpMetric m_MillisecPerWrite{"<!=STO_Write_Millisec=RUXMSG>Millisec/Write<!/STO_Write_Millisec>"};
  SnmpMetric m_DriveQueueLength{"<!=STO_Queue=RUXMSG>Queue Length<!/STO_Queue>"};
  std::string m_sLastWrittenCfgTime;
  GateLock m_lock;
};
