-- Messages of the operating-system disks that no storage component claims.
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (4004, 'This disk cannot be traced to the storage hardware behind it, so its performance is shown but not analyzed.')
GO
