-- Analysis of the array controllers (4100s), drive arrays and drives outside arrays
-- (4400s), and of logical drives not yet analysed (5305).
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4100, 'Not enough samples have been collected yet to analyze this array controller.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4101, 'Not enough samples have been collected yet, and the storage of this array controller cannot be monitored.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4102, 'The performance of this array controller cannot be analyzed because its storage cannot be monitored.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4111, 'The drive arrays and SCSI buses of this array controller are performing normally.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4121, 'A drive array or SCSI bus of this array controller is heavily loaded.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4131, 'A drive array or SCSI bus of this array controller is very heavily loaded.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (4131, 'Look at the drive arrays and SCSI buses of this controller marked red, and follow the action given for each.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4400, 'Not enough samples have been collected yet to analyze this drive array.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4401, 'The performance of this drive array cannot be analyzed because one of its logical or physical drives cannot be monitored.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4410, 'The average disk queue length of this drive array is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4411, 'This drive is an online spare and takes no I/O until a drive of its array fails.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4412, 'This drive is not assigned to any array and takes no I/O.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4420, 'The average disk queue length of this drive array is high.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4430, 'The average disk queue length of this drive array is very high.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (4430, 'Spread the I/O over more drives: add drives to this array, or move busy data to another array.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (5305, 'This logical drive has not been analyzed yet.')
GO
