// One external fibre-channel array as one server sees it: its identity and model, the
// server's mapped logical drives on it (owned), the attachment records that reach it (not
// owned) and its summed I/O. A network-storage model is tied to the registry's enclosure
// of the same serial: the array's sampling feeds that enclosure's shares and lets it sample,
// its analysis lets it analyse and notes which enclosure sample it belongs to. Owned by the
// server's fibre-channel layer; used under the server's lock. Every use of the enclosure
// finds it under the registry lock, then takes the enclosure's once the registry's is
// released; the drives are deleted under the latter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/snmp_metric.h"
#include "engine/framework/text_lines.h"
#include "engine/storage/fibre/storage_target.h"
#include "engine/storage/read_write_sample.h"

class FCALgclDrive;
class NSEncl;
class StorageAttachment;

class FibreArray : public StorageTarget {
 public:
  static constexpr int kMsgNotEnoughSamples = 5203;
  static constexpr int kMsgNoEnclosure = 5204;
  static constexpr int kMsgOtherModel = 5206;
  static constexpr int kMsgNormal = 5211;
  static constexpr int kMsgHigh = 5221;
  static constexpr int kMsgVeryHigh = 5231;
  static constexpr int kActVeryHigh = 4530;

  FibreArray();
  // Finds its enclosure; under its lock deletes the drives, takes the server's name off
  // the enclosure and refreshes it. Without an enclosure the drives are deleted unlocked
  // (none of them has a share).
  ~FibreArray() override;
  FibreArray(const FibreArray&) = delete;
  FibreArray& operator=(const FibreArray&) = delete;

  std::string GetNodeName() override { return m_sArrayName; }
  // The "-LD-" lines of the mapped drives, keys assigned as it goes; false, with no key
  // assigned, without a file.
  bool WriteConfigTree(FILE* file) override;
  void WriteConfigText(TextLines& lines) override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  // The mapped drives become tree children.
  void BuildTree() override;
  const ReadWriteSample& GetReadWriteSample() override { return m_ArraySample; }

  // Model id, network-storage flag (models 3, 4, 7, 8, 9) and the names of the model row;
  // "Unidentified Fibre Array" without exactly one row.
  void LookupModel(int32_t modelId);
  // The registered enclosure of the array's serial, returned with its lock held (the caller
  // unlocks it), or null. Any model is looked for. Waits for a busy enclosure without
  // holding the registry lock.
  NSEncl* FindSharedEnclosure();
  // Takes over the mapped drives of its storage index from the list (owned from then on);
  // true when it took one.
  bool MapLogicalDrives(const std::vector<FCALgclDrive*>& drives);
  bool InitializeDisplayMetrics();
  // The enclosure sample the last analysis belongs to; false and emptied when none.
  bool GetEnclosureSampleTime(std::string& text) const;
  // "Disk<b> d</b> is defined on <array>." for each mapped drive.
  void DescribeOsDisks(TextLines& lines) const;
  void AddAttachment(StorageAttachment* attachment) { m_vArrayAttachments.push_back(attachment); }
  bool HoldsLogicalDrive(const FCALgclDrive* drive) const;

  int32_t GetArrayIndex() const { return m_iArrayIndex; }
  void SetArrayIndex(int32_t index) { m_iArrayIndex = index; }
  const std::string& GetArrayModelName() const { return m_sArrayModelName; }
  const std::string& GetArrayShortModelName() const { return m_sArrayShortModelName; }
  int32_t GetArrayModelId() const { return m_iArrayModelId; }
  const std::string& GetArrayName() const { return m_sArrayName; }
  void SetArrayName(const std::string& name) { m_sArrayName = name; }
  const std::string& GetArraySerial() const { return m_sArraySerial; }
  void SetArraySerial(const std::string& serial) { m_sArraySerial = serial; }
  bool IsNetworkStorage() const { return m_bNetworkStorage; }
  static bool IsNetworkStorageModel(int32_t modelId);
  NSEncl* GetSharedEnclosure() const { return m_pSharedEnclosure; }
  // The server name under which the array was attached to its enclosure: the destructor
  // takes that name off the enclosure even when the server was renamed since.
  void SetAttachedServerName(const std::string& name) { m_sAttachedServerName = name; }
  void SetSharedEnclosure(NSEncl* enclosure) { m_pSharedEnclosure = enclosure; }
  int GetLogicalDriveCount() const { return static_cast<int>(m_vArrayLogicalDrives.size()); }
  FCALgclDrive* GetLogicalDrive(int index) const;
  const std::vector<StorageAttachment*>& GetAttachments() const { return m_vArrayAttachments; }
  bool HasLinkedSample() const { return m_bHasLinkedSample; }
  // Kept for the revalidation walk of the server's fibre-channel layer.
  bool GetRevalidationMark() const { return m_bRevalidationMark; }
  void SetRevalidationMark(bool mark) { m_bRevalidationMark = mark; }
  SnmpMetric& GetMBytesMetric() { return m_ArrayMBytesPerSec; }
  SnmpMetric& GetTransfersMetric() { return m_ArrayTransfersPerSec; }
  SnmpMetric& GetMillisecPerTransferMetric() { return m_ArrayMillisecPerTransfer; }
  SnmpMetric& GetEnclosureQueueMetric() { return m_EnclosureQueue; }

 private:
  int32_t m_iArrayIndex = -1;
  std::string m_sArrayModelName;
  std::string m_sArrayShortModelName;
  int32_t m_iArrayModelId = -1;
  bool m_bNetworkStorage = false;
  std::string m_sArrayName;
  std::string m_sArraySerial;
  NSEncl* m_pSharedEnclosure = nullptr;  // the registry's
  std::string m_sAttachedServerName;    // empty until attached
  std::vector<std::unique_ptr<FCALgclDrive>> m_vArrayLogicalDrives;
  std::vector<StorageAttachment*> m_vArrayAttachments;  // the fibre-channel layer's
  ReadWriteSample m_ArraySample;
  SnmpMetric m_ArrayMBytesPerSec{"<!=STO_MBytes_Sec=RUXMSG>MBytes/Sec<!/STO_MBytes_Sec>"};
  SnmpMetric m_ArrayTransfersPerSec{"<!=STO_Transfers_Sec=RUXMSG>Transfers/Sec<!/STO_Transfers_Sec>"};
  SnmpMetric m_ArrayMillisecPerTransfer{"<!=STO_Transfer_Millisec=RUXMSG>Millisec/Transfer<!/STO_Transfer_Millisec>"};
  SnmpMetric m_EnclosureQueue{"<!=FCAET_Enclosure_Queue=RUXMSG>Enclosure Queue<!/FCAET_Enclosure_Queue>"};
  bool m_bHasLinkedSample = false;
  std::string m_sLinkedSampleTime;
  bool m_bRevalidationMark = false;
};
