-- SCSI drives the engine recognises: the agents report a model number, which may be sold
-- under several part numbers; each part number has one row of drive data.
-- Plug_Type 1 is a hot-pluggable drive; Supported_SCSI holds SCSI protocol codes.
INSERT INTO Supported_SCSI_Drives (Part_Number, Drive_MBytes, RPM, Plug_Type, Model_Name, Short_Model_Name, Supported_SCSI)
VALUES ('TVD-036-U3', 36400, 10000, 1, '36.4-GB Pluggable Wide Ultra3 SCSI 10,000-rpm Hard Drive', '36G U3 10K', 63)
GO
INSERT INTO Supported_SCSI_Drives (Part_Number, Drive_MBytes, RPM, Plug_Type, Model_Name, Short_Model_Name, Supported_SCSI)
VALUES ('TVD-072-U3A', 72900, 10000, 1, '72.9-GB Pluggable Wide Ultra3 SCSI 10,000-rpm Hard Drive', '72G U3 10K', 63)
GO
INSERT INTO Supported_SCSI_Drives (Part_Number, Drive_MBytes, RPM, Plug_Type, Model_Name, Short_Model_Name, Supported_SCSI)
VALUES ('TVD-072-U3B', 72900, 10000, 1, '72.9-GB Pluggable Wide Ultra3 SCSI 10,000-rpm Hard Drive (Kit)', '72G U3 10K Kit', 63)
GO
INSERT INTO Supported_SCSI_Drives (Part_Number, Drive_MBytes, RPM, Plug_Type, Model_Name, Short_Model_Name, Supported_SCSI)
VALUES ('TVD-MIX-A', 18200, 7200, 1, '18.2-GB Pluggable Wide Ultra2 SCSI 7,200-rpm Hard Drive', '18G U2 7K', 53)
GO
INSERT INTO Supported_SCSI_Drives (Part_Number, Drive_MBytes, RPM, Plug_Type, Model_Name, Short_Model_Name, Supported_SCSI)
VALUES ('TVD-MIX-B', 36400, 15000, 1, '36.4-GB Pluggable Wide Ultra320 SCSI 15,000-rpm Hard Drive', '36G U320 15K', 73)
GO
INSERT INTO Supported_SCSI_Drives (Part_Number, Drive_MBytes, RPM, Plug_Type, Model_Name, Short_Model_Name, Supported_SCSI)
VALUES ('TVD-018-W1', 18200, 12500, 0, '18.2-GB Wide-Ultra SCSI-3 12,500-rpm Hard Drive', '18G WU 13K', 43)
GO
INSERT INTO Supported_SCSI_Drives (Part_Number, Drive_MBytes, RPM, Plug_Type, Model_Name, Short_Model_Name, Supported_SCSI)
VALUES ('TVD-018-W2', 18200, 12500, 0, '18.2-GB Wide Ultra2 SCSI 12,500-rpm Hard Drive', '18G U2 13K', 53)
GO
INSERT INTO Supported_SCSI_Drives (Part_Number, Drive_MBytes, RPM, Plug_Type, Model_Name, Short_Model_Name, Supported_SCSI)
VALUES ('TVD-146-U320', 146800, 15000, 1, '146.8-GB Pluggable Wide Ultra320 SCSI 15,000-rpm Hard Drive', '146G U320 15K', 73)
GO
INSERT INTO Supported_SCSI_Drive_Models (Model_Number, Part_Number) VALUES ('KTX036U3LP', 'TVD-036-U3')
GO
INSERT INTO Supported_SCSI_Drive_Models (Model_Number, Part_Number) VALUES ('KTX072U3LP', 'TVD-072-U3A')
GO
INSERT INTO Supported_SCSI_Drive_Models (Model_Number, Part_Number) VALUES ('KTX072U3LP', 'TVD-072-U3B')
GO
INSERT INTO Supported_SCSI_Drive_Models (Model_Number, Part_Number) VALUES ('KTXMIXED', 'TVD-MIX-A')
GO
INSERT INTO Supported_SCSI_Drive_Models (Model_Number, Part_Number) VALUES ('KTXMIXED', 'TVD-MIX-B')
GO
INSERT INTO Supported_SCSI_Drive_Models (Model_Number, Part_Number) VALUES ('KTX018W', 'TVD-018-W1')
GO
INSERT INTO Supported_SCSI_Drive_Models (Model_Number, Part_Number) VALUES ('KTX018W', 'TVD-018-W2')
GO
INSERT INTO Supported_SCSI_Drive_Models (Model_Number, Part_Number) VALUES ('KTX''146U320', 'TVD-146-U320')
GO

-- Drive enclosures, looked up by the model text the agents report for a bus. A
-- First_Bay_Number above 0 means the enclosure numbers its bays from that number.
INSERT INTO Supported_SCSI_Enclosures (Model_String, Model_Name, First_Bay_Number, Supported_SCSI)
VALUES ('TVE-SHELF-14U320', 'TVE 14-Bay Ultra320 Storage Shelf', 1, 73)
GO
INSERT INTO Supported_SCSI_Enclosures (Model_String, Model_Name, First_Bay_Number, Supported_SCSI)
VALUES ('TVE-CAGE-6U3', 'TVE 6-Bay Internal Drive Cage', 0, 63)
GO

-- Analysis of the SCSI buses (4300s).
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4300, 'Not enough samples have been collected yet to analyze this SCSI bus.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4301, 'Not enough samples have been collected yet, and the drives of this SCSI bus cannot be monitored.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4302, 'The performance of this SCSI bus cannot be analyzed because its drives cannot be monitored.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4310, 'The SCSI utilization of this bus is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4320, 'The SCSI utilization of this bus is high.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4330, 'The SCSI utilization of this bus is very high.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (4330, 'Move some of the busiest drives of this bus to a SCSI bus with less load.')
GO
