-- Analysis of network-storage enclosures (8000s): not enough samples, normal, high and very
-- high load, each followed by its form for an enclosure with a drive array or bus that cannot be monitored.
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8000, 'Not enough samples have been collected yet to analyze this enclosure.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8001, 'Not enough samples have been collected yet to analyze this enclosure; at least one drive array or SCSI bus cannot be monitored.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8010, 'The load of this enclosure is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8011, 'The load of this enclosure is normal; at least one drive array or SCSI bus cannot be monitored.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8020, 'The load of at least one drive array, SCSI bus or controller of this enclosure is high.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8021, 'The load of at least one drive array, SCSI bus or controller of this enclosure is high; at least one drive array or SCSI bus cannot be monitored.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8030, 'The load of at least one drive array, SCSI bus or controller of this enclosure is very high.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (8031, 'The load of at least one drive array, SCSI bus or controller of this enclosure is very high; at least one drive array or SCSI bus cannot be monitored.')
GO
