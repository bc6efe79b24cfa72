// One IDE channel of an IDE controller: the disks that share its cable, their summed I/O
// and its queue analysis. Created and owned by its IDECntlr; used under the server's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/hardware_component.h"
#include "engine/framework/snmp_metric.h"

class AtaDisk;
class IDECntlr;

class AtaChannel : public HardwareComponent {
 public:
  static constexpr int kSecondary = 3;

  AtaChannel(int32_t controllerIndex, int32_t channelNumber, IDECntlr* controller);
  ~AtaChannel() override;

  std::string GetNodeName() override;
  void SetValid(bool valid) override;
  bool CheckValid() override;
  void WriteConfigText(TextLines& lines) override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                   StatementList& statements) override;
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                    const std::string& sampleTime, StatementList& statements) override;

  bool InitializeDisplayMetrics();
  bool BuildTree() { return false; }
  void AttachDisk(AtaDisk* disk);

  int32_t GetChannelNumber() const { return m_iChannel; }
  const std::vector<AtaDisk*>& GetDisks() const { return m_disks; }
  SnmpMetric& GetQueueMetric() { return m_queue; }

 private:
  int32_t m_iControllerIndex;
  int32_t m_iChannel;
  IDECntlr* m_pController;      // not owned
  std::vector<AtaDisk*> m_disks;  // not owned
  SnmpMetric m_mBytes;
  SnmpMetric m_transfers;
  SnmpMetric m_queue;
};
