-- Plain SCSI host adapters by the model id their agents report.
INSERT INTO Supported_SCSI_Controllers (Model_Id, Model_Name, Short_Model_Name, Supported_PCI, Supported_SCSI, Port_Qty)
VALUES (101, 'TVA-2320 Dual Channel Wide Ultra320 SCSI Adapter', 'TVA-2320 U320 Adapter', 4, 73, 2)
GO
INSERT INTO Supported_SCSI_Controllers (Model_Id, Model_Name, Short_Model_Name, Supported_PCI, Supported_SCSI, Port_Qty)
VALUES (102, 'TVA-1160 Single Channel Wide Ultra3 SCSI Adapter', 'TVA-1160 U3 Adapter', 2, 63, 1)
GO

-- Analysis of the SCSI adapters (4200s) and their disks (4500s).
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4200, 'Not enough samples have been collected yet to analyze this SCSI adapter.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4201, 'Not enough samples have been collected yet, and this SCSI adapter cannot be monitored.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4202, 'The performance of this SCSI adapter cannot be analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4211, 'The disks and buses of this SCSI adapter perform normally.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4220, 'A disk or bus of this SCSI adapter is heavily loaded.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4230, 'A disk or bus of this SCSI adapter is very heavily loaded.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4500, 'Not enough samples have been collected yet to analyze this SCSI disk.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4501, 'This SCSI disk is not working, so its performance cannot be analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4502, 'This SCSI disk cannot be mapped to an operating-system disk, so its performance cannot be analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4510, 'The queue length of this SCSI disk is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4520, 'The queue length of this SCSI disk is high.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4530, 'The queue length of this SCSI disk is very high.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (4530, 'Move some of the busiest files of this disk to a disk with less load.')
GO
