-- Drive arrays, logical drives and server shares of the network-storage enclosures, written
-- by each enclosure after its analyses: an array's row, then each of its logical drives',
-- each followed by its shares'. A share is one server's use of one logical drive.
CREATE TABLE NS_Array_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Drive_Array nvarchar(1) NULL
)
GO
CREATE INDEX IX_NS_Array_Cfg ON NS_Array_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE NS_Array_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Drive_Array nvarchar(1) NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Analyzed_Samples int NULL,
  Performance int NULL,
  Subtree_Status int NULL,
  Message int NULL,
  Action int NULL,
  Server_Transfers_Per_Sec float NULL,
  Server_MBytes_Per_Sec float NULL,
  Server_Millisec_Per_Transfer float NULL,
  Server_Queue_Length float NULL,
  Array_MBytes_Per_Sec float NULL,
  Disk_Queue_Length float NULL
)
GO
CREATE INDEX IX_NS_Array_Metrics ON NS_Array_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE NS_Lgcl_Drive_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Logical_Drive_Id int NULL,
  Drive_Array nvarchar(1) NULL,
  Disk_Qty int NULL,
  RAID_Level int NULL,
  Stripe_KB int NULL,
  MBytes int NULL
)
GO
CREATE INDEX IX_NS_Lgcl_Drive_Cfg ON NS_Lgcl_Drive_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE NS_Lgcl_Drive_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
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
CREATE INDEX IX_NS_Lgcl_Drive_Metrics ON NS_Lgcl_Drive_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE NS_Server_Share_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Logical_Drive_Id int NULL,
  Server_Share nvarchar(255) NULL
)
GO
CREATE INDEX IX_NS_Server_Share_Cfg ON NS_Server_Share_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE NS_Server_Share_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Server_Share_Id int NULL,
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
CREATE INDEX IX_NS_Server_Share_Metrics ON NS_Server_Share_Metrics (TAV_Device_Key, Sample_Time)
GO
