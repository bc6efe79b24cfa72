// A RAID logical drive of an array controller: what the agent reports of it (number, size,
// stripe factor, RAID level, status, member and spare drives), its place in the model
// (controller, drive array) and the operating-system disk mapped to it. Each sample it takes
// that disk's I/O as its own and, through its RAID geometry, the physical I/O its member
// disks perform, which its drive array adds up. Owned by its controller; the drive array
// and the operating-system disk are only referred to. Used under the server's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/hardware_component.h"
#include "engine/framework/snmp_metric.h"
#include "engine/storage/raid_geometry.h"
#include "engine/storage/raid_level.h"
#include "engine/storage/read_write_metric_set.h"
#include "engine/storage/read_write_sample.h"

class ArrayController;
class DriveArray;
class OsPhysicalDisk;
class SnmpSession;

class LogicalDrive : public HardwareComponent {
 public:
  // The status a logical drive shows until it is first analysed.
  static constexpr int kMsgNotAnalyzed = 5305;

  LogicalDrive();
  explicit LogicalDrive(const std::string& typeName);
  ~LogicalDrive() override;

  // The operating-system disk's name and the logical-drive number when a disk is mapped,
  // else the logical-drive number alone.
  std::string GetNodeName() override;
  void SetAnalysisSamples(int count) override;
  // False, taking nothing, without a mapped disk. Otherwise the seven metrics take the
  // disk's sample; a valid drive also translates it into physical I/O (false when not valid,
  // the physical samples then keep what they held).
  bool SampleMetrics() override;

  virtual bool IsMapped();
  // Neither OK (2) nor the other healthy code (10).
  virtual bool IsStatusNotOk();
  virtual bool IsCacheEnabled();
  virtual bool UsesWriteCache();
  virtual void InitializeDisplayMetrics();
  virtual bool InValidateConfig(SnmpSession& session);

  std::string DescribeRaidLevel();
  int32_t GetRaidLevel() const { return m_raidLevel.GetCode(); }
  RaidLevel& GetRaidLevelValue() { return m_raidLevel; }
  RaidGeometry& GetGeometry() { return m_geometry; }

  int32_t GetNumber() const { return m_iNumber; }
  void SetNumber(int32_t number) { m_iNumber = number; }
  int32_t GetControllerIndex() const { return m_iControllerIndex; }
  void SetControllerIndex(int32_t index) { m_iControllerIndex = index; }
  // MBytes of 1000000 bytes.
  int32_t GetSize() const { return m_iSize; }
  void SetSize(int32_t mbytes) { m_iSize = mbytes; }
  // MBytes of 1048576 bytes, as the agent reports it.
  int32_t GetReportedSize() const { return m_iReportedSize; }
  void SetReportedSize(int32_t mib) { m_iReportedSize = mib; }
  int32_t GetStripeFactor() const { return m_iStripeFactor; }
  void SetStripeFactor(int32_t kbytes) { m_iStripeFactor = kbytes; }
  // 3 means the controller cache is enabled for this drive.
  int32_t GetCacheStatus() const { return m_iCacheStatus; }
  void SetCacheStatus(int32_t status) { m_iCacheStatus = status; }
  int32_t GetDriveStatus() const { return m_iStatus; }
  void SetDriveStatus(int32_t status) { m_iStatus = status; }
  int32_t GetOsDiskNumber() const { return m_iOsDiskNumber; }
  void SetOsDiskNumber(int32_t number) { m_iOsDiskNumber = number; }
  int32_t GetDiskCount() const { return m_iDiskCount; }
  void SetDiskCount(int32_t disks) { m_iDiskCount = disks; }
  char GetArrayLetter() const { return m_cArrayLetter; }
  void SetArrayLetter(char letter) { m_cArrayLetter = letter; }
  // Compared with the operating-system disks' match keys when the storage is mapped.
  const std::string& GetOsDiskName() const { return m_sOsDiskName; }
  void SetOsDiskName(const std::string& name) { m_sOsDiskName = name; }
  ArrayController* GetController() const { return m_pController; }
  void SetController(ArrayController* controller) { m_pController = controller; }
  DriveArray* GetDriveArray() const { return m_pDriveArray; }
  void SetDriveArray(DriveArray* array) { m_pDriveArray = array; }
  OsPhysicalDisk* GetOsDisk() const { return m_pOsDisk; }
  void SetOsDisk(OsPhysicalDisk* disk) { m_pOsDisk = disk; }
  std::vector<int32_t>& GetMemberDriveIndexes() { return m_memberIndexes; }
  std::vector<int32_t>& GetSpareDriveIndexes() { return m_spareIndexes; }
  const ReadWriteSample& GetPerDiskSample() const { return m_perDiskSample; }
  const ReadWriteSample& GetLogicalSample() const { return m_logicalSample; }
  const ReadWriteSample& GetPhysicalSample() const { return m_physicalSample; }
  ReadWriteMetricSet& GetReadWriteMetrics() { return m_metrics; }

 protected:
  int32_t m_iNumber = -1;
  int32_t m_iControllerIndex = -1;
  int32_t m_iSize = -1;
  int32_t m_iReportedSize = -1;
  int32_t m_iStripeFactor = -1;
  int32_t m_iCacheStatus = -1;
  int32_t m_iStatus = -1;
  int32_t m_iOsDiskNumber = -1;
  int32_t m_iDiskCount = 0;
  char m_cArrayLetter = '-';
  std::string m_sOsDiskName = "Unassigned";
  RaidLevel m_raidLevel;
  ArrayController* m_pController = nullptr;
  DriveArray* m_pDriveArray = nullptr;
  OsPhysicalDisk* m_pOsDisk = nullptr;
  std::vector<int32_t> m_memberIndexes;
  std::vector<int32_t> m_spareIndexes;
  ReadWriteSample m_perDiskSample;
  ReadWriteSample m_logicalSample;
  ReadWriteSample m_physicalSample;
  ReadWriteMetricSet m_metrics{"<!=PLDT_Reads_Sec=RUXMSG>Reads/Sec<!/PLDT_Reads_Sec>",
                               "<!=PLDT_Writes_sec=RUXMSG>Writes/Sec<!/PLDT_Writes_sec>",
                               "<!=PLDT_Queue_Length=RUXMSG>Queue Length<!/PLDT_Queue_Length>"};
  RaidGeometry m_geometry;
};
