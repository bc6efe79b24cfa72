// Base of every storage controller with parallel-SCSI style buses and physical drives
// (array controllers, plain SCSI controllers, network-storage controllers): port count,
// supported SCSI protocol, the agent's controller index, the controller's I/O sample and
// metrics, and the buses and drives it owns. Never created on its own: derived classes pass
// their type name. Owned by its storage subsystem; used under the server's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/controller.h"
#include "engine/framework/snmp_metric.h"
#include "engine/storage/hard_drive.h"
#include "engine/storage/read_write_sample.h"
#include "engine/storage/scsi_bus.h"
#include "engine/storage/scsi_protocol.h"

class DiskController : public Controller {
 public:
  explicit DiskController(const std::string& typeName);
  ~DiskController() override;

  // Clears issues and sample count, deletes every bus and drive and empties the child list.
  void Reset() override;
  // The controller's window, its metrics' and then every bus's.
  void SetAnalysisSamples(int count) override;
  virtual bool SampleBuses();

  int GetBusCount() const { return static_cast<int>(m_buses.size()); }
  int GetDriveCount() const { return static_cast<int>(m_drives.size()); }
  SCSIBUS* GetBus(int index) const;
  HardDrive* GetDrive(int index) const;
  // Add all buses before the drives: a drive joins the first bus of its bus number and
  // belongs to no bus when none has it.
  void AddBus(std::unique_ptr<SCSIBUS> bus);
  void AddDrive(std::unique_ptr<HardDrive> drive);
  // The first drive with the agent's drive index; null when none has it.
  HardDrive* FindDrive(int32_t driveIndex) const;
  // Every bus (or drive) is analysed; true when at least one answered true.
  bool AnalyzeBuses();
  bool AnalyzeDrives();

  int32_t GetPortCount() const { return m_iPortCount; }
  void SetPortCount(int32_t ports) { m_iPortCount = ports; }
  ScsiProtocol& GetSupportedProtocol() { return m_supportedProtocol; }
  int32_t GetControllerIndex() const { return m_iControllerIndex; }
  void SetControllerIndex(int32_t index) { m_iControllerIndex = index; }
  ReadWriteSample& GetControllerSample() { return m_controllerSample; }
  SnmpMetric& GetTransfersMetric() { return m_transfers; }
  SnmpMetric& GetMillisecPerTransferMetric() { return m_millisecPerTransfer; }
  SnmpMetric& GetQueueLengthMetric() { return m_queueLength; }

 protected:
  int32_t m_iPortCount = -1;
  ScsiProtocol m_supportedProtocol;
  int32_t m_iControllerIndex = -1;
  ReadWriteSample m_controllerSample;
  SnmpMetric m_transfers{"<!=STO_Transfers_Sec=RUXMSG>Transfers/Sec<!/STO_Transfers_Sec>"};
  SnmpMetric m_millisecPerTransfer{"<!=STO_Transfer_Millisec=RUXMSG>Millisec/Transfer<!/STO_Transfer_Millisec>"};
  SnmpMetric m_queueLength{"<!=RUXDCT_Queue_Length=RUXMSG>Queue Length<!/RUXDCT_Queue_Length>"};
  std::vector<std::unique_ptr<SCSIBUS>> m_buses;
  std::vector<std::unique_ptr<HardDrive>> m_drives;
};
