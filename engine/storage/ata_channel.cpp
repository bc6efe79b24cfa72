/*
 * Sums the I/O of the disks on one IDE channel, judges the channel by its average queue and adds
 * its configuration and metrics rows to a statement list. Disks join through AttachDisk, which
 * links both ways. CheckValid reads the disks' validity and SampleMetrics their latest samples, so
 * in each round the disks have to be checked and sampled before their channel. AnalyzePerformance
 * then works on the gathered queue samples, and WriteMetrics writes the current values beside the
 * resulting status.
 */
#include "engine/storage/ata_channel.h"

#include "engine/storage/ata_disk.h"
#include "engine/storage/ata_row_values.h"
#include "engine/storage/ide_cntlr.h"
#include "engine/storage/read_write_sample.h"
#include "foundation/sql_literal.h"
#include "foundation/text_helpers.h"

AtaChannel::AtaChannel(int32_t controllerIndex, int32_t channelNumber, IDECntlr* controller)
    : HardwareComponent("SCSIBUS"),
      m_iControllerIndex(controllerIndex),
      m_iChannel(channelNumber),
      m_pController(controller),
      m_mBytes("<!=STO_MBytes_Sec=RUXMSG>MBytes/Sec<!/STO_MBytes_Sec>"),
      m_transfers("<!=STO_Transfers_Sec=RUXMSG>Transfers/Sec<!/STO_Transfers_Sec>"),
      m_queue("<!=ACNT_Channel_Queue=RUXMSG>Channel Queue<!/ACNT_Channel_Queue>") {
  SetValid(false);
}

AtaChannel::~AtaChannel() = default;

std::string AtaChannel::GetNodeName() {
  // Every number other than 3 is named primary, so an unexpected channel number does not show in
  // the name.
  return m_iChannel == kSecondary ? "<!=ACNT_Secondary_Channel=RUXMSG>Secondary Channel<!/ACNT_Secondary_Channel>"
                                  : "<!=ACNT_Primary_Channel=RUXMSG>Primary Channel<!/ACNT_Primary_Channel>";
}

void AtaChannel::SetValid(bool valid) { HardwareComponent::SetValid(valid); }

void AtaChannel::AttachDisk(AtaDisk* disk) {
  disk->m_pChannel = this;
  m_disks.push_back(disk);
}

// One invalid disk makes the whole channel invalid with message 7302, while a channel without
// disks is valid. Success leaves the status untouched until AnalyzePerformance sets it.
bool AtaChannel::CheckValid() {
  for (AtaDisk* d : m_disks) {
    if (!d->IsValid()) {
      SetStatus(0, 7302);
      SetValid(false);
      return false;
    }
  }
  SetValid(true);
  return true;
}

void AtaChannel::WriteConfigText(TextLines& lines) {
  lines.push_back("<!=ACNT_Channel_Configuration=RUXMSG>*Channel Configuration<!/ACNT_Channel_Configuration>");
  lines.push_back(GetNodeName() + "<!=ACNT_Of=RUXMSG> of <!/ACNT_Of>" + m_pController->GetNodeName());
  lines.push_back(IntToText(static_cast<int32_t>(m_disks.size())) +
                  "<!=ACNT_Disks_Configured=RUXMSG> Disks configured.<!/ACNT_Disks_Configured>");
}

bool AtaChannel::InitializeDisplayMetrics() {
  ClearDisplayMetrics();
  AddDisplayMetric(&m_mBytes, 100);
  AddDisplayMetric(&m_transfers, 1);
  AddDisplayMetric(&m_queue, 10);
  return true;
}

void AtaChannel::SetAnalysisSamples(int count) {
  HardwareComponent::SetAnalysisSamples(count);
  // The count is read back from the base class, so the metrics follow the value it holds rather
  // than the raw argument.
  for (SnmpMetric* m : {&m_mBytes, &m_transfers, &m_queue}) m->SetAnalysisSamples(GetAnalysisSamples());
}

bool AtaChannel::SampleMetrics() {
  // The sum starts afresh on each call and takes whatever sample each disk holds; a spare or
  // unmapped disk brings only a reset one. A channel without disks still records and counts a
  // sample.
  ReadWriteSample sum;
  for (AtaDisk* d : m_disks) sum.AddReadWrite(d->GetSample());
  m_mBytes.AddSample(sum.GetMBytes());
  m_transfers.AddSample(sum.GetTransfers());
  m_queue.AddSample(sum.GetQueueLength());
  CountSample();
  return true;
}

bool AtaChannel::AnalyzePerformance() {
  // Validity and sample count are tested before the average is used. The limits are exclusive: an
  // average of 4.0 gives state 2, 4.1 gives state 3, and 2.0 still gives state 1.
  const double q = m_queue.GetAverage();
  if (!IsValid())
    SetStatus(0, 7302);
  else if (!HasEnoughSamples())
    SetStatus(0, 7300);
  else if (q > 4)
    SetStatusWithAction(3, 7330, 7330);
  else if (q > 2)
    SetStatus(2, 7320);
  else
    SetStatus(1, 7310);
  return true;
}

bool AtaChannel::WriteConfig(const std::string& deviceKey, const std::string& cfgTime, StatementList& statements) {
  statements.push_back("INSERT INTO Ide_Channel_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq, Cntlr_Id, Channel_Id) Values(" +
                       SqlText(deviceKey) + "," + AtaTimeValue(cfgTime) + "," + IntToText(GetNodeSeq()) + "," +
                       IntToText(m_iControllerIndex) + "," + IntToText(m_iChannel) + ")");
  return true;
}

bool AtaChannel::WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                              const std::string& sampleTime, StatementList& statements) {
  statements.push_back(
      "INSERT INTO IDE_Channel_Metrics(TAV_Device_Key, Sample_Time, Cntlr_Id, Channel_Id, Cfg_Time, Node_Seq, "
      "\t\t\tAnalyzed_Samples, Performance, Subtree_Status, Message, Action, Transfers_Per_Sec, MBytes_Per_Sec, "
      "Queue_Length) Values(" +
      AtaMetricsRowHeader(*this, deviceKey, sampleTime, {IntToText(m_iControllerIndex), IntToText(m_iChannel)},
                          cfgTime) +
      "," + FormatNumber(m_transfers.GetCurrent()) + "," + FormatNumber(m_mBytes.GetCurrent()) + "," +
      FormatNumber(m_queue.GetCurrent()) + ")");
  return true;
}
