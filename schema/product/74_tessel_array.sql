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
-- Configuration and metrics rows of the array-controller family. Drive_Array holds an array
-- letter ('-' for none); the Model_Id of buses and drives is the agent's model text.
CREATE TABLE Tessel_Array_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Cntlr_Id int NULL,
  PCI_Slot int NULL,
  Model_Id int NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_Tessel_Array_Cfg ON Tessel_Array_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE TS_Drive_Array_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Cntlr_Id int NULL,
  Drive_Array nchar(1) NULL
)
GO
CREATE INDEX IX_TS_Drive_Array_Cfg ON TS_Drive_Array_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE TS_Logical_Drive_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Cntlr_Id int NULL,
  Logical_Drive_Id int NULL,
  OS_Physical_Disk int NULL,
  Drive_Array nchar(1) NULL,
  Disk_Qty int NULL,
  RAID_Level int NULL,
  Stripe_KB int NULL,
  MBytes int NULL
)
GO
CREATE INDEX IX_TS_Logical_Drive_Cfg ON TS_Logical_Drive_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE TS_SCSI_Bus_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Cntlr_Id int NULL,
  SCSI_Bus int NULL,
  Model_Id nvarchar(64) NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_TS_SCSI_Bus_Cfg ON TS_SCSI_Bus_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE TS_Drive_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Cntlr_Id int NULL,
  Drive_Id int NULL,
  Drive_Array nchar(1) NULL,
  SCSI_Bus int NULL,
  SCSI_Id int NULL,
  Configured int NULL,
  Model_Id nvarchar(64) NULL,
  Drive_MBytes int NULL,
  RPM int NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_TS_Drive_Cfg ON TS_Drive_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE Tessel_Array_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Cntlr_Id int NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Analyzed_Samples int NULL,
  Performance int NULL,
  Subtree_Status int NULL,
  Message int NULL,
  Action int NULL,
  Transfers_Per_Sec float NULL,
  MBytes_Per_Sec float NULL,
  Millisec_Per_Transfer float NULL,
  Queue_Length float NULL
)
GO
CREATE INDEX IX_Tessel_Array_Metrics ON Tessel_Array_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE TS_Drive_Array_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Cntlr_Id int NULL,
  Drive_Array nchar(1) NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Analyzed_Samples int NULL,
  Performance int NULL,
  Subtree_Status int NULL,
  Message int NULL,
  Action int NULL,
  Disk_Reads_Per_Sec float NULL,
  Disk_Read_MBytes_Per_Sec float NULL,
  Disk_Millisec_Per_Read float NULL,
  Disk_Writes_Per_Sec float NULL,
  Disk_Write_MBytes_Per_Sec float NULL,
  Disk_Millisec_Per_Write float NULL,
  Disk_Queue_Length float NULL
)
GO
CREATE INDEX IX_TS_Drive_Array_Metrics ON TS_Drive_Array_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE TS_Logical_Drive_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Cntlr_Id int NULL,
  Logical_Drive_Id int NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Analyzed_Samples int NULL,
  Performance int NULL,
  Subtree_Status int NULL,
  Message int NULL,
  Action int NULL,
  Reads_Per_Sec float NULL,
  Writes_Per_Sec float NULL,
  Read_MBytes_Per_Sec float NULL,
  Write_MBytes_Per_Sec float NULL,
  Millisec_Per_Read float NULL,
  Millisec_Per_Write float NULL,
  Queue_Length float NULL
)
GO
CREATE INDEX IX_TS_Logical_Drive_Metrics ON TS_Logical_Drive_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE TS_SCSI_Bus_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Cntlr_Id int NULL,
  SCSI_Bus int NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Analyzed_Samples int NULL,
  Performance int NULL,
  Subtree_Status int NULL,
  Message int NULL,
  Action int NULL,
  Transfers_Per_Sec float NULL,
  MBytes_Per_Sec float NULL,
  SCSI_Bus_Pct float NULL
)
GO
CREATE INDEX IX_TS_SCSI_Bus_Metrics ON TS_SCSI_Bus_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE TS_Drive_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Cntlr_Id int NULL,
  SCSI_Bus int NULL,
  Drive_Id int NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Analyzed_Samples int NULL,
  Performance int NULL,
  Subtree_Status int NULL,
  Message int NULL,
  Action int NULL,
  Reads_Per_Sec float NULL,
  Writes_Per_Sec float NULL,
  Read_MBytes_Per_Sec float NULL,
  Write_MBytes_Per_Sec float NULL,
  Millisec_Per_Read float NULL,
  Millisec_Per_Write float NULL,
  Queue_Length float NULL
)
GO
CREATE INDEX IX_TS_Drive_Metrics ON TS_Drive_Metrics (TAV_Device_Key, Sample_Time)
GO
