-- The logged tables of the storage components in the columns by which their history is
-- kept and purged: device key, sample time and configuration time. The components' writers
-- bring the full tables; these stand only until then (a table made already is kept).
CREATE TABLE IF NOT EXISTS OS_Physical_Disk_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Cfg_Time datetime NOT NULL
)
GO
CREATE TABLE IF NOT EXISTS NS_Controller_Metrics (
  TAV_Device_Key int NOT NULL,
  Controller_Slot int NULL,
  Sample_Time datetime NOT NULL,
  Cfg_Time datetime NOT NULL
)
GO
CREATE TABLE IF NOT EXISTS NS_Enclosure_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Cfg_Time datetime NOT NULL
)
GO
CREATE TABLE IF NOT EXISTS NS_Phy_Drive_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Cfg_Time datetime NOT NULL
)
GO
CREATE TABLE IF NOT EXISTS NS_SCSI_Bus_Metrics (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Cfg_Time datetime NOT NULL
)
GO
CREATE TABLE IF NOT EXISTS File_System_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL
)
GO
CREATE TABLE IF NOT EXISTS OS_Physical_Disk_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL
)
GO
CREATE TABLE IF NOT EXISTS NS_Controller_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL
)
GO
CREATE TABLE IF NOT EXISTS NS_Enclosure_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL
)
GO
CREATE TABLE IF NOT EXISTS NS_Phy_Drive_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL
)
GO
CREATE TABLE IF NOT EXISTS NS_SCSI_Bus_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL
)
GO
