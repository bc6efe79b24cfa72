// A plain SCSI host adapter of a server (not an array controller): its model from
// Supported_SCSI_Controllers, the buses and disks that carry its controller index, the sum
// of its disks' I/O each sample, its analysis from the worst of its disks and buses, its
// pages and tree keys, and the status it reads again each sampling step to notice a changed
// configuration. Owned by the SCSI subsystem; used under the server's lock. SetModelId opens
// its own database connection on the calling thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/storage/disk_controller.h"

class ScsiBus;
class ScsiDisk;
class SnmpSession;

class ScsiCntlr : public DiskController {
 public:
  static constexpr int kMsgNotEnoughSamples = 4200;
  static constexpr int kMsgNotEnoughSamplesInvalid = 4201;
  static constexpr int kMsgInvalid = 4202;
  static constexpr int kMsgNormal = 4211;
  static constexpr int kMsgHigh = 4220;
  static constexpr int kMsgVeryHigh = 4230;
  static constexpr int kActVeryHigh = 4131;

  ScsiCntlr();
  ~ScsiCntlr() override;

  // The short model name: "Integrated " before it in slot 0, " in Slot n" after it elsewhere.
  std::string GetNodeName() override;
  // The buses ("-SB-" keys), each with its drives. False without a file.
  bool WriteConfigTree(FILE* file) override;
  uint32_t GetConfigIssueFlags() override;
  void WriteConfigText(TextLines& lines) override;
  bool WriteStaticAnalysis(TextLines& lines) override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  // Stores the id and takes names, PCI and SCSI codes and the port count from the model
  // table; without exactly one row the names are the unidentified ones and both codes
  // undetermined.
  void SetModelId(int32_t modelId) override;
  bool SampleBuses() override;

  void InitializeDisplayMetrics();
  // True when the controller's status or a disk's status changed since discovery, or a
  // value cannot be read.
  bool InValidateConfig(SnmpSession& session);
  void BuildTree();

  // Adoption of the subsystem's elements. An element already adopted (by a controller of
  // the same index met earlier) is left alone: every element has one owner. Adopting takes
  // ownership; what no controller adopts stays the caller's.
  void AttachBuses(const std::vector<ScsiBus*>& buses);
  // A non-pluggable bus for every bus number of this controller's disks that no bus of the
  // list has; each new bus is owned here and appended to `buses` too.
  void CreateMissingBuses(std::vector<ScsiBus*>& buses, const std::vector<ScsiDisk*>& disks);
  void AttachDisks(const std::vector<ScsiDisk*>& disks);
  // Takes ownership; the disk joins the first bus of its bus number.
  void AddDisk(ScsiDisk* disk);

  int GetDiskCount() const { return static_cast<int>(m_disks.size()); }
  ScsiDisk* GetDisk(int index) const { return m_disks[index]; }
  bool IsHostWindows() const { return m_bHostWindows; }
  void SetHostWindows(bool windows) { m_bHostWindows = windows; }

 private:
  bool m_bHostWindows = false;
  std::vector<ScsiDisk*> m_disks;  // the drive list, typed; owned through it
};
