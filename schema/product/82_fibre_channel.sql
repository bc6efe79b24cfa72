-- Configuration and metrics rows of a server's fibre-channel storage: its fibre arrays
-- (enclosures), host bus adapters and the logical drives it sees. MBytes counts units of
-- 1,048,576 bytes. NS_Enclosure_Sample_Time names the shared enclosure's NS_Enclosure_Metrics
-- sample that was current at the server's sample; NULL when there was none.
CREATE TABLE FC_Enclosure_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Storage_Id int NULL,
  Model_Id int NULL,
  Serial_Number nvarchar(64) NULL,
  Name nvarchar(255) NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_FC_Enclosure_Cfg ON FC_Enclosure_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE FC_HBA_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Cntlr_Id int NULL,
  PCI_Slot int NULL,
  Model_Id int NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_FC_HBA_Cfg ON FC_HBA_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE FC_Logical_Drive_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Storage_Id int NULL,
  Logical_Drive_Id int NULL,
  OS_Physical_Disk int NULL,
  RAID_Level int NULL,
  MBytes int NULL,
  Drive_Label nvarchar(255) NULL
)
GO
CREATE INDEX IX_FC_Logical_Drive_Cfg ON FC_Logical_Drive_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE FC_Enclosure_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Storage_Id int NULL,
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
  Enclosure_Queue float NULL,
  NS_Enclosure_Sample_Time datetime NULL
)
GO
CREATE INDEX IX_FC_Enclosure_Metrics ON FC_Enclosure_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE INDEX IX_FC_Enclosure_Metrics_NS ON FC_Enclosure_Metrics (NS_Enclosure_Sample_Time)
GO
CREATE TABLE FC_HBA_Metrics (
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
  HBA_Queue float NULL,
  Port_Utilization float NULL
)
GO
CREATE INDEX IX_FC_HBA_Metrics ON FC_HBA_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE FC_Logical_Drive_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Storage_Id int NULL,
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
CREATE INDEX IX_FC_Logical_Drive_Metrics ON FC_Logical_Drive_Metrics (TAV_Device_Key, Sample_Time)
GO
