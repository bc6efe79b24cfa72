-- The management server's tables that the product reads and writes (a stand-in for its
-- database): devices, their inventory, addresses, installed software and published status.
CREATE TABLE DEVICES (
  DeviceKey int NOT NULL,
  GUID nvarchar(64) NULL,
  qeguid nvarchar(64) NULL,
  Name nvarchar(255) NULL,
  fullDNSName nvarchar(255) NULL,
  ProductName nvarchar(255) NULL,
  ProductType int NULL,
  timestamp int NULL,
  CONSTRAINT PK_DEVICES PRIMARY KEY CLUSTERED (DeviceKey)
)
GO
CREATE TABLE DB_DEVICEINFOEX (
  DeviceKey int NOT NULL,
  SerialNumber nvarchar(64) NULL,
  OSName nvarchar(255) NULL,
  OSVersion nvarchar(255) NULL,
  OSDescription nvarchar(255) NULL,
  CONSTRAINT PK_DB_DEVICEINFOEX PRIMARY KEY CLUSTERED (DeviceKey)
)
GO
CREATE TABLE IPADDRESS (
  DeviceKey int NOT NULL,
  ipindex int NOT NULL,
  IPAddress nvarchar(64) NULL,
  IPAddressNumber bigint NULL,
  CONSTRAINT PK_IPADDRESS PRIMARY KEY CLUSTERED (DeviceKey, ipindex)
)
GO
CREATE TABLE CIM_SOFTWAREIDENTITY (
  NodeId int NOT NULL,
  TARGETTYPE nvarchar(255) NULL,
  VERSIONSTRING nvarchar(64) NULL,
  SnapshotID int NULL
)
GO
CREATE INDEX IX_CIM_SOFTWAREIDENTITY ON CIM_SOFTWAREIDENTITY (NodeId)
GO
CREATE TABLE ruxstatus (
  devicekey int NOT NULL,
  perfstatus int NULL,
  CONSTRAINT PK_ruxstatus PRIMARY KEY CLUSTERED (devicekey)
)
GO
