-- The server's configuration, metrics, node and static-analysis rows.
-- Times are local times, which repeat once a year: no unique key rests on them.
CREATE TABLE Server_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Schema_Version decimal(4,1) NULL,
  Server_Name nvarchar(255) NULL,
  Product_Name nvarchar(255) NULL,
  Server_Serial nvarchar(64) NULL,
  Server_IP nvarchar(64) NULL,
  OS_Name nvarchar(255) NULL,
  OS_Version nvarchar(255) NULL,
  OS_Description nvarchar(255) NULL,
  Phy_Processor_Qty int NULL,
  OS_Processor_Qty int NULL,
  Phy_Memory_MBytes int NULL,
  OS_Memory_MBytes int NULL,
  Memory_Resiliency int NULL,
  Changes_Detected int NULL,
  Changes_Detected_Time datetime NULL,
  Static_Analysis ntext NULL,
  Cfg_Tree ntext NULL
)
GO
CREATE INDEX IX_Server_Cfg ON Server_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE INDEX IX_Server_Cfg_Serial ON Server_Cfg (Server_Serial)
GO
CREATE TABLE Server_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Cfg_Time datetime NOT NULL,
  Analyzed_Samples int NULL,
  Performance int NULL,
  Subtree_Status int NULL,
  Message int NULL,
  Action int NULL,
  Processor_Node_Seq int NULL,
  Processor_Analyzed_Samples int NULL,
  Processor_Performance int NULL,
  Processor_Subtree_Status int NULL,
  Processor_Message int NULL,
  Processor_Action int NULL,
  Highest_Processor_Busy float NULL,
  Average_Processor_Busy float NULL,
  Individual_Processor_Busy nvarchar(1024) NULL,
  Interrupts_Per_Sec float NULL,
  Processor_Queue_Length float NULL,
  Context_Switches_Per_Sec float NULL,
  Memory_Node_Seq int NULL,
  Memory_Analyzed_Samples int NULL,
  Memory_Performance int NULL,
  Memory_Subtree_Status int NULL,
  Memory_Message int NULL,
  Memory_Action int NULL,
  Hard_Page_Fault_Pct float NULL,
  Pages_Input_Per_Sec float NULL,
  Page_Faults_Per_Sec float NULL,
  Page_Reads_Per_Sec float NULL,
  Available_MBytes float NULL,
  NIC_Node_Seq int NULL,
  NIC_Analyzed_Samples int NULL,
  NIC_Performance int NULL,
  NIC_Subtree_Status int NULL,
  NIC_Message int NULL,
  NIC_Action int NULL,
  NIC_MBytes_Per_Sec float NULL,
  NIC_MBits_TX_Per_Sec float NULL,
  NIC_MBits_RX_Per_Sec float NULL,
  Storage_Node_Seq int NULL,
  Storage_Analyzed_Samples int NULL,
  Storage_Performance int NULL,
  Storage_Subtree_Status int NULL,
  Storage_Message int NULL,
  Storage_Action int NULL,
  Storage_Transfers_Per_Sec float NULL,
  Storage_MBytes_Per_Sec float NULL,
  Host_Bus_Node_Seq int NULL,
  Host_Bus_Analyzed_Samples int NULL,
  Host_Bus_Performance int NULL,
  Host_Bus_Subtree_Status int NULL,
  Host_Bus_Message int NULL,
  Host_Bus_Action int NULL,
  Host_Bus_MBytes_Per_Sec float NULL,
  Tree_Status nvarchar(1024) NULL,
  Changed_From_Status nvarchar(1024) NULL
)
GO
CREATE INDEX IX_Server_Metrics ON Server_Metrics (TAV_Device_Key, Sample_Time)
GO
CREATE TABLE Node_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Node_Seq int NOT NULL,
  Node_Id nvarchar(255) NULL,
  Node_Name nvarchar(255) NULL,
  Cfg_Text ntext NULL,
  Cfg_Issues ntext NULL
)
GO
CREATE INDEX IX_Node_Cfg ON Node_Cfg (TAV_Device_Key, Cfg_Time, Node_Seq)
GO
CREATE TABLE Latest_Static_Analysis (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NULL,
  Server_Serial nvarchar(64) NULL,
  Static_Analysis ntext NULL,
  CONSTRAINT PK_Latest_Static_Analysis PRIMARY KEY CLUSTERED (TAV_Device_Key)
)
GO
