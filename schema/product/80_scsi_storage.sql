-- Plain SCSI host adapters: the model table (rows in schema/reference/), and the
-- configuration and metrics rows of adapters, buses and disks. Supported_PCI holds a PCI
-- speed code, Supported_SCSI a SCSI protocol code.
CREATE TABLE Supported_SCSI_Controllers (
  Model_Id int NOT NULL,
  Model_Name nvarchar(255) NULL,
  Short_Model_Name nvarchar(64) NULL,
  Supported_PCI int NULL,
  Supported_SCSI int NULL,
  Port_Qty int NULL
)
GO
CREATE INDEX IX_Supported_SCSI_Controllers ON Supported_SCSI_Controllers (Model_Id)
GO
CREATE TABLE SCSI_Adapter_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Cntlr_Id int NULL,
  PCI_Slot int NULL,
  Model_Id int NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_SCSI_Adapter_Cfg ON SCSI_Adapter_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE SCSI_Bus_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Cntlr_Id int NULL,
  SCSI_Bus int NULL,
  Model_Id nvarchar(64) NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_SCSI_Bus_Cfg ON SCSI_Bus_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE SCSI_Drive_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Cntlr_Id int NULL,
  SCSI_Bus int NULL,
  SCSI_Id int NULL,
  Drive_Id int NULL,
  Model_Id nvarchar(64) NULL,
  Drive_MBytes int NULL,
  RPM int NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_SCSI_Drive_Cfg ON SCSI_Drive_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE SCSI_Adapter_Metrics (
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
  MilliSec_Per_Transfer float NULL,
  Queue_Length float NULL
)
GO
CREATE INDEX IX_SCSI_Adapter_Metrics ON SCSI_Adapter_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE SCSI_Bus_Metrics (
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
CREATE INDEX IX_SCSI_Bus_Metrics ON SCSI_Bus_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE SCSI_Drive_Metrics (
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
CREATE INDEX IX_SCSI_Drive_Metrics ON SCSI_Drive_Metrics (TAV_Device_Key, Sample_Time)
GO
