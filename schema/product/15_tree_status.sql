-- The servers' per-node status of each sample as schema versions 1 and 2 kept it; newer
-- versions keep it in Server_Metrics. Old rows stay until their history is purged.
CREATE TABLE Tree_Status (
  TAV_Device_Key int NOT NULL,
  Sample_Time datetime NOT NULL,
  Node_Seq int NOT NULL,
  Tree_Status nvarchar(1024) NULL
)
GO
CREATE INDEX IX_Tree_Status ON Tree_Status (TAV_Device_Key, Sample_Time)
GO
