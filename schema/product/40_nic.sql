-- Network adapters and their ports.
CREATE TABLE NIC_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  NIC_Id int NULL,
  PCI_Slot int NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_NIC_Cfg ON NIC_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE NIC_Port_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  NIC_Id int NULL,
  Port_Id int NULL,
  Model_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_NIC_Port_Cfg ON NIC_Port_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE NIC_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  NIC_Id int NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Analyzed_Samples int NULL,
  Performance int NULL,
  Subtree_Status int NULL,
  Message int NULL,
  Action int NULL,
  MBytes_Per_Sec float NULL,
  MBits_TX_Per_Sec float NULL,
  MBits_RX_Per_Sec float NULL
)
GO
CREATE INDEX IX_NIC_Metrics ON NIC_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE NIC_Port_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  NIC_Id int NULL,
  Port_Id int NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Analyzed_Samples int NULL,
  Performance int NULL,
  Subtree_Status int NULL,
  Message int NULL,
  Action int NULL,
  MBytes_Per_Sec float NULL,
  MBits_TX_Per_Sec float NULL,
  MBits_RX_Per_Sec float NULL,
  Send_Utilization float NULL,
  Receive_Utilization float NULL,
  Port_Utilization float NULL
)
GO
CREATE INDEX IX_NIC_Port_Metrics ON NIC_Port_Metrics (TAV_Device_Key, Sample_Time)
GO
