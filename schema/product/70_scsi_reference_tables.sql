-- Reference tables of SCSI drives and drive enclosures, loaded by the installer (rows in
-- schema/reference/). Supported_SCSI holds SCSI protocol codes (tens digit the
-- generation, units digit 2 narrow or 3 wide).
CREATE TABLE Supported_SCSI_Drive_Models (
  Model_Number nvarchar(64) NOT NULL,
  Part_Number nvarchar(64) NOT NULL
)
GO
CREATE INDEX IX_Supported_SCSI_Drive_Models ON Supported_SCSI_Drive_Models (Model_Number)
GO
CREATE TABLE Supported_SCSI_Drives (
  Part_Number nvarchar(64) NOT NULL,
  Drive_MBytes int NULL,
  RPM int NULL,
  Plug_Type int NULL,
  Model_Name nvarchar(255) NULL,
  Short_Model_Name nvarchar(64) NULL,
  Supported_SCSI int NULL,
  CONSTRAINT PK_Supported_SCSI_Drives PRIMARY KEY CLUSTERED (Part_Number)
)
GO
CREATE TABLE Supported_SCSI_Enclosures (
  Model_String nvarchar(64) NOT NULL,
  Model_Name nvarchar(255) NULL,
  First_Bay_Number int NULL,
  Supported_SCSI int NULL
)
GO
CREATE INDEX IX_Supported_SCSI_Enclosures ON Supported_SCSI_Enclosures (Model_String)
GO
