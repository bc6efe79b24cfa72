// One RAID array of an array controller: the physical drives its logical drives are striped
// over and the online spares that stand by for it. Sums the translated I/O of its logical
// drives into the load of each member drive, which it shows and hands on to the members;
// analyses the queue length; finds mixed or failed drives; writes its configuration text and
// its logical drives' tree lines. Owned by its controller; refers to, and never deletes, the
// controller's drives and logical drives. Used under the server's lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/framework/hardware_component.h"
#include "engine/framework/snmp_metric.h"
#include "engine/storage/read_write_metric_set.h"
#include "engine/storage/read_write_sample.h"

class ArrayController;
class ArrayPhysicalDrive;
class LogicalDrive;
class SnmpSession;

class DriveArray : public HardwareComponent {
 public:
  static constexpr uint32_t kIssueDifferentCapacities = 1;
  static constexpr uint32_t kIssueDifferentRpm = 2;
  static constexpr uint32_t kIssueDifferentProtocols = 4;
  static constexpr uint32_t kIssueFailedDrive = 8;
  static constexpr uint32_t kIssueLogicalDrive = 16;
  static constexpr int kMsgNotEnoughSamples = 4400;
  static constexpr int kMsgInvalid = 4401;
  static constexpr int kMsgNormal = 4410;
  static constexpr int kMsgHigh = 4420;
  static constexpr int kMsgVeryHigh = 4430;
  static constexpr int kActVeryHigh = 4430;

  DriveArray();
  explicit DriveArray(const std::string& typeName);
  ~DriveArray() override;

  // "Array X (n drives)".
  std::string GetNodeName() override;
  // The logical drives' lines and subtrees below this array ("-LD-" keys); the array's own
  // keys and line come from its controller. False without a file.
  bool WriteConfigTree(FILE* file) override;
  // Valid only when every logical drive and every member drive is; an invalid array makes
  // all its member drives invalid.
  bool CheckValid() override;
  uint32_t GetConfigIssueFlags() override;
  void WriteConfigText(TextLines& lines) override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;

  virtual void InitializeDisplayMetrics();
  // True at the first logical drive whose configuration changed.
  virtual bool InValidateConfig(SnmpSession& session);
  // Valid, a full window of queue lengths, and an average queue of 2 or more.
  virtual bool HasEnoughData();
  virtual void BuildTree();

  void AddLogicalDrive(LogicalDrive* logicalDrive);
  // The drive joins this array and takes its letter; its membership state is left alone.
  void AddPhysicalDrive(ArrayPhysicalDrive* drive);
  void AddSpareDrive(ArrayPhysicalDrive* drive);
  ArrayPhysicalDrive* GetPhysicalDrive(int index) const;
  int GetPhysicalDriveCount() const { return static_cast<int>(m_physicalDrives.size()); }
  int GetLogicalDriveCount() const { return static_cast<int>(m_logicalDrives.size()); }
  LogicalDrive* GetLogicalDrive(int index) const;
  int GetSpareDriveCount() const { return static_cast<int>(m_spareDrives.size()); }
  ArrayPhysicalDrive* GetSpareDrive(int index) const;
  // The n-th array of a controller: "A" to "Z" for 1 to 26, then "1", "2", ...
  void SetArrayLetter(int n);
  char GetArrayLetter() const { return m_cLetter; }
  ArrayController* GetController() const { return m_pController; }
  void SetController(ArrayController* controller) { m_pController = controller; }
  ReadWriteSample& GetThirdSample() { return m_thirdSample; }
  const ReadWriteSample& GetPhysicalSum() const { return m_physicalSum; }
  const ReadWriteSample& GetPerDiskSum() const { return m_perDiskSum; }
  ReadWriteMetricSet& GetReadWriteMetrics() { return m_metrics; }

 protected:
  char m_cLetter = '-';
  ArrayController* m_pController = nullptr;
  ReadWriteSample m_thirdSample;  // filled only by derived arrays
  ReadWriteSample m_physicalSum;
  ReadWriteSample m_perDiskSum;
  ReadWriteMetricSet m_metrics;
  std::vector<ArrayPhysicalDrive*> m_physicalDrives;  // the controller's
  std::vector<LogicalDrive*> m_logicalDrives;         // the controller's
  std::vector<ArrayPhysicalDrive*> m_spareDrives;     // the controller's
};
