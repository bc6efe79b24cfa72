-- Fibre-channel host bus adapters. Supported_Gbit is the port speed (0 where it is not
-- known); model 5 is a virtual port that claims no PCI device and gets no rows; model 13
-- shows as two adapters on one PCI device.
INSERT INTO Supported_FC_HBAs (Model_Id, Model_Name, Short_Model_Name, Supported_Gbit, Supported_PCI)
VALUES (1, 'TVE Fabric Host Adapter 1000', 'TVE FHA-1000', 1, 64)
GO
INSERT INTO Supported_FC_HBAs (Model_Id, Model_Name, Short_Model_Name, Supported_Gbit, Supported_PCI)
VALUES (2, 'TVE Fabric Host Adapter 2000', 'TVE FHA-2000', 2, 2048)
GO
INSERT INTO Supported_FC_HBAs (Model_Id, Model_Name, Short_Model_Name, Supported_Gbit, Supported_PCI)
VALUES (5, 'TVE Fabric Virtual Port', 'TVE FVP', 0, 1)
GO
INSERT INTO Supported_FC_HBAs (Model_Id, Model_Name, Short_Model_Name, Supported_Gbit, Supported_PCI)
VALUES (13, 'TVE Fabric Host Adapter 2002 Dual Channel', 'TVE FHA-2002', 2, 2048)
GO
INSERT INTO Supported_FC_HBAs (Model_Id, Model_Name, Short_Model_Name, Supported_Gbit, Supported_PCI)
VALUES (14, 'TVE Fabric Host Adapter 4000', 'TVE FHA-4000', 4, 2048)
GO
-- Board names of adapters found only among the PCI devices.
INSERT INTO Supported_FC_HBA_Names (PCI_Name, Model_Id) VALUES ('TVE FHA-1000 Fibre Channel Adapter', 1)
GO
INSERT INTO Supported_FC_HBA_Names (PCI_Name, Model_Id) VALUES ('TVE FHA-2000 Fibre Channel Adapter', 2)
GO
INSERT INTO Supported_FC_HBA_Names (PCI_Name, Model_Id) VALUES ('TVE FHA-2002 Dual Channel Fibre Adapter', 13)
GO
INSERT INTO Supported_FC_HBA_Names (PCI_Name, Model_Id) VALUES ('TVE Host''s Fibre Channel Adapter 4000', 14)
GO
-- Analysis of host bus adapters (5100s), fibre arrays (5200s) and their logical drives
-- (5300s); action 4530 of the fibre arrays is the busy disk's.
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (5100, 'Not enough samples have been collected yet to analyze this host bus adapter.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (5110, 'The port utilization of this host bus adapter is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (5111, 'The performance of this host bus adapter is unknown because the management agent does not report it.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (5120, 'The port utilization of this host bus adapter is high.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (5130, 'The port utilization of this host bus adapter is very high.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (5130, 'Move some of the fibre channel storage of this adapter to another host bus adapter, or use a faster adapter.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (5203, 'Not enough samples have been collected yet to analyze this fibre array and its network storage enclosure.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (5204, 'The network storage enclosure of this fibre array is not monitored, so its performance cannot be analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (5206, 'The performance of this fibre array model is not analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (5211, 'The load of the logical drives of this server on this fibre array is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (5221, 'A logical drive of this server on this fibre array has a high load.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (5231, 'A logical drive of this server on this fibre array has a very high load.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (5304, 'This logical drive has no share on its network storage enclosure, so its performance cannot be analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (5306, 'The performance of the logical drives of this fibre array model is not analyzed.')
GO
