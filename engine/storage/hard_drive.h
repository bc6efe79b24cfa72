// Base of every physical drive on a SCSI bus of a controller (plain SCSI disks, array
// physical drives, network-storage drives): identity on the bus, status, size and speed,
// the model data of the reference tables, the supported and the current SCSI protocol, and
// the drive's I/O sample. Owned by its controller (or subsystem or enclosure); the bus only
// refers to it. Used under the server's lock; LookupModel opens its own database
// connection on the calling thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/framework/hardware_component.h"
#include "engine/framework/shared_text.h"
#include "engine/storage/read_write_sample.h"
#include "engine/storage/scsi_protocol.h"

class SCSIBUS;

class HardDrive : public HardwareComponent {
 public:
  static constexpr int32_t kStatusOk = 2;
  static constexpr int32_t kStatusFailed = 3;
  static constexpr int32_t kStatusPredictiveFailure = 4;
  static constexpr uint32_t kIssueReducedSpeed = 1;
  static constexpr uint32_t kIssueFailed = 2;
  static constexpr const char* kUnknownText = "<!=PDT_UNKNOWN=RUXMSG>Unknown<!/PDT_UNKNOWN>";

  HardDrive();
  explicit HardDrive(const std::string& typeName);
  ~HardDrive() override;

  // "Bus b, ID i: " and the short model name.
  std::string GetNodeName() override;
  // A failed drive, or one whose status is not known, is never valid.
  void SetValid(bool valid) override;
  uint32_t GetConfigIssueFlags() override;
  bool WriteConfigIssues(TextLines& lines, uint32_t flags) override;

  // Looks the model text the agent reports up by its last word in the drive tables: one
  // row gives its data; several rows (one model under several part numbers) give a
  // description of what they agree on; otherwise names are made from the size.
  virtual void LookupModel(const std::string& modelText);
  virtual void SetCurrentProtocol(int32_t transferRate, int32_t busWidth);
  virtual std::string GetModelNumber();
  virtual std::string GetModelName();
  virtual std::string GetShortModelName();
  virtual std::string GetPartNumber();
  virtual bool IsProtocolKnown();
  virtual bool IsReducedSpeed();
  virtual ScsiProtocol GetSupportedProtocol();
  virtual ScsiProtocol GetCurrentProtocol();
  virtual bool IsFailed();
  virtual double GetUtilizationPercentOf(double mbytesPerSecond);
  virtual double GetUtilizationPercent();
  virtual bool IsSameBusAndId(HardDrive* other);
  virtual int32_t GetTransferRate();
  virtual int32_t GetBusWidth();
  // Appends the sentence on the speed the drive runs at; false when none applies (a failed
  // drive, or a reduced speed, which is a configuration issue instead).
  virtual bool DescribeProtocol(TextLines& lines);

  int32_t GetMBytes() const { return m_iMBytes; }
  void SetMBytes(int32_t mbytes) { m_iMBytes = mbytes; }
  int32_t GetMiBSize() const { return m_iMiBSize; }
  void SetMiBSize(int32_t mib) { m_iMiBSize = mib; }
  int32_t GetRPM() const { return m_iRPM; }
  void SetRPM(int32_t rpm) { m_iRPM = rpm; }
  int32_t GetControllerIndex() const { return m_iControllerIndex; }
  void SetControllerIndex(int32_t index) { m_iControllerIndex = index; }
  int32_t GetDriveIndex() const { return m_iDriveIndex; }
  void SetDriveIndex(int32_t index) { m_iDriveIndex = index; }
  int32_t GetScsiId() const { return m_iScsiId; }
  void SetScsiId(int32_t id) { m_iScsiId = id; }
  int32_t GetBusNumber() const { return m_iBusNumber; }
  void SetBusNumber(int32_t bus) { m_iBusNumber = bus; }
  // The agent's drive status: 2 OK, 3 failed, 4 predictive failure; -1 not known.
  int32_t GetDriveStatus() const { return m_iStatus; }
  void SetDriveStatus(int32_t status) { m_iStatus = status; }
  void SetTransferRate(int32_t rate) { m_iTransferRate = rate; }
  void SetBusWidth(int32_t width) { m_iBusWidth = width; }
  void SetSupportedProtocol(const ScsiProtocol& protocol) { m_supportedProtocol = protocol; }
  // The bus the drive sits on; not owned, null while the drive belongs to no bus.
  SCSIBUS* GetBus() const { return m_pBus; }
  void SetBus(SCSIBUS* bus) { m_pBus = bus; }
  ReadWriteSample& GetSample() { return m_sample; }
  const std::string& GetStatusOid() const { return m_sStatusOid; }
  void SetStatusOid(const std::string& oid) { m_sStatusOid = oid; }

 protected:
  // Names made from the size alone, when the tables know no usable row.
  void SetFallbackNames();

  int32_t m_iMBytes = 0;    // MBytes of 1000000 bytes
  int32_t m_iMiBSize = 0;   // MBytes of 1048576 bytes
  int32_t m_iRPM = 0;
  std::string m_sPartNumber;
  std::string m_sModelNumber = kUnknownText;
  std::string m_sModelName;
  std::string m_sShortModelName;
  int32_t m_iControllerIndex = -1;
  int32_t m_iDriveIndex = -1;
  int32_t m_iScsiId = -1;
  int32_t m_iBusNumber = -1;
  int32_t m_iStatus = -1;
  int32_t m_iTransferRate = -1;
  int32_t m_iBusWidth = -1;
  SCSIBUS* m_pBus = nullptr;
  ScsiProtocol m_supportedProtocol{ScsiProtocol::kUndetermined};
  ScsiProtocol m_currentProtocol{ScsiProtocol::kUndetermined};
  ReadWriteSample m_sample;
  SharedText m_sStatusOid;
};
