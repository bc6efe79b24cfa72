-- Texts of the server node's analysis messages and recommended actions.
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (100, 'Not enough samples have been collected yet to analyze the server.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (101, 'Not enough samples have been collected yet to analyze the server; the configuration of at least one subsystem could not be fully validated.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (110, 'The performance of all subsystems is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (120, 'At least one subsystem is running at a high utilization.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (121, 'The performance of the analyzed subsystems is normal; the configuration of at least one subsystem could not be fully validated.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (130, 'At least one subsystem is running at a very high utilization.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (131, 'At least one subsystem is running at a high utilization; the configuration of at least one subsystem could not be fully validated.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (9999, 'No performance data is available for this server.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (100, 'Wait until enough samples have been collected for the analysis.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (120, 'Check the configuration issues reported for the server''s subsystems.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (130, 'Review the processor utilization of the server.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (131, 'Review the memory usage of the server.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (132, 'Review the network utilization of the server.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (133, 'Review the storage utilization of the server.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (134, 'Review the host bus utilization of the server.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (135, 'Review the utilization of the subsystems that report the highest load.')
GO
