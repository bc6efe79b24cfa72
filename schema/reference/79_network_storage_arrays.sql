-- Analysis of enclosure drive arrays (8200s), enclosure logical drives (8300s) and the shares
-- of the servers that use them (8400s).
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8200, 'Not enough samples have been collected yet to analyze this drive array.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8201, 'The performance of this drive array cannot be analyzed because one of its drives has failed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8202, 'The performance of this drive array cannot be analyzed because one of its logical drives is not in a normal state.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8210, 'The average disk queue length of this drive array is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8220, 'The average disk queue length of this drive array is high.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8230, 'The average disk queue length of this drive array is very high.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8300, 'Not enough samples have been collected yet to analyze this logical drive.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8301, 'The performance of this logical drive cannot be analyzed because the enclosure reports it in a state other than normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8302, 'The performance of this logical drive cannot be analyzed because its drive array cannot be analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8310, 'No server causes a high load on this logical drive.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8311, 'No monitored server uses this logical drive.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8320, 'A server that uses this logical drive is among the main loads of a busy drive array, controller or SCSI bus.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8330, 'A server that uses this logical drive is among the main loads of a very busy drive array, controller or SCSI bus.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (8330, 'See the analysis of the servers that use this logical drive, and move the I/O of the busiest of them to a drive array, bus or controller that is less busy.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8400, 'Not enough samples have been collected yet to analyze the use of this logical drive by this server.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8401, 'The use of this logical drive by this server cannot be analyzed because the logical drive cannot be analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8410, 'This server is not among the main loads of a busy drive array, SCSI bus or controller.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8421, 'This server is among the main loads of a busy drive array.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8422, 'This server is among the main loads of a busy controller.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8423, 'This server is among the main loads of a busy drive array and of a busy controller.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8424, 'This server is among the main loads of a busy SCSI bus.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8425, 'This server is among the main loads of a busy drive array and of a busy SCSI bus.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8426, 'This server is among the main loads of a busy controller and of a busy SCSI bus.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8427, 'This server is among the main loads of a busy drive array, a busy controller and a busy SCSI bus.')
GO
