/*
 * Treats seven separate metrics as one ordered list, so that display, sampling, reset and output
 * each run as a loop. All() defines the order, and the arrays of limits and figures are matched to
 * it by index. AddSample feeds one sample into the seven series, whose current figures
 * CurrentValues later joins into text.
 */
#include "engine/storage/read_write_metric_set.h"

#include "engine/framework/hardware_component.h"
#include "engine/storage/read_write_sample.h"
#include "foundation/text_helpers.h"

ReadWriteMetricSet::ReadWriteMetricSet()
    : ReadWriteMetricSet("<!=STO_Reads_Sec=RUXMSG>Reads/Sec<!/STO_Reads_Sec>",
                         "<!=STO_Writes_Sec=RUXMSG>Writes/Sec<!/STO_Writes_Sec>",
                         "<!=STO_Queue=RUXMSG>Queue Length<!/STO_Queue>") {}

ReadWriteMetricSet::ReadWriteMetricSet(const std::string& readsLabel, const std::string& writesLabel,
                                       const std::string& queueLabel)
    : m_reads(readsLabel),
      m_writes(writesLabel),
      m_readMBytes("<!=STO_Read_MBytes_Sec=RUXMSG>Read MBytes/Sec<!/STO_Read_MBytes_Sec>"),
      m_writeMBytes("<!=STO_Write_MBytes_Sec=RUXMSG>Write MBytes/Sec<!/STO_Write_MBytes_Sec>"),
      m_millisecPerRead("<!=STO_Read_Millisec=RUXMSG>Millisec/Read<!/STO_Read_Millisec>"),
      m_millisecPerWrite("<!=STO_Write_Millisec=RUXMSG>Millisec/Write<!/STO_Write_Millisec>"),
      m_queueLength(queueLabel) {}

// Changing this order means changing the limits, the figures and the list in CurrentValues as
// well; a mismatch would still compile and put values under the wrong label.
ReadWriteMetricSet::Series ReadWriteMetricSet::All() {
  return {&m_reads, &m_writes, &m_readMBytes, &m_writeMBytes, &m_millisecPerRead, &m_millisecPerWrite, &m_queueLength};
}

// The owner is handed pointers to this object's members, so the set must live as long as the owner
// uses them.
void ReadWriteMetricSet::AddDisplayMetricsTo(HardwareComponent& owner) {
  const double limits[kCount] = {1, 1, 100, 100, 1, 1, 10};
  const Series series = All();
  for (size_t i = 0; i < kCount; ++i) owner.AddDisplayMetric(series[i], limits[i]);
}

// The node shows the same series objects, not copies, so samples added here appear there without a
// second AddSample.
void ReadWriteMetricSet::AppendDisplayMetricsTo(HardwareComponent& node) {
  for (SnmpMetric* m : All()) node.AppendDisplayMetric(m);
}

void ReadWriteMetricSet::SetAnalysisSamples(int count) {
  for (SnmpMetric* m : All()) m->SetAnalysisSamples(count);
}

void ReadWriteMetricSet::AddSample(const ReadWriteSample& sample) {
  // Latencies and queue length are derived by the sample at this point; an idle side gives 0
  // milliseconds rather than a gap in the series.
  const double figures[kCount] = {sample.GetReads(),           sample.GetWrites(),
                                  sample.GetReadMBytes(),      sample.GetWriteMBytes(),
                                  sample.GetMillisecPerRead(), sample.GetMillisecPerWrite(),
                                  sample.GetQueueLength()};
  const Series series = All();
  for (size_t i = 0; i < kCount; ++i) series[i]->AddSample(figures[i]);
}

void ReadWriteMetricSet::Reset() {
  for (SnmpMetric* m : All()) m->Reset();
}

// All() is not const and hands out writable pointers, so the list is repeated here in the same
// order. The leading comma lets the text follow directly behind earlier columns of a row.
std::string ReadWriteMetricSet::CurrentValues() const {
  std::string values;
  for (const SnmpMetric* m : {&m_reads, &m_writes, &m_readMBytes, &m_writeMBytes, &m_millisecPerRead,
                              &m_millisecPerWrite, &m_queueLength})
    values += "," + FormatNumber(m->GetCurrent());
  return values;
}
