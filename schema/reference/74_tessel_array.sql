-- The server's own array controllers the engine recognises, by the model id their agents
-- report. Model 25 is the second controller of the same PCI device as model 24.
INSERT INTO SupportedTesselArrayControllers (Model_Id, Model_Name, Short_Model_Name, Supported_PCI, Supported_SCSI, Cache_Throughput, Optimized_Read_Cache_Support)
VALUES (21, 'Tessel Array T210 Controller', 'Tessel T210', 16, 53, 40000000, 0)
GO
INSERT INTO SupportedTesselArrayControllers (Model_Id, Model_Name, Short_Model_Name, Supported_PCI, Supported_SCSI, Cache_Throughput, Optimized_Read_Cache_Support)
VALUES (22, 'Tessel Array T420 Controller', 'Tessel T420', 64, 63, 80000000, 1)
GO
INSERT INTO SupportedTesselArrayControllers (Model_Id, Model_Name, Short_Model_Name, Supported_PCI, Supported_SCSI, Cache_Throughput, Optimized_Read_Cache_Support)
VALUES (24, 'Tessel Array T880 Controller', 'Tessel T880', 1024, 73, 160000000, 1)
GO
INSERT INTO SupportedTesselArrayControllers (Model_Id, Model_Name, Short_Model_Name, Supported_PCI, Supported_SCSI, Cache_Throughput, Optimized_Read_Cache_Support)
VALUES (25, 'Tessel Array T880 Controller, Second Channel', 'Tessel T880 B', 1024, 73, 160000000, 1)
GO
-- Analysis of the logical drives of these controllers.
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4600, 'The physical I/O of this logical drive is being analyzed through its drive array.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4601, 'This logical drive cannot be analyzed because it cannot be traced to a disk of the operating system.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4602, 'RAID 4 logical drives cannot be analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4603, 'This logical drive cannot be analyzed because of its status: a drive has failed or its configuration is in error.')
GO
