// One monitored server's use of one logical drive of a network-storage enclosure. It carries
// the I/O the server's own disk reports for the drive, averaged over the server samples
// between two enclosure samplings, turns it into the physical I/O of the drive's array, and
// is the unit to which the enclosure attributes the load of a busy array, bus or controller
// (its three levels and the ranking chain). Owned by the server's fibre-channel logical
// drive; listed, not owned, by its enclosure logical drive and by the enclosure. Used only
// under the enclosure's lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/framework/hardware_component.h"
#include "engine/framework/snmp_metric.h"
#include "engine/framework/text_lines.h"
#include "engine/storage/raid_geometry.h"
#include "engine/storage/read_write_metric_set.h"
#include "engine/storage/read_write_sample.h"

class FCALgclDrive;
class NSArray;
class NSEncl;
class NSLgclDrive;

class NSServerShare : public HardwareComponent {
 public:
  static constexpr int kMsgNotEnoughSamples = 8400;
  static constexpr int kMsgDriveInvalid = 8401;
  static constexpr int kMsgNormal = 8410;
  // Among the main loads of a busy array; +1 controller, +2 both, +3 bus, and so on up to
  // 8427 for all three.
  static constexpr int kMsgBusyArray = 8421;
  static constexpr int kMsgBusyController = 8422;
  static constexpr int kMsgBusyBus = 8424;
  // A share is created with this name and keeps it until a server attaches it.
  static constexpr const char* kTempName = "temp ";

  NSServerShare();
  // Leaves the enclosure's and the logical drive's share lists (each marks the enclosure for
  // a refresh).
  ~NSServerShare() override;

  std::string GetNodeName() override { return m_sDisplayName; }
  void WriteConfigText(TextLines& lines) override;
  // The share's window and that of its ten series.
  void SetAnalysisSamples(int count) override;
  // Averages the pending server samples (the previous figures stay when none arrived) and
  // translates them into back-end and per-disk I/O.
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;

  // The RAID geometry of its logical drive, always write-cached; false without a drive or
  // for a geometry the model cannot use.
  virtual bool CopyLogicalDriveGeometry();
  virtual bool InitializeDisplayMetrics();
  // The share's part of a component's load; 0 for a divisor of 0 or less. Each stores the
  // value for GetShareValue and the ranking chain.
  virtual double ComputeQueueShare(double arrayQueue);
  virtual double ComputeControllerShare(double controllerMBytes);
  // The utilisation the share's per-disk MBytes cause on the array's drives on the bus;
  // busMBytes only rules out an idle bus.
  virtual double ComputeBusShare(NSArray* array, int32_t busNumber, double busMBytes);
  virtual double GetShareValue() { return m_dShareValue; }

  // A server's sample of the drive (empty when the server has no disk for it). An unlinked
  // share also tries to link itself to the enclosure's drive of its index.
  void AddServerSample(const ReadWriteSample& sample);
  // Sample count, all series and the pending sample start afresh.
  void ResetMetrics();
  bool HasPendingSample() const { return m_PendingSample.GetCount() > 0; }
  // Inserts the share into the chain at head, largest value first and in front of equal
  // values; a value of 0 or less stays out. Answers the new head.
  NSServerShare* InsertRanked(NSServerShare* head);
  NSServerShare* GetNextRanked() const { return m_pNextRanked; }

  bool WriteConfigRow(int32_t deviceKey, const std::string& cfgTime, StatementList& statements);
  bool WriteMetricsRow(int32_t deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                       StatementList& statements);

  int32_t GetLogicalDriveIndex() const { return m_iLogicalDriveIndex; }
  void SetLogicalDriveIndex(int32_t index) { m_iLogicalDriveIndex = index; }
  const std::string& GetServerSerial() const { return m_sServerSerial; }
  void SetServerSerial(const std::string& serial) { m_sServerSerial = serial; }
  const std::string& GetServerName() const { return m_sServerName; }
  void SetServerName(const std::string& name) { m_sServerName = name; }
  const std::string& GetServerDriveName() const { return m_sServerDriveName; }
  void SetServerDriveName(const std::string& name) { m_sServerDriveName = name; }
  void SetDisplayName(const std::string& name) { m_sDisplayName = name; }
  NSEncl* GetEnclosure() const { return m_pEnclosure; }
  void SetEnclosure(NSEncl* enclosure) { m_pEnclosure = enclosure; }
  NSLgclDrive* GetLogicalDrive() const { return m_pLogicalDrive; }
  void SetLogicalDrive(NSLgclDrive* drive) { m_pLogicalDrive = drive; }
  FCALgclDrive* GetServerDrive() const { return m_pServerDrive; }
  void SetServerDrive(FCALgclDrive* drive) { m_pServerDrive = drive; }
  const RaidGeometry& GetGeometry() const { return m_Geometry; }

  const ReadWriteSample& GetLogicalSample() const { return m_LogicalSample; }
  const ReadWriteSample& GetBackEndSample() const { return m_BackEndSample; }
  const ReadWriteSample& GetDiskSample() const { return m_DiskSample; }
  const ReadWriteSample& GetPendingSample() const { return m_PendingSample; }
  SnmpMetric& GetReadsMetric() { return m_metrics.Reads(); }
  SnmpMetric& GetQueueLengthMetric() { return m_metrics.QueueLength(); }
  SnmpMetric& GetDiskQueueSeries() { return m_DiskQueueSeries; }
  SnmpMetric& GetDiskMBytesSeries() { return m_DiskMBytesSeries; }
  SnmpMetric& GetLogicalMBytesSeries() { return m_LogicalMBytesSeries; }

  // Attribution levels: set to 1 at each sampling, raised by the busy components' analyses.
  int GetArrayLevel() const { return m_iArrayLevel; }
  void SetArrayLevel(int level) { m_iArrayLevel = level; }
  int GetBusLevel() const { return m_iBusLevel; }
  void SetBusLevel(int level) { m_iBusLevel = level; }
  int GetControllerLevel() const { return m_iControllerLevel; }
  void SetControllerLevel(int level) { m_iControllerLevel = level; }

 private:
  int32_t m_iLogicalDriveIndex = 0;
  std::string m_sServerSerial;
  std::string m_sServerName;
  std::string m_sServerDriveName;
  std::string m_sDisplayName = kTempName;
  NSEncl* m_pEnclosure = nullptr;
  NSLgclDrive* m_pLogicalDrive = nullptr;
  // Set when the server's fibre-channel layer attaches the share; that drive deletes it.
  FCALgclDrive* m_pServerDrive = nullptr;
  ReadWriteSample m_LogicalSample;
  ReadWriteSample m_BackEndSample;
  ReadWriteSample m_DiskSample;
  ReadWriteMetricSet m_metrics;
  int m_iArrayLevel = 0;
  SnmpMetric m_DiskQueueSeries{"Not Defined"};
  int m_iBusLevel = 0;
  SnmpMetric m_DiskMBytesSeries{"Not Defined"};
  int m_iControllerLevel = 0;
  SnmpMetric m_LogicalMBytesSeries{"Not Defined"};
  NSServerShare* m_pNextRanked = nullptr;
  double m_dShareValue = 0;
  ReadWriteSample m_PendingSample;
  RaidGeometry m_Geometry;
};
