// Base of every RAID array controller (the server's own array controllers and the
// controllers of network-storage enclosures): on top of the disk controller, the cache
// description, the drive arrays and logical drives defined on it, which it owns, and the
// storage targets reached through it. Builds the drive arrays from the member and spare
// lists of its logical drives, adds the I/O of its logical drives and targets into its own
// sample, and rolls the status of its arrays and buses up into its own. Owned by its
// storage subsystem (or enclosure); used under the server's lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/snmp_metric.h"
#include "engine/storage/array_physical_drive.h"
#include "engine/storage/disk_controller.h"
#include "engine/storage/drive_array.h"
#include "engine/storage/logical_drive.h"

class StorageAttachment;

class ArrayController : public DiskController {
 public:
  static constexpr int kMsgNotEnoughSamples = 4100;
  static constexpr int kMsgNotEnoughSamplesInvalid = 4101;
  static constexpr int kMsgInvalid = 4102;
  static constexpr int kMsgNormal = 4111;
  static constexpr int kMsgHigh = 4121;
  static constexpr int kMsgVeryHigh = 4131;
  static constexpr int kActVeryHigh = 4131;
  static constexpr int32_t kDefaultCacheThroughput = 40000000;

  explicit ArrayController(const std::string& typeName);
  ~ArrayController() override;

  // The disk controller's reset, then the attachment list emptied (the attachments are not
  // this controller's), the drive arrays and logical drives deleted, the child list emptied.
  void Reset() override;
  // The disk controller's windows, then every logical drive's, array's and drive's.
  void SetAnalysisSamples(int count) override;
  // Arrays (and through them the logical drives), buses, then the controller sample: the
  // logical drives' and attached targets' I/O.
  bool SampleMetrics() override;
  // Own status from the worst own status of the arrays and buses, after analysing the
  // logical drives, arrays, buses and the drives outside arrays.
  bool AnalyzePerformance() override;
  virtual void InitializeDisplayMetrics();
  // Appends, without clearing, the arrays, the buses and the attached targets, each with
  // its own subtree.
  virtual void BuildTree();

  int GetArrayCount() const { return static_cast<int>(m_arrays.size()); }
  DriveArray* GetArray(int index) const;
  int GetLogicalDriveCount() const { return static_cast<int>(m_logicalDrives.size()); }
  LogicalDrive* GetLogicalDrive(int index) const;
  void AddArray(std::unique_ptr<DriveArray> array);
  void AddLogicalDrive(std::unique_ptr<LogicalDrive> logicalDrive);
  void AddAttachment(StorageAttachment* attachment);
  int GetAttachmentCount() const { return static_cast<int>(m_attachments.size()); }
  int GetUnassignedDriveCount() const;
  bool HasWriteCache() const { return m_iWriteCache > 0; }

  // Only the first member index decides: the array of that drive, or null when the drive is
  // unknown or in no array yet.
  DriveArray* FindArrayOfDrives(const std::vector<int32_t>& members, const std::vector<int32_t>& spares);
  // A new array of the member drives (indexes without a drive add nothing) with the spares
  // attached; null when the first member names no drive or one already in an array.
  DriveArray* CreateArrayForDrives(const std::vector<int32_t>& members, const std::vector<int32_t>& spares);
  // A new array of this controller, lettered by its place in the array list.
  DriveArray* NewDriveArray();
  void AttachSpareDrives(DriveArray* array, const std::vector<int32_t>& spares);

  // Unassigned and spare drives show the seven disk metrics, which stay 0.
  void InitializeFreeDriveDisplayMetrics();
  std::string DescribeCache() const;
  void DescribeOsDisks(TextLines& lines);
  bool SampleArrays();
  bool AnalyzeLogicalDrives();
  bool AnalyzeArrays();
  bool AnalyzeDriveMembership();

  int32_t GetCacheStatus() const { return m_iCacheStatus; }
  void SetCacheStatus(int32_t status) { m_iCacheStatus = status; }
  int32_t GetTotalCache() const { return m_iTotalCache; }
  void SetTotalCache(int32_t mbytes) { m_iTotalCache = mbytes; }
  int32_t GetReadCache() const { return m_iReadCache; }
  void SetReadCache(int32_t mbytes) { m_iReadCache = mbytes; }
  int32_t GetWriteCache() const { return m_iWriteCache; }
  void SetWriteCache(int32_t mbytes) { m_iWriteCache = mbytes; }
  int32_t GetReadCachePercent() const { return m_iReadCachePercent; }
  void SetReadCachePercent(int32_t percent) { m_iReadCachePercent = percent; }
  int32_t GetWriteCachePercent() const { return m_iWriteCachePercent; }
  void SetWriteCachePercent(int32_t percent) { m_iWriteCachePercent = percent; }
  int32_t GetCacheThroughput() const { return m_iCacheThroughput; }
  void SetCacheThroughput(int32_t bytesPerSecond) { m_iCacheThroughput = bytesPerSecond; }
  bool HasOptimizedReadCache() const { return m_bOptimizedReadCache; }
  void SetOptimizedReadCache(bool supported) { m_bOptimizedReadCache = supported; }
  // The seven disk metrics in display order.
  std::array<SnmpMetric*, 7> GetFreeDriveMetrics() {
    return {&m_diskReads, &m_diskWrites, &m_readMBytes, &m_writeMBytes, &m_millisecPerRead, &m_millisecPerWrite,
            &m_diskQueueLength};
  }

 protected:
  // A drive of the drive list with its membership; null for another kind of drive.
  ArrayPhysicalDrive* ArrayDriveAt(int index) const;
  ArrayPhysicalDrive* FindArrayDrive(int32_t driveIndex) const;

  int32_t m_iCacheStatus = -1;
  int32_t m_iTotalCache = 0;  // MBytes
  int32_t m_iReadCache = 0;   // MBytes
  int32_t m_iWriteCache = 0;  // MBytes
  int32_t m_iReadCachePercent = 0;
  int32_t m_iWriteCachePercent = 0;
  int32_t m_iCacheThroughput = kDefaultCacheThroughput;
  bool m_bOptimizedReadCache = false;
  // A drive of no array shows the free-drive metrics (InitializeFreeDriveDisplayMetrics): only
  // then are they sampled, as their histories of zeros would be read by nothing else.
  bool m_bFreeDrivesShown = false;
  std::vector<std::unique_ptr<DriveArray>> m_arrays;
  std::vector<std::unique_ptr<LogicalDrive>> m_logicalDrives;
  std::vector<StorageAttachment*> m_attachments;  // the fibre-channel layer's
  SnmpMetric m_diskReads{"<!=RUXT_Disk_Reads_Sec=RUXMSG>Disk Reads/Sec<!/RUXT_Disk_Reads_Sec>"};
  SnmpMetric m_diskWrites{"<!=RUXT_Disk_Writes_Sec=RUXMSG>Disk Writes/Sec<!/RUXT_Disk_Writes_Sec>"};
  SnmpMetric m_readMBytes{"<!=STO_Read_MBytes_Sec=RUXMSG>Read MBytes/Sec<!/STO_Read_MBytes_Sec>"};
  SnmpMetric m_writeMBytes{"<!=STO_Write_MBytes_Sec=RUXMSG>Write MBytes/Sec<!/STO_Write_MBytes_Sec>"};
  SnmpMetric m_millisecPerRead{"<!=STO_Read_Millisec=RUXMSG>Millisec/Read<!/STO_Read_Millisec>"};
  SnmpMetric m_millisecPerWrite{"<!=STO_Write_Millisec=RUXMSG>Millisec/Write<!/STO_Write_Millisec>"};
  SnmpMetric m_diskQueueLength{"<!=RUXT_Disk_Queue_Length=RUXMSG>Disk Queue Length<!/RUXT_Disk_Queue_Length>"};
};
