-- The network-storage enclosure's own rows: one per configuration and one per sample,
-- written by the enclosure after its analyses while its storage-list row logs statistics.
-- Its Node_Cfg and Latest_Static_Analysis rows share the servers' tables.
CREATE TABLE NS_Enclosure_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Schema_Version decimal(4,1) NULL,
  Enclosure_Name nvarchar(255) NULL,
  Product_Name nvarchar(255) NULL,
  Enclosure_Serial nvarchar(64) NULL,
  Changes_Detected int NULL,
  Changes_Detected_Time datetime NULL,
  Static_Analysis ntext NULL,
  Cfg_Tree ntext NULL
)
GO
CREATE INDEX IX_NS_Enclosure_Cfg ON NS_Enclosure_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE NS_Enclosure_Metrics (
  TAV_Device_Key int NOT NULL,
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
  Tree_Status nvarchar(1024) NULL,
  Changed_From_Status nvarchar(1024) NULL
)
GO
CREATE INDEX IX_NS_Enclosure_Metrics ON NS_Enclosure_Metrics (TAV_Device_Key, Sample_Time)
GO
