-- Models of the server's own array controllers, loaded by the installer (rows in
-- schema/reference/). Supported_PCI holds a PCI speed code, Supported_SCSI a SCSI protocol
-- code, Cache_Throughput bytes per second; Optimized_Read_Cache_Support above 0 means the
-- model has it.
CREATE TABLE SupportedTesselArrayControllers (
  Model_Id int NOT NULL,
  Model_Name nvarchar(255) NULL,
  Short_Model_Name nvarchar(64) NULL,
  Supported_PCI int NULL,
  Supported_SCSI int NULL,
  Cache_Throughput int NULL,
  Optimized_Read_Cache_Support int NULL
)
GO
CREATE INDEX IX_SupportedTesselArrayControllers ON SupportedTesselArrayControllers (Model_Id)
GO
