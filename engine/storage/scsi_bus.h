// Base of every SCSI bus (port) of a disk controller: its bus number, the drive enclosure
// on it (from Supported_SCSI_Enclosures), its drives, the summed I/O and SCSI utilization
// of each sample with their analysis, and the mixed-protocol, reduced-speed and failed-drive
// configuration issues. Owned by its controller (or subsystem); its drives are owned
// elsewhere and only referred to. Used under the server's lock; LookupEnclosure opens its
// own database connection on the calling thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/framework/hardware_component.h"
#include "engine/framework/snmp_metric.h"
#include "engine/storage/scsi_protocol.h"

class DiskController;
class HardDrive;

class SCSIBUS : public HardwareComponent {
 public:
  static constexpr uint32_t kIssueMixedProtocols = 1;
  static constexpr uint32_t kIssueReducedSpeed = 2;
  static constexpr uint32_t kIssueFailedDrive = 4;
  static constexpr int kMsgNotEnoughSamples = 4300;
  static constexpr int kMsgNotEnoughSamplesInvalid = 4301;
  static constexpr int kMsgInvalid = 4302;
  static constexpr int kMsgNormal = 4310;
  static constexpr int kMsgHigh = 4320;
  static constexpr int kMsgVeryHigh = 4330;
  static constexpr int kActVeryHigh = 4330;

  SCSIBUS();
  explicit SCSIBUS(const std::string& typeName);
  ~SCSIBUS() override;

  // "Port n: " and the enclosure's model name.
  std::string GetNodeName() override;
  // The drives' lines below this bus; the bus's own line and keys come from its controller.
  bool WriteConfigTree(FILE* file) override;
  uint32_t GetConfigIssueFlags() override;
  void WriteConfigText(TextLines& lines) override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;
  void SetAnalysisSamples(int count) override;
  bool SampleMetrics() override;
  bool AnalyzePerformance() override;
  virtual void InitializeDisplayMetrics();
  virtual void BuildTree();

  void AddDrive(HardDrive* drive);
  int GetDriveCount() const { return static_cast<int>(m_drives.size()); }
  HardDrive* GetDrive(int index) const;
  bool HasBayNumbering() const { return m_iFirstBayNumber > 0; }
  int32_t GetBayOfScsiId(int32_t scsiId) const;
  ScsiProtocol GetProtocol() const { return m_protocol; }
  bool HasWorkingDrive() const;
  // Valid when every drive is (and so with no drives); every drive is asked. For the
  // buses whose validity follows their drives.
  bool CheckDrivesValid();
  // Takes name, bay numbering and protocol from the enclosure table when exactly one row
  // has the agent's model text; otherwise names the enclosure by the text's 13th character.
  void LookupEnclosure(const std::string& modelText);
  // For the drives a controller holds without any enclosure.
  void SetNonPluggable();
  // The port line (with a controller) and the bay or enclosure line of one drive.
  void DescribeDriveLocation(TextLines& lines, int32_t scsiId);

  int32_t GetControllerIndex() const { return m_iControllerIndex; }
  void SetControllerIndex(int32_t index) { m_iControllerIndex = index; }
  int32_t GetBusNumber() const { return m_iBusNumber; }
  void SetBusNumber(int32_t bus) { m_iBusNumber = bus; }
  // From the agent; 0 or less when not known.
  int32_t GetDriveBays() const { return m_iDriveBays; }
  void SetDriveBays(int32_t bays) { m_iDriveBays = bays; }
  int32_t GetFirstBayNumber() const { return m_iFirstBayNumber; }
  const std::string& GetEnclosureModelString() const { return m_sEnclosureModelString; }
  const std::string& GetEnclosureModelName() const { return m_sEnclosureModelName; }
  // The controller that adopted the bus; not owned, null until then.
  DiskController* GetController() const { return m_pController; }
  void SetController(DiskController* controller) { m_pController = controller; }
  bool IsPluggable() const { return m_bPluggable; }
  SnmpMetric& GetMBytesMetric() { return m_mbytes; }
  SnmpMetric& GetTransfersMetric() { return m_transfers; }
  SnmpMetric& GetUtilizationMetric() { return m_utilization; }

 protected:
  int32_t m_iControllerIndex = -1;
  int32_t m_iBusNumber = -1;
  int32_t m_iDriveBays = -1;
  int32_t m_iFirstBayNumber = 0;
  std::string m_sEnclosureModelString = "<!=STO_Unknown=RUXMSG>Unknown<!/STO_Unknown>";
  std::string m_sEnclosureModelName = "<!=PABT_Unknown_Model_Name=RUXMSG>Unknown<!/PABT_Unknown_Model_Name>";
  DiskController* m_pController = nullptr;
  ScsiProtocol m_protocol{ScsiProtocol::kUndetermined};
  std::vector<HardDrive*> m_drives;  // owned by the controller or subsystem
  SnmpMetric m_mbytes{"<!=STO_MBytes_Sec=RUXMSG>MBytes/Sec<!/STO_MBytes_Sec>"};
  SnmpMetric m_transfers{"<!=PABT_Transfers_Sec=RUXMSG>Transfers/Sec<!/PABT_Transfers_Sec>"};
  SnmpMetric m_utilization{"<!=PABT_SCSI_Utilization=RUXMSG>SCSI Utilization%<!/PABT_SCSI_Utilization>"};
  bool m_bPluggable = true;
};
