-- The monitored and discovered server lists and the licensed storage list.
CREATE TABLE TAV_Monitored_Servers (
  TAV_Device_Key int NOT NULL,
  Server_Serial nvarchar(64) NULL,
  Mode_Of_Operation int NULL,
  Analysis_Samples int NULL,
  Sample_Seconds int NULL,
  Currently_Discovered int NULL,
  Is_Monitored int NULL,
  CONSTRAINT PK_TAV_Monitored_Servers PRIMARY KEY CLUSTERED (TAV_Device_Key)
)
GO
CREATE INDEX IX_TAV_Monitored_Servers_Serial ON TAV_Monitored_Servers (Server_Serial)
GO
CREATE TABLE TAV_Discovered_Servers (
  Corvane_Device_Key int NOT NULL,
  Corvane_GUID nvarchar(64) NULL,
  Server_Name nvarchar(255) NULL,
  Product_Name nvarchar(255) NULL,
  Server_Serial nvarchar(64) NULL,
  OS_Name nvarchar(255) NULL,
  OS_Version nvarchar(255) NULL,
  OS_Description nvarchar(255) NULL,
  Server_IP nvarchar(64) NULL,
  Server_IP_Number bigint NULL,
  Agent_Version nvarchar(64) NULL
)
GO
CREATE INDEX IX_TAV_Discovered_Servers_Serial ON TAV_Discovered_Servers (Server_Serial)
GO
CREATE TABLE TAV_Licensed_Storage (
  TAV_Device_Key int NOT NULL,
  Name nvarchar(255) NULL,
  Serial_Number nvarchar(64) NULL,
  Analysis_Samples int NULL,
  Log_Statistics int NULL,
  Perf_Status int NULL,
  Model_Name nvarchar(255) NULL,
  CONSTRAINT PK_TAV_Licensed_Storage PRIMARY KEY CLUSTERED (TAV_Device_Key)
)
GO
CREATE INDEX IX_TAV_Licensed_Storage_Serial ON TAV_Licensed_Storage (Serial_Number)
GO
-- Every product device key in use: the servers' and enclosures' list rows and the servers'
-- history. A new monitored server takes a key above all of them, so that no key is ever
-- given twice and no history of one device is read as another's.
CREATE VIEW TAV_Devices AS
  SELECT TAV_Device_Key FROM TAV_Monitored_Servers
  UNION SELECT TAV_Device_Key FROM TAV_Licensed_Storage
  UNION SELECT TAV_Device_Key FROM Server_Cfg
GO
-- The last device key handed out. Every new device-list row takes its key through this
-- row (above it and above every key in use), so that no key is handed out twice.
CREATE TABLE TAV_Device_Key_Counter (
  Last_Key int NOT NULL
)
GO
-- Only into an empty table: the script run again on the database keeps the one row and the
-- key it has reached.
INSERT INTO TAV_Device_Key_Counter (Last_Key)
  SELECT 0 FROM (SELECT count(*) AS Counted FROM TAV_Device_Key_Counter) Existing WHERE Existing.Counted = 0
GO
