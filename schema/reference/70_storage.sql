-- Messages of the storage node and of the operating-system disks that no storage component
-- claims.
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4000, 'Not enough samples have been collected yet to analyze the storage.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4001, 'Not enough samples have been collected yet to analyze the storage; at least one physical disk cannot be traced to the storage hardware behind it.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4002, 'Not enough samples have been collected yet to analyze the storage; the configuration of at least one storage controller could not be fully validated.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4003, 'Not enough samples have been collected yet to analyze the storage; at least one physical disk cannot be traced and at least one storage controller could not be fully validated.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4004, 'This disk cannot be traced to the storage hardware behind it, so its performance is shown but not analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4011, 'The performance of the storage is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4023, 'At least one storage component is running at a high utilization.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4030, 'At least one storage component is running at a very high utilization.')
GO
