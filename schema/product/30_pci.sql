-- Host buses, PCI devices and bus metrics.
CREATE TABLE Host_Bus_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Bus_Number int NULL,
  Bus_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_Host_Bus_Cfg ON Host_Bus_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE PCI_Device_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Bus_Number int NULL,
  Device_Number int NULL,
  PCI_Slot_Number int NULL,
  Device_Name nvarchar(255) NULL
)
GO
CREATE INDEX IX_PCI_Device_Cfg ON PCI_Device_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE PCI_Bus_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Bus_Number int NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NULL,
  Analyzed_Samples int NULL,
  Performance int NULL,
  Subtree_Status int NULL,
  Message int NULL,
  Action int NULL,
  MBytes_Per_Sec float NULL,
  Bus_Utilization_Pct float NULL
)
GO
CREATE INDEX IX_PCI_Bus_Metrics ON PCI_Bus_Metrics (TAV_Device_Key, Sample_Time)
GO
