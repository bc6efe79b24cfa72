-- Analysis of the IDE controllers (7000s), ATA disk arrays (7100s), ATA disks (7200s) and
-- IDE channels (7300s).
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7000, 'Not enough samples have been collected yet to analyze this IDE controller.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7001, 'Not enough samples have been collected yet, and the configuration of this IDE controller could not be fully validated.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7002, 'The performance of this IDE controller cannot be analyzed because the configuration of its disks could not be fully validated.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7010, 'The disks and channels of this IDE controller are performing normally.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7020, 'A disk or channel of this IDE controller is heavily loaded.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7030, 'A disk or channel of this IDE controller is very heavily loaded.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7100, 'The performance of this disk array is shown on its member disks.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7101, 'This disk array cannot be mapped to the operating system, so its performance cannot be monitored.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7102, 'The status of this disk array is not OK, so its performance is not analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7200, 'Not enough samples have been collected yet to analyze this ATA disk.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7201, 'This ATA disk has failed, so its performance is not analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7202, 'The disk array of this ATA disk is not OK, so its performance is not analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7203, 'This ATA disk cannot be mapped to the operating system, so its performance cannot be monitored.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7204, 'Some configuration information of this ATA disk could not be determined, so its performance is not analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7210, 'The average queue length of this ATA disk is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7211, 'This ATA disk is a spare and carries no I/O.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7220, 'The average queue length of this ATA disk is high.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7230, 'The average queue length of this ATA disk is very high.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7300, 'Not enough samples have been collected yet to analyze this IDE channel.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7302, 'A disk of this IDE channel could not be validated, so the channel is not analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7310, 'The average queue length of this IDE channel is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7320, 'The average queue length of this IDE channel is high.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (7330, 'The average queue length of this IDE channel is very high.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (7330, 'Move one of the busy disks of this IDE channel to the other channel, or spread its I/O over disks of other channels.')
GO
