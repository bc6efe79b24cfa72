// The operating-system physical disks of one server, read from the agent's disk table: the
// one source of disk I/O for every disk-like storage component, which claims its disk by
// name after the configuration load. Disks nobody claims get an UntracedOsDisk node. Also
// keeps the total of all disks' samples. A member of the server's storage node; used under
// the server's lock (also by page requests that hold it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/framework/subsystem.h"
#include "engine/storage/os_physical_disk.h"
#include "engine/storage/transfer_sample.h"
#include "engine/storage/untraced_os_disk.h"

class GenericObject;

class OsPhysicalDiskSystem : public Subsystem {
 public:
  OsPhysicalDiskSystem();
  ~OsPhysicalDiskSystem() override;

  void Reset() override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool WriteConfig(const std::string& deviceKey, const std::string& cfgTime,
                   StatementList& statements) override;
  bool WriteMetrics(const std::string& deviceKey, const std::string& cfgTime,
                    const std::string& sampleTime, StatementList& statements) override;
  // Replaces the disk list from the agent's table; false when a read of the walk failed
  // (the disks read before stay, the reload flag stays set) or when nothing needs loading.
  bool LoadConfig(SnmpSession& session, AgentVersionInfo* agentInfo) override;
  // Disks never invalidate a loaded configuration.
  bool InValidateConfig(SnmpSession& session) override;
  bool InitializeMetrics() override;
  // True when every disk was read. A disk read only in part ends the collection there with
  // CollectedPartially() set; the disks behind it are not read.
  bool CollectMetrics(SnmpSession& session) override;
  // The header and one line per disk of the storage node's configuration text.
  virtual void WriteDiskList(TextLines& lines);

  int GetDiskCount() const { return static_cast<int>(m_disks.size()); }
  OsPhysicalDisk* GetDisk(int index) const;
  int GetTracedDiskCount() const;
  bool AreAllDisksTraced() const { return GetTracedDiskCount() == GetDiskCount(); }
  // Once per load, after every claimant has run: a node for each disk still untraced.
  void CreateUntracedDisks();
  void AddUntracedDisksToTree(GenericObject* node);
  int GetUntracedDiskCount() const { return static_cast<int>(m_untraced.size()); }
  UntracedOsDisk* GetUntracedDisk(int index) const;
  void SaveCounterBaselines();
  void ComputeDiskSamples();
  const TransferSample& GetTotalSample() const { return m_total; }

 private:
  std::vector<std::unique_ptr<OsPhysicalDisk>> m_disks;  // in walk order
  std::vector<std::unique_ptr<UntracedOsDisk>> m_untraced;
  TransferSample m_total;
};
