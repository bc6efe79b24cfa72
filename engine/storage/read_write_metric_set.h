// The seven read/write series a storage node shows and writes: reads, writes, read and write
// MBytes, milliseconds per read and per write, queue length, in that order. Owned by the
// component that shows them; used under the owning server's lock.
#pragma once

#include <array>
#include <string>

#include "engine/framework/snmp_metric.h"

class HardwareComponent;
class ReadWriteSample;

class ReadWriteMetricSet {
 public:
  static constexpr size_t kCount = 7;
  using Series = std::array<SnmpMetric*, kCount>;

  // Reads, writes and queue length under the storage-wide labels.
  ReadWriteMetricSet();
  // A class that names its reads, writes and queue length itself; the MBytes and millisecond
  // series read the same everywhere.
  ReadWriteMetricSet(const std::string& readsLabel, const std::string& writesLabel,
                     const std::string& queueLabel);
  ReadWriteMetricSet(const ReadWriteMetricSet&) = delete;
  ReadWriteMetricSet& operator=(const ReadWriteMetricSet&) = delete;

  // The owner's display scale: 1 for counts and milliseconds, 100 for MBytes, 10 for queue.
  void AddDisplayMetricsTo(HardwareComponent& owner);
  // Shows the seven series on another node without scale limits (disks show their array's).
  void AppendDisplayMetricsTo(HardwareComponent& node);
  void SetAnalysisSamples(int count);
  void AddSample(const ReadWriteSample& sample);
  void Reset();
  // "," and the current figure of each series, in order, as the metrics rows write them.
  std::string CurrentValues() const;

  Series All();
  SnmpMetric& Reads() { return m_reads; }
  SnmpMetric& Writes() { return m_writes; }
  SnmpMetric& ReadMBytes() { return m_readMBytes; }
  SnmpMetric& WriteMBytes() { return m_writeMBytes; }
  SnmpMetric& MillisecPerRead() { return m_millisecPerRead; }
  SnmpMetric& MillisecPerWrite() { return m_millisecPerWrite; }
  SnmpMetric& QueueLength() { return m_queueLength; }

 private:
  SnmpMetric m_reads;
  SnmpMetric m_writes;
  SnmpMetric m_readMBytes;
  SnmpMetric m_writeMBytes;
  SnmpMetric m_millisecPerRead;
  SnmpMetric m_millisecPerWrite;
  SnmpMetric m_queueLength;
};
