/*
 * Turns six agent gauges of one disk into the disk's read/write sample. InitializeMetrics binds
 * each counter to a column and divisor for the agent's platform, the inherited collection fills
 * the counters, and SampleMetrics hands them over by position. A baseline of earlier values, kept
 * per counter, can replace both counters and sample when a collection was only partial.
 */
#include "engine/storage/os_physical_disk.h"

#include <utility>

namespace {

// Column prefixes end in a dot, so the disk's row suffix is appended as it is: a prefix ending in
// "16." with suffix "8.16" ends in "16.8.16".
struct CounterColumn {
  const char* windows;
  int windowsDivisor;
  const char* linuxColumn;
  int linuxDivisor;
};

// The Linux agent gives MBytes in units that 1953 (not 1953.125) turns into MBytes.
const CounterColumn kCounters[6] = {
    {".1.3.6.1.4.1.32473.19.2.7.2.1.8.", 1000, ".1.3.6.1.4.1.32473.23.2.7.2.1.16.", 1000},
    {".1.3.6.1.4.1.32473.19.2.7.2.1.9.", 1000, ".1.3.6.1.4.1.32473.23.2.7.2.1.9.", 1000},
    {".1.3.6.1.4.1.32473.19.2.7.2.1.10.", 1000000, ".1.3.6.1.4.1.32473.23.2.7.2.1.17.", 1953},
    {".1.3.6.1.4.1.32473.19.2.7.2.1.11.", 1000000, ".1.3.6.1.4.1.32473.23.2.7.2.1.10.", 1953},
    {".1.3.6.1.4.1.32473.19.2.7.2.1.12.", 10, ".1.3.6.1.4.1.32473.23.2.7.2.1.15.", 10},
    {".1.3.6.1.4.1.32473.19.2.7.2.1.13.", 10, ".1.3.6.1.4.1.32473.23.2.7.2.1.8.", 10},
};

}  // namespace

OsPhysicalDisk::OsPhysicalDisk(int diskNumber, std::string name, std::string instanceSuffix)
    : Subsystem("LogicalDrive"),
      m_iDiskNumber(diskNumber),
      m_sName(std::move(name)),
      m_sSuffix(std::move(instanceSuffix)) {}

bool OsPhysicalDisk::LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) {
  return Subsystem::LoadConfig(session, agentInfo);
}

bool OsPhysicalDisk::InitializeMetrics() {
  ClearSampledMetrics();
  const bool windows = IsWindows();
  // On any other system no gauge is registered, and that still counts as success.
  if (!windows && !IsLinux()) return true;
  for (int i = 0; i < 6; ++i) {
    const CounterColumn& c = kCounters[i];
    // The registration keeps a pointer into this object, so a disk must not move in memory
    // afterwards; its owner holds it by unique_ptr.
    AddSampledMetric(&m_counters[i], (windows ? c.windows : c.linuxColumn) + m_sSuffix,
                     windows ? c.windowsDivisor : c.linuxDivisor);
  }
  return true;
}

bool OsPhysicalDisk::SampleMetrics() {
  // The order of kCounters, m_counters and these parameters must stay the same, as nothing but
  // position links them.
  m_sample.SetReadWrite(m_counters[0].GetValue(), m_counters[1].GetValue(), m_counters[2].GetValue(),
                        m_counters[3].GetValue(), m_counters[4].GetValue(), m_counters[5].GetValue());
  return true;
}

void OsPhysicalDisk::SaveCounterBaseline() {
  for (SnmpAttribute& c : m_counters) c.KeepLastGoodValue();
}

void OsPhysicalDisk::ComputeSampleFromBaseline() {
  // The counters go back to the baseline too: the server's SampleMetrics that follows must
  // not mix values read in part into the sample, nor repeat values of a read that was not good.
  for (SnmpAttribute& c : m_counters) c.UseLastGoodValue();
  m_sample.SetReadWrite(m_counters[0].GetLastGoodValue(), m_counters[1].GetLastGoodValue(),
                        m_counters[2].GetLastGoodValue(), m_counters[3].GetLastGoodValue(),
                        m_counters[4].GetLastGoodValue(), m_counters[5].GetLastGoodValue());
}

std::string OsPhysicalDisk::GetMatchKey() {
  // Without a blank, find gives npos and substr returns the whole name.
  if (IsWindows()) return m_sName.substr(0, m_sName.find(' '));
  if (IsLinux()) return m_sName;
  return std::string();
}
