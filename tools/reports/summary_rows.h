// The rows the summary report's loaders read from one configuration period of a server, one
// record per kind of configuration row, kept by value in lists in the order the statements
// return them. The constructor takes the first field; other numbers start at 0 and texts at
// "undefined". A child's first field (and an ATA disk's second) is its parent's key, taken
// from the parent loop. Texts are held as stored (markup stripped, bus names localised where
// the loaders say), not escaped: the writers escape them for the page. Values; one thread.
#pragma once

#include <cstdint>
#include <string>

struct SummaryProcessorRow {
  explicit SummaryProcessorRow(int32_t processorId) : Processor_Id(processorId) {}
  int32_t Processor_Id;
  std::string Description = "undefined";
};

struct SummaryMemoryRow {
  explicit SummaryMemoryRow(double megabytes) : Phy_Memory_MBytes(megabytes) {}
  double Phy_Memory_MBytes;
};

struct SummaryNicRow {
  explicit SummaryNicRow(int32_t nicId) : NIC_Id(nicId) {}
  int32_t NIC_Id;
  int32_t PCI_Slot = 0;
  std::string Model_Name = "undefined";
};

struct SummaryNicPortRow {
  explicit SummaryNicPortRow(int32_t nicId) : NIC_Id(nicId) {}
  int32_t NIC_Id;
  int32_t Port_Id = 0;
  std::string Model_Name = "undefined";
};

struct SummaryArrayControllerRow {
  explicit SummaryArrayControllerRow(int32_t cntlrId) : Cntlr_Id(cntlrId) {}
  int32_t Cntlr_Id;
  int32_t PCI_Slot = 0;
  std::string Model_Name = "undefined";
};

struct SummaryDriveArrayRow {
  explicit SummaryDriveArrayRow(int32_t cntlrId) : Cntlr_Id(cntlrId) {}
  int32_t Cntlr_Id;
  std::string Drive_Array = "undefined";
};

struct SummaryArrayScsiBusRow {
  explicit SummaryArrayScsiBusRow(int32_t cntlrId) : Cntlr_Id(cntlrId) {}
  int32_t Cntlr_Id;
  int32_t SCSI_Bus = 0;
  std::string Model_Name = "undefined";
};

struct SummaryArrayPhysicalDriveRow {
  explicit SummaryArrayPhysicalDriveRow(int32_t cntlrId) : Cntlr_Id(cntlrId) {}
  int32_t Cntlr_Id;
  int32_t SCSI_Id = 0;
  int32_t SCSI_Bus = 0;
  double Drive_MBytes = 0.0;
  std::string Model_Name = "undefined";
  std::string Drive_Array = "undefined";
};

struct SummaryArrayLogicalDriveRow {
  explicit SummaryArrayLogicalDriveRow(int32_t cntlrId) : Cntlr_Id(cntlrId) {}
  int32_t Cntlr_Id;
  std::string Drive_Array = "undefined";
  int32_t Logical_Drive_Id = 0;
  int32_t OS_Physical_Disk = 0;
  int32_t Disk_Qty = 0;
};

struct SummaryScsiAdapterRow {
  explicit SummaryScsiAdapterRow(int32_t cntlrId) : Cntlr_Id(cntlrId) {}
  int32_t Cntlr_Id;
  int32_t PCI_Slot = 0;
  std::string Model_Name = "undefined";
};

struct SummaryScsiBusRow {
  explicit SummaryScsiBusRow(int32_t cntlrId) : Cntlr_Id(cntlrId) {}
  int32_t Cntlr_Id;
  int32_t SCSI_Bus = 0;
  std::string Model_Name = "undefined";
};

struct SummaryScsiDriveRow {
  explicit SummaryScsiDriveRow(int32_t cntlrId) : Cntlr_Id(cntlrId) {}
  int32_t Cntlr_Id;
  int32_t SCSI_Bus = 0;
  int32_t Drive_Id = 0;
  double Drive_MBytes = 0.0;
  std::string Model_Name = "undefined";
};

struct SummaryIdeControllerRow {
  explicit SummaryIdeControllerRow(int32_t cntlrId) : Cntlr_Id(cntlrId) {}
  int32_t Cntlr_Id;
  std::string Model_Name = "undefined";
};

struct SummaryIdeChannelRow {
  explicit SummaryIdeChannelRow(int32_t cntlrId) : Cntlr_Id(cntlrId) {}
  int32_t Cntlr_Id;
  int32_t Channel_Id = 0;
  std::string Node_Name = "undefined";
};

struct SummaryAtaDiskRow {
  explicit SummaryAtaDiskRow(int32_t cntlrId) : Cntlr_Id(cntlrId) {}
  int32_t Cntlr_Id;
  int32_t Channel_Id = 0;
  int32_t Drive_Id = 0;
  int32_t Disk_Id = 0;
  double Drive_MBytes = 0.0;
  std::string Node_Name = "undefined";
};

struct SummaryAtaArrayRow {
  explicit SummaryAtaArrayRow(int32_t cntlrId) : Cntlr_Id(cntlrId) {}
  int32_t Cntlr_Id;
  int32_t Drive_Array = 0;
  std::string Node_Name = "undefined";
};

struct SummaryFcHbaRow {
  explicit SummaryFcHbaRow(int32_t cntlrId) : Cntlr_Id(cntlrId) {}
  int32_t Cntlr_Id;
  int32_t PCI_Slot = 0;
  std::string Model_Name = "undefined";
};

struct SummaryFcEnclosureRow {
  explicit SummaryFcEnclosureRow(int32_t storageId) : Storage_Id(storageId) {}
  int32_t Storage_Id;
  std::string Name = "undefined";
};

struct SummaryFcLogicalDriveRow {
  explicit SummaryFcLogicalDriveRow(int32_t storageId) : Storage_Id(storageId) {}
  int32_t Storage_Id;
  int32_t Logical_Drive_Id = 0;
  int32_t OS_Physical_Disk = 0;
  std::string Drive_Label = "undefined";
};

struct SummaryHostBusRow {
  explicit SummaryHostBusRow(int32_t busNumber) : Bus_Number(busNumber) {}
  int32_t Bus_Number;
  std::string Bus_Name = "undefined";
};

struct SummaryPciDeviceRow {
  explicit SummaryPciDeviceRow(int32_t busNumber) : Bus_Number(busNumber) {}
  int32_t Bus_Number;
  int32_t PCI_Slot_Number = 0;
  std::string Device_Name = "undefined";
};
