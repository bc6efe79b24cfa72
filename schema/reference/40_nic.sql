-- Network adapters the engine recognises, looked up by the board name the agents report
-- (without white space) or by "NC" and the model number in the name.
-- Supported_PCI holds PCI speed codes; Supported_Mbit the fastest port speed.
INSERT INTO Supported_NICs (Model_Id, Model_Name, Supported_PCI, Supported_Mbit, Multi_Port, Embedded, Base_Card, Daughter_Card)
VALUES ('EmbeddedNC9685GigabitServerAdapter', 'Embedded NC9685 Gigabit Server Adapter', 4, 1000, 1, 1, 0, 0)
GO
INSERT INTO Supported_NICs (Model_Id, Model_Name, Supported_PCI, Supported_Mbit, Multi_Port, Embedded, Base_Card, Daughter_Card)
VALUES ('NC9562', 'NC9562 Dual Port Gigabit Server Adapter', 1024, 1000, 1, 0, 0, 0)
GO
INSERT INTO Supported_NICs (Model_Id, Model_Name, Supported_PCI, Supported_Mbit, Multi_Port, Embedded, Base_Card, Daughter_Card)
VALUES ('NC9341', 'NC9341 Fast Ethernet Server Adapter', 16, 100, 0, 0, 1, 0)
GO
INSERT INTO Supported_NICs (Model_Id, Model_Name, Supported_PCI, Supported_Mbit, Multi_Port, Embedded, Base_Card, Daughter_Card)
VALUES ('NC9342', 'NC9342 Fast Ethernet Upgrade Module', 16, 100, 0, 0, 0, 1)
GO
INSERT INTO Supported_NICs (Model_Id, Model_Name, Supported_PCI, Supported_Mbit, Multi_Port, Embedded, Base_Card, Daughter_Card)
VALUES ('NC9126', 'NC9126 Gigabit Server Adapter', 64, 1000, 0, 0, 0, 0)
GO

-- Analysis of the network node (3000s), the adapters (3100s) and the ports (3200s).
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3000, 'Not enough samples have been collected yet to analyze the network connections.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3011, 'No network port carrying traffic could be analyzed.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3012, 'The utilization of all network ports is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3026, 'At least one network port is running at a high utilization.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3030, 'At least one network port is running at a very high utilization.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3100, 'Not enough samples have been collected yet to analyze this network adapter.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3113, 'No port of this network adapter is carrying traffic.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3114, 'The utilization of the ports of this network adapter is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3120, 'At least one port of this network adapter is running at a high utilization.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3130, 'At least one port of this network adapter is running at a very high utilization.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3200, 'Not enough samples have been collected yet to analyze this port.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3202, 'The configuration of this port cannot be determined.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3210, 'The utilization of this port is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3211, 'The utilization of this port in its load balancing team is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3212, 'This port is the standby port of its Network Fault Tolerant team and carries no traffic.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3213, 'This port is not connected to a network.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3220, 'The utilization of this full duplex port is above 50%.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3221, 'The utilization of this port, which is not running in full duplex, is above 50%.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3222, 'The utilization of this full duplex port in its load balancing team is above 50%.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3223, 'The utilization of this port in its load balancing team, which is not running in full duplex, is above 50%.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3230, 'The utilization of this full duplex port is above 60%.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3231, 'The utilization of this port, which is not running in full duplex, is above 60%.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3232, 'The utilization of this full duplex port in its load balancing team is above 60%.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (3233, 'The utilization of this port in its load balancing team, which is not running in full duplex, is above 60%.')
GO

-- Recommended actions of a busy port. A single port: 3240 plus 1 in full duplex, plus 2 at
-- its maximum speed, plus 4 for a Gigabit model. A team member: 3250, or 3251 with every
-- member linked.
INSERT INTO Action_Message (Message_Id, Message) VALUES (3240, 'Run the port in full duplex at its maximum speed, or move the traffic to a faster adapter or a load balancing team.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (3241, 'Run the port at its maximum speed, or move the traffic to a faster adapter or a load balancing team.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (3242, 'Run the port in full duplex, or move the traffic to a faster adapter or a load balancing team.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (3243, 'Move the traffic to a Gigabit adapter, or add the port to a load balancing team.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (3244, 'Run the port in full duplex at 1 Gigabit, or add the port to a load balancing team.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (3245, 'Run the port at 1 Gigabit, or add the port to a load balancing team.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (3246, 'Run the port in full duplex, or add the port to a load balancing team.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (3247, 'Add the port to a load balancing team, or spread the traffic over more adapters.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (3250, 'Connect every member of the team to the network so that the team can share the traffic.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (3251, 'Add ports to the team, or spread the traffic over more teams.')
GO
