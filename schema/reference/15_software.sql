-- The operating systems whose servers the engine monitors: the Windows and Linux families
-- its agents run on. Discovery copies a device whose operating-system name sorts at or
-- after one of these names.
INSERT INTO Supported_Software (OS_Name) VALUES ('Linux');
INSERT INTO Supported_Software (OS_Name) VALUES ('Windows');
GO
