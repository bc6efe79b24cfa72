-- Processor limits of the supported server models (key: the normalised model name) and the
-- texts of the processor (1000s) and memory (2000s) analysis messages and actions.
INSERT INTO Supported_Servers (Model_Name, Max_Processors, Hyper_Threading_Support) VALUES ('QZ410V4', 2, 1)
GO
INSERT INTO Supported_Servers (Model_Name, Max_Processors, Hyper_Threading_Support) VALUES ('KX520V9', 2, 1)
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (1000, 'Not enough samples have been collected yet to analyze the processors.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (1012, 'Processor utilization is normal.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (1021, 'The processor is busy: its average utilization is above 75%.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (1022, 'The busiest processor is busy: its average utilization is above 75%.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (1030, 'Processor utilization is very high: the processors are busy most of the time.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (1033, 'One processor is very busy while the others have capacity to spare: the load is not spread across the processors.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (1030, 'Reduce the processor load of this server, or add or upgrade processors.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (1033, 'Look for a single-threaded application or an interrupt source bound to one processor, and spread the load across the processors.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (2000, 'Not enough samples have been collected yet to analyze the memory.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (2010, 'Paging is low: memory is sufficient for the current load.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (2011, 'Paging is moderate, but few page faults need a disk read: memory is sufficient for the current load.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (2020, 'Paging is moderate and up to 20% of the page faults need a disk read.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (2021, 'Paging is moderate and more than 20% of the page faults need a disk read, though enough memory is still available.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (2022, 'Paging is high, though enough memory is still available.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (2023, 'Paging is high and more than 20% of the page faults need a disk read, though enough memory is still available.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (2030, 'Paging is moderate, more than 20% of the page faults need a disk read and less than 20 MBytes of memory are available.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (2031, 'Paging is high and less than 20 MBytes of memory are available.')
GO
INSERT INTO Analysis_Message (Message_Id, Message) VALUES (2032, 'Paging is high, more than 20% of the page faults need a disk read and less than 20 MBytes of memory are available.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (2030, 'Watch the memory use of this server; add memory if the available memory stays low.')
GO
INSERT INTO Action_Message (Message_Id, Message) VALUES (2031, 'Add memory to this server or reduce its memory load.')
GO
