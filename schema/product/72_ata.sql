-- The IDE controllers and channels, ATA disks and ATA logical drives of the servers.
CREATE TABLE IDE_Controller_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Cntlr_Id int NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_IDE_Controller_Cfg ON IDE_Controller_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE IDE_Controller_Metrics (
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
CREATE INDEX IX_IDE_Controller_Metrics ON IDE_Controller_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE Ide_Channel_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Cntlr_Id int NULL,
  Channel_Id int NULL
)
GO
CREATE INDEX IX_Ide_Channel_Cfg ON Ide_Channel_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE IDE_Channel_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Cntlr_Id int NULL,
  Channel_Id int NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Analyzed_Samples int NULL,
  Performance int NULL,
  Subtree_Status int NULL,
  Message int NULL,
  Action int NULL,
  Transfers_Per_Sec float NULL,
  MBytes_Per_Sec float NULL,
  Queue_Length float NULL
)
GO
CREATE INDEX IX_IDE_Channel_Metrics ON IDE_Channel_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE ATA_Disk_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Cntlr_Id int NULL,
  Drive_Id int NULL,
  Channel_Id int NULL,
  Disk_Id int NULL,
  Drive_MBytes int NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_ATA_Disk_Cfg ON ATA_Disk_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE ATA_Disk_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Cntlr_Id int NULL,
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
CREATE INDEX IX_ATA_Disk_Metrics ON ATA_Disk_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE ATA_Array_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Cntlr_Id int NULL,
  Drive_Array int NULL
)
GO
CREATE INDEX IX_ATA_Array_Cfg ON ATA_Array_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE ATA_Array_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Cntlr_Id int NULL,
  Drive_Array int NULL,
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
CREATE INDEX IX_ATA_Array_Metrics ON ATA_Array_Metrics (TAV_Device_Key, Sample_Time)
GO
