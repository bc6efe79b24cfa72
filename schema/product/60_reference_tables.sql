-- Reference tables, loaded by the installer (rows in schema/reference/).
CREATE TABLE Supported_Servers (
  Model_Name nvarchar(64) NOT NULL,
  Max_Processors int NULL,
  Hyper_Threading_Support int NULL
)
GO
CREATE INDEX IX_Supported_Servers ON Supported_Servers (Model_Name)
GO
CREATE TABLE Supported_Server_PCI (
  Model_Name nvarchar(64) NOT NULL,
  Bus_Number int NOT NULL,
  Bus_Sort_Order int NULL,
  Bus_Name nvarchar(255) NULL,
  Supported_PCI int NULL,
  Display_Bus int NULL
)
GO
CREATE INDEX IX_Supported_Server_PCI ON Supported_Server_PCI (Model_Name, Bus_Number)
GO
CREATE TABLE Supported_NICs (
  Model_Id nvarchar(64) NOT NULL,
  Model_Name nvarchar(255) NULL,
  Supported_PCI int NULL,
  Supported_Mbit int NULL,
  Multi_Port int NULL,
  Embedded int NULL,
  Base_Card int NULL,
  Daughter_Card int NULL
)
GO
CREATE INDEX IX_Supported_NICs ON Supported_NICs (Model_Id)
GO
CREATE TABLE Supported_Software (
  OS_Name nvarchar(255) NOT NULL
)
GO
CREATE TABLE Analysis_Message (
  Message_Id int NOT NULL,
  Message nvarchar(2000) NULL,
  CONSTRAINT PK_Analysis_Message PRIMARY KEY CLUSTERED (Message_Id)
)
GO
CREATE TABLE Action_Message (
  Message_Id int NOT NULL,
  Message nvarchar(2000) NULL,
  CONSTRAINT PK_Action_Message PRIMARY KEY CLUSTERED (Message_Id)
)
GO
