-- Processor and memory-module configuration rows.
CREATE TABLE Processor_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Processor_Id int NULL,
  Slot int NULL,
  Socket int NULL,
  Name nvarchar(255) NULL,
  MHz int NULL,
  Step int NULL,
  FSB_Speed int NULL,
  Cache_Level int NULL,
  Cache_KB int NULL,
  Description nvarchar(1024) NULL
)
GO
CREATE INDEX IX_Processor_Cfg ON Processor_Cfg (TAV_Device_Key, Cfg_Time)
GO
CREATE TABLE Memory_Module_Cfg (
  TAV_Device_Key int NOT NULL,
  Cfg_Time datetime NOT NULL,
  Board int NULL,
  Module_Id int NULL,
  MBytes int NULL,
  Type int NULL
)
GO
CREATE INDEX IX_Memory_Module_Cfg ON Memory_Module_Cfg (TAV_Device_Key, Cfg_Time)
GO
