// One drive array of a network-storage enclosure: the enclosure's physical drives on which
// its logical drives are built. It checks its own and its drives' validity, samples itself
// as the sum of its logical drives (themselves the sums of the servers' shares), analyses
// the per-disk queue, marks the servers behind a busy array, reports mixed or failed drives,
// and writes its NS_Array_* rows followed by its logical drives'. It is also the way by
// which the enclosure reaches the shares for a busy bus or controller. Owned by its
// enclosure; refers to, and never deletes, the enclosure's drives and logical drives. Used
// only under the enclosure's lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/framework/snmp_metric.h"
#include "engine/framework/text_lines.h"
#include "engine/storage/drive_array.h"

class NSLgclDrive;
class NSServerShare;

class NSArray : public DriveArray {
 public:
  static constexpr int kReasonFailedDrive = 1;
  static constexpr int kReasonLogicalDrive = 2;
  static constexpr int kMsgNotEnoughSamples = 8200;
  static constexpr int kMsgFailedDrive = 8201;
  static constexpr int kMsgLogicalDrive = 8202;
  static constexpr int kMsgNormal = 8210;
  static constexpr int kMsgHigh = 8220;
  static constexpr int kMsgVeryHigh = 8230;
  static constexpr int kActVeryHigh = 4430;
  // The shares marked for a busy array together cause at least this part of its queue.
  static constexpr double kAttributedPart = 0.8;

  NSArray();
  ~NSArray() override;

  // Invalid for a failed member or a logical drive whose status is not OK; every member and
  // logical drive learns the outcome.
  bool CheckValid() override;
  // Computed once until the flags are cleared; failed drives are left out of the comparison.
  // The issue lines are the base array's (a failed drive first).
  uint32_t GetConfigIssueFlags() override;
  bool WriteStaticAnalysis(TextLines& lines) override;
  void SetAnalysisSamples(int count) override;
  // While invalid only the servers' I/O is summed; the physical and per-disk figures stay 0.
  // Every member drive then carries the per-disk sample.
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  // The members show the array's per-disk series.
  void InitializeDisplayMetrics() override;
  void BuildTree() override;
  virtual double AttributeControllerLoad(double controllerMBytes);
  virtual double AttributeBusLoad(int32_t busNumber, double busMBytes);
  // The utilisation that the rate causes on the members on the bus, summed; 0 for none.
  virtual double GetBusUtilization(int32_t busNumber, double mbytesPerSecond);
  virtual NSServerShare* ChainLoadOrder(NSServerShare* first);

  int GetInvalidReasons() const { return m_iInvalidReasons; }
  const ReadWriteSample& GetServerSample() const { return m_thirdSample; }
  SnmpMetric& GetServerTransfersMetric() { return m_serverTransfers; }
  SnmpMetric& GetServerMBytesMetric() { return m_serverMBytes; }
  SnmpMetric& GetServerMillisecMetric() { return m_serverMillisec; }
  SnmpMetric& GetServerQueueMetric() { return m_serverQueue; }
  SnmpMetric& GetArrayMBytesMetric() { return m_arrayMBytes; }
  SnmpMetric& GetDiskQueueMetric() { return m_diskQueue; }

  // The array's row, then each logical drive's (each followed by its shares').
  bool AppendConfigRows(int32_t deviceKey, const std::string& cfgTime, StatementList& statements);
  bool AppendMetricsRows(int32_t deviceKey, const std::string& cfgTime, const std::string& sampleTime,
                         StatementList& statements);

 private:
  NSLgclDrive* NsDrive(int index) const;

  int m_iInvalidReasons = 0;
  SnmpMetric m_serverTransfers{"<!=STO_Server_Transfers_Sec=RUXMSG>Server Transfers/sec<!/STO_Server_Transfers_Sec>"};
  SnmpMetric m_serverMBytes{"<!=STO_Server_MBytes_Sec=RUXMSG>Server MBytes/sec<!/STO_Server_MBytes_Sec>"};
  SnmpMetric m_serverMillisec{
      "<!=STO_Server_Transfer_Millisec=RUXMSG>Server Millisec/Transfer<!/STO_Server_Transfer_Millisec>"};
  SnmpMetric m_serverQueue{"<!=STO_Server_Queue=RUXMSG>Server Queue Length<!/STO_Server_Queue>"};
  SnmpMetric m_arrayMBytes{"<!=STO_Array_MBytes_Sec=RUXMSG>Array MBytes/sec<!/STO_Array_MBytes_Sec>"};
  SnmpMetric m_diskQueue{"<!=STO_Disk_Queue=RUXMSG>Disk Queue Length<!/STO_Disk_Queue>"};
};
