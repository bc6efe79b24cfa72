-- Controllers, physical drives and SCSI buses of the network-storage enclosures, written by
-- each enclosure after its analyses; and the reference table of enclosure controllers
-- (rows in schema/reference/). Supported_Gbit is the link speed of a controller's port.
CREATE TABLE Supported_FCA_Controllers (
  Model_Id int NOT NULL,
  Model_Name nvarchar(255) NULL,
  Short_Model_Name nvarchar(64) NULL,
  Supported_Gbit int NULL
)
GO
CREATE INDEX IX_Supported_FCA_Controllers ON Supported_FCA_Controllers (Model_Id)
GO
CREATE TABLE NS_Controller_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Cntlr_Slot int NULL,
  Model_Id int NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_NS_Controller_Cfg ON NS_Controller_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE NS_Controller_Metrics (
  TAV_Device_Key int NOT NULL,
  Controller_Slot int NULL,
  Sample_Time datetime NOT NULL,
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
  Queue_Length float NULL,
  Port_Utilization float NULL
)
GO
CREATE INDEX IX_NS_Controller_Metrics ON NS_Controller_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE NS_Phy_Drive_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Drive_Id int NULL,
  Drive_Array nvarchar(1) NULL,
  SCSI_Bus int NULL,
  SCSI_Id int NULL,
  Configured int NULL,
  Model_Id nvarchar(64) NULL,
  Drive_MBytes int NULL,
  RPM int NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_NS_Phy_Drive_Cfg ON NS_Phy_Drive_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE NS_Phy_Drive_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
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
CREATE INDEX IX_NS_Phy_Drive_Metrics ON NS_Phy_Drive_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE NS_SCSI_Bus_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  SCSI_Bus int NULL,
  Model_Id nvarchar(64) NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_NS_SCSI_Bus_Cfg ON NS_SCSI_Bus_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE NS_SCSI_Bus_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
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
CREATE INDEX IX_NS_SCSI_Bus_Metrics ON NS_SCSI_Bus_Metrics (TAV_Device_Key, Sample_Time)
GO
-- External storage arrays that servers reach over fibre channel (rows in schema/reference/);
-- models 3, 4, 7, 8 and 9 are network-storage enclosures shared by several servers.
CREATE TABLE Supported_External_Storage (
  Model_Id int NOT NULL,
  Model_Name nvarchar(255) NULL,
  Short_Model_Name nvarchar(64) NULL
)
GO
CREATE INDEX IX_Supported_External_Storage ON Supported_External_Storage (Model_Id)
GO
