-- Operating-system disks that no storage component claims, and the file systems.
CREATE TABLE OS_Physical_Disk_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  OS_Physical_Disk int NULL
)
GO
CREATE INDEX IX_OS_Physical_Disk_Cfg ON OS_Physical_Disk_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE OS_Physical_Disk_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  OS_Physical_Disk int NULL,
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
CREATE INDEX IX_OS_Physical_Disk_Metrics ON OS_Physical_Disk_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE File_System_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  File_System int NULL,
  Total_MBytes int NULL,
  Used_MBytes int NULL,
  Total_Alloc_Units int NULL,
  Used_Alloc_Units int NULL,
  Description nvarchar(255) NULL
)
GO
CREATE INDEX IX_File_System_Cfg ON File_System_Cfg (TAV_Device_Key, Cfg_Time)
GO
