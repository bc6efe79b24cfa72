-- The metrics of the server's subsystem nodes (CPU, memory, network, storage, PCI) as playback
-- reads them: one row per server and sample, the subsystem's column group of Server_Metrics
-- under the names every component metrics table uses. The engine keeps these values only in
-- Server_Metrics, so the views stay in step with it and need no writer or purge of their own.
CREATE VIEW Processor_Metrics AS
  SELECT TAV_Device_Key, Sample_Time, Cfg_Time,
         Processor_Node_Seq AS Node_Seq, Processor_Analyzed_Samples AS Analyzed_Samples,
         Processor_Performance AS Performance, Processor_Subtree_Status AS Subtree_Status,
         Processor_Message AS Message, Processor_Action AS Action,
         Context_Switches_Per_Sec, Interrupts_Per_Sec, Highest_Processor_Busy, Average_Processor_Busy,
         Individual_Processor_Busy, Processor_Queue_Length
  FROM Server_Metrics
GO
CREATE VIEW Memory_Metrics AS
  SELECT TAV_Device_Key, Sample_Time, Cfg_Time,
         Memory_Node_Seq AS Node_Seq, Memory_Analyzed_Samples AS Analyzed_Samples,
         Memory_Performance AS Performance, Memory_Subtree_Status AS Subtree_Status,
         Memory_Message AS Message, Memory_Action AS Action,
         Available_MBytes, Page_Reads_Per_Sec, Pages_Input_Per_Sec, Page_Faults_Per_Sec, Hard_Page_Fault_Pct
  FROM Server_Metrics
GO
CREATE VIEW Network_Metrics AS
  SELECT TAV_Device_Key, Sample_Time, Cfg_Time,
         NIC_Node_Seq AS Node_Seq, NIC_Analyzed_Samples AS Analyzed_Samples,
         NIC_Performance AS Performance, NIC_Subtree_Status AS Subtree_Status,
         NIC_Message AS Message, NIC_Action AS Action,
         NIC_MBytes_Per_Sec AS MBytes_Per_Sec, NIC_MBits_TX_Per_Sec AS MBits_TX_Per_Sec,
         NIC_MBits_RX_Per_Sec AS MBits_RX_Per_Sec
  FROM Server_Metrics
GO
CREATE VIEW Storage_Metrics AS
  SELECT TAV_Device_Key, Sample_Time, Cfg_Time,
         Storage_Node_Seq AS Node_Seq, Storage_Analyzed_Samples AS Analyzed_Samples,
         Storage_Performance AS Performance, Storage_Subtree_Status AS Subtree_Status,
         Storage_Message AS Message, Storage_Action AS Action,
         Storage_Transfers_Per_Sec AS Transfers_Per_Sec, Storage_MBytes_Per_Sec AS MBytes_Per_Sec
  FROM Server_Metrics
GO
CREATE VIEW Host_Bus_Metrics AS
  SELECT TAV_Device_Key, Sample_Time, Cfg_Time,
         Host_Bus_Node_Seq AS Node_Seq, Host_Bus_Analyzed_Samples AS Analyzed_Samples,
         Host_Bus_Performance AS Performance, Host_Bus_Subtree_Status AS Subtree_Status,
         Host_Bus_Message AS Message, Host_Bus_Action AS Action,
         Host_Bus_MBytes_Per_Sec AS MBytes_Per_Sec
  FROM Server_Metrics
GO
