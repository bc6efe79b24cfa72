-- Fibre-channel host bus adapters (rows in schema/reference/): the models by the agent's
-- model id, and the PCI board names under which an adapter the agent does not report is
-- recognised among a server's PCI devices.
CREATE TABLE Supported_FC_HBAs (
  Model_Id int NOT NULL,
  Model_Name nvarchar(255) NULL,
  Short_Model_Name nvarchar(64) NULL,
  Supported_Gbit int NULL,
  Supported_PCI int NULL
)
GO
CREATE INDEX IX_Supported_FC_HBAs ON Supported_FC_HBAs (Model_Id)
GO
CREATE TABLE Supported_FC_HBA_Names (
  PCI_Name nvarchar(255) NOT NULL,
  Model_Id int NOT NULL
)
GO
CREATE INDEX IX_Supported_FC_HBA_Names ON Supported_FC_HBA_Names (PCI_Name)
GO
