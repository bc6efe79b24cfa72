// One physical disk as the server's operating system reports it: six per-second gauges
// read from the agent's disk table, and the disk's figures of the current sample, which the
// storage component that claims the disk (or its untraced-disk node) takes as its own.
// Owned by the OsPhysicalDiskSystem that found it; used under the server's lock.
#pragma once

#include <string>

#include "engine/framework/snmp_attribute.h"
#include "engine/framework/subsystem.h"
#include "engine/storage/read_write_sample.h"

class OsPhysicalDisk : public Subsystem {
 public:
  OsPhysicalDisk(int diskNumber, std::string name, std::string instanceSuffix);

  bool SampleMetrics() override;
  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  // Registers the six gauges at their Windows or Linux columns.
  bool InitializeMetrics() override;

  // The values last read become the baseline that a partly collected sample falls back on.
  void SaveCounterBaseline();
  // After a partial collection: the counters and the sample take the whole baseline, which
  // SampleMetrics then keeps.
  void ComputeSampleFromBaseline();

  std::string GetDiskName() const { return m_sName; }
  // What a claimant's operating-system disk name is compared with: the name up to its first
  // blank on Windows ("0 C:" gives "0"), the whole name on Linux, nothing elsewhere.
  std::string GetMatchKey();
  int GetDiskNumber() const { return m_iDiskNumber; }
  const std::string& GetInstanceSuffix() const { return m_sSuffix; }
  bool IsTraced() const { return m_bTraced; }
  void SetTraced(bool traced) { m_bTraced = traced; }
  const std::string& GetMappedTo() const { return m_sMappedTo; }
  void SetMappedTo(const std::string& text) { m_sMappedTo = text; }
  const ReadWriteSample& GetSample() const { return m_sample; }

 private:
  int m_iDiskNumber;
  std::string m_sName;
  std::string m_sSuffix;  // row index appended to every column: "2" (Windows), "8.16" (Linux)
  bool m_bTraced = false;
  std::string m_sMappedTo;
  // In counter order: reads, writes, read MBytes, write MBytes, ms per read, ms per write.
  SnmpAttribute m_counters[6];
  ReadWriteSample m_sample;
};
