// One IDE controller of a server: its ATA disks, the logical drives it builds from them and
// the channels it creates for the disks; adds up their I/O, analyses its queue state from
// its disks and channels, and writes its texts and rows. Owned by the AtaSubsystem (which
// also owns the disks and logical drives); owns its channels. Used under the server's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/controller.h"
#include "engine/framework/snmp_metric.h"
#include "engine/storage/ata_channel.h"
#include "engine/storage/read_write_sample.h"

class AtaDisk;
class AtaLogicalDrive;
class SnmpSession;

class IDECntlr : public Controller {
 public:
  IDECntlr();
  ~IDECntlr() override;

  std::string GetNodeName() override;
  bool WriteConfigTree(FILE* file) override;
  void SetValid(bool valid) override;
  bool CheckValid() override;
  uint32_t GetConfigIssueFlags() override;
  void WriteConfigText(TextLines& lines) override;
  bool WriteStaticAnalysis(TextLines& lines) override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                   StatementList& statements) override;
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                    const std::string& sampleTime, StatementList& statements) override;

  bool InitializeDisplayMetrics();
  bool InValidateConfig(SnmpSession&) { return false; }
  // Attaches the disks and logical drives that carry this controller's index.
  void LinkChildren(std::vector<AtaDisk*> disks, std::vector<AtaLogicalDrive*> logicalDrives);
  void AttachDisk(AtaDisk* disk);
  void AttachLogicalDrive(AtaLogicalDrive* logicalDrive);
  void BuildTree();

  int32_t GetControllerIndex() const { return m_iControllerIndex; }
  void SetControllerIndex(int32_t index) { m_iControllerIndex = index; }
  bool AreChannelsShown() const { return m_bChannelsShown; }
  bool HasDisksAndLogicalDrives() const { return m_bDisksAndLogicalDrives; }
  int GetChannelCount() const { return static_cast<int>(m_channels.size()); }
  AtaChannel* GetChannel(int i) const { return m_channels[i].get(); }
  const std::vector<AtaDisk*>& GetDisks() const { return m_disks; }
  const std::vector<AtaLogicalDrive*>& GetLogicalDrives() const { return m_logicalDrives; }
  const ReadWriteSample& GetSample() const { return m_sample; }
  SnmpMetric& GetQueueMetric() { return m_queue; }

 private:
  bool m_bDisksAndLogicalDrives = false;
  bool m_bChannelsShown = false;
  int32_t m_iControllerIndex = 0;
  std::vector<AtaDisk*> m_disks;                 // not owned
  std::vector<AtaLogicalDrive*> m_logicalDrives;  // not owned
  std::vector<std::unique_ptr<AtaChannel>> m_channels;
  ReadWriteSample m_sample;
  SnmpMetric m_transfers;
  SnmpMetric m_millisec;
  SnmpMetric m_queue;
  int m_iWorstLogicalDrive = 0;
  int m_iWorstDisk = 0;
  int m_iWorstChannel = 0;
};
