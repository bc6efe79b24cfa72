-- Host buses of the supported server models (key: the normalised model name) and the
-- texts of the PCI analysis messages.
INSERT INTO Supported_Server_PCI (Model_Name, Bus_Number, Bus_Sort_Order, Bus_Name, Supported_PCI, Display_Bus) VALUES ('QZ410V4', 0, 3, 'Embedded Devices (Bus 0)', 16, 1)
GO
INSERT INTO Supported_Server_PCI (Model_Name, Bus_Number, Bus_Sort_Order, Bus_Name, Supported_PCI, Display_Bus) VALUES ('QZ410V4', 1, 4, 'Management Bus', 16, 0)
GO
INSERT INTO Supported_Server_PCI (Model_Name, Bus_Number, Bus_Sort_Order, Bus_Name, Supported_PCI, Display_Bus) VALUES ('QZ410V4', 2, 1, 'PCI-X Bus 2 (Slots 1-2)', 2048, 1)
GO
INSERT INTO Supported_Server_PCI (Model_Name, Bus_Number, Bus_Sort_Order, Bus_Name, Supported_PCI, Display_Bus) VALUES ('QZ410V4', 6, 2, 'PCI Bus 6 (Slots 3-4)', 64, 1)
GO
INSERT INTO Supported_Server_PCI (Model_Name, Bus_Number, Bus_Sort_Order, Bus_Name, Supported_PCI, Display_Bus) VALUES ('KX520V9', 0, 3, 'Embedded Devices (Bus 0)', 16, 1)
GO
INSERT INTO Supported_Server_PCI (Model_Name, Bus_Number, Bus_Sort_Order, Bus_Name, Supported_PCI, Display_Bus) VALUES ('KX520V9', 3, 1, 'PCI-X Bus 3 (Slots 1-2)', 1024, 1)
GO
INSERT INTO Supported_Server_PCI (Model_Name, Bus_Number, Bus_Sort_Order, Bus_Name, Supported_PCI, Display_Bus) VALUES ('KX520V9', 7, 2, 'PCI Bus 7 (Slot 3)', 64, 1)
GO
INSERT INTO Supported_Server_PCI (Model_Name, Bus_Number, Bus_Sort_Order, Bus_Name, Supported_PCI, Display_Bus) VALUES ('KX520V9', 8, 8, 'Bus 8', 1024, 0)
GO
INSERT INTO Supported_Server_PCI (Model_Name, Bus_Number, Bus_Sort_Order, Bus_Name, Supported_PCI, Display_Bus) VALUES ('KX520V9', 11, 11, 'Bus 11', 1024, 0)
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (6000, 'Not enough samples have been collected yet to analyze the host buses.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (6011, 'All host buses are operating at normal utilization.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (6022, 'At least one host bus is moderately utilized.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (6030, 'At least one host bus is heavily utilized.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (6200, 'Not enough samples have been collected yet to analyze this bus.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (6201, 'The operating speed of this bus cannot be determined, so its utilization cannot be analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (6210, 'Bus utilization is below 60%.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (6211, 'Bus utilization is below 60%. The throughput of at least one device on this bus is not known and is not included.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (6220, 'Bus utilization is between 60% and 75%.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (6221, 'Bus utilization is between 60% and 75%. The throughput of at least one device on this bus is not known and is not included, so the bus is not marked as degraded.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (6230, 'Bus utilization is 75% or more. Consider moving busy devices to a less utilized bus.')
GO
