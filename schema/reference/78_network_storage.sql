-- Controllers of network-storage enclosures; Supported_Gbit is the link speed of the port
-- (0 where the model's speed is not known).
INSERT INTO Supported_FCA_Controllers (Model_Id, Model_Name, Short_Model_Name, Supported_Gbit)
VALUES (21, 'TVE Fabric Array Controller 2G', 'TVE FAC-2G', 2)
GO
INSERT INTO Supported_FCA_Controllers (Model_Id, Model_Name, Short_Model_Name, Supported_Gbit)
VALUES (22, 'TVE Fabric Array Controller 1G', 'TVE FAC-1G', 1)
GO
INSERT INTO Supported_FCA_Controllers (Model_Id, Model_Name, Short_Model_Name, Supported_Gbit)
VALUES (23, 'TVE Shelf Array Controller', 'TVE SAC', 0)
GO
-- Analysis of enclosure controllers (8100s) and enclosure physical drives (8500s).
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8100, 'Not enough samples have been collected yet to analyze this controller.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8110, 'The port utilization of this controller is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8120, 'The port utilization of this controller is high.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8130, 'The port utilization of this controller is very high.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (8130, 'Move the I/O of some servers to an enclosure that is less busy, or give this enclosure a faster connection.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8500, 'Not enough samples have been collected yet to analyze the drive array of this drive.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8501, 'This drive has failed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8502, 'The performance of this drive cannot be analyzed because its drive array has a failed drive or a logical drive that cannot be monitored.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8503, 'This drive is not part of any drive array.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8510, 'The average disk queue length of the drive array of this drive is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8520, 'The average disk queue length of the drive array of this drive is high.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8530, 'The average disk queue length of the drive array of this drive is very high.')
GO
-- External fibre-channel storage; models 3, 4, 7, 8 and 9 are shared network-storage
-- enclosures, model 12 a storage array of one server.
INSERT INTO Supported_External_Storage (Model_Id, Model_Name, Short_Model_Name)
VALUES (3, 'TVE Fabric Storage Enclosure 300', 'TVE FSE-300')
GO
INSERT INTO Supported_External_Storage (Model_Id, Model_Name, Short_Model_Name)
VALUES (4, 'TVE Fabric Storage Enclosure 400', 'TVE FSE-400')
GO
INSERT INTO Supported_External_Storage (Model_Id, Model_Name, Short_Model_Name)
VALUES (7, 'TVE Fabric Storage Enclosure 700', 'TVE FSE-700')
GO
INSERT INTO Supported_External_Storage (Model_Id, Model_Name, Short_Model_Name)
VALUES (8, 'TVE Fabric Storage Enclosure 800', 'TVE FSE-800')
GO
INSERT INTO Supported_External_Storage (Model_Id, Model_Name, Short_Model_Name)
VALUES (9, 'TVE Fabric Storage Enclosure 900', 'TVE FSE-900')
GO
INSERT INTO Supported_External_Storage (Model_Id, Model_Name, Short_Model_Name)
VALUES (12, 'TVE Direct Fibre Array 120', 'TVE DFA-120')
GO
