-- The board name under which the agents list the dual-channel adapter's second function
-- when no adapter of the host-controller table claims it.
INSERT INTO Supported_FC_HBA_Names (PCI_Name, Model_Id) VALUES ('Dual Port Fibre Channel Adapter', 13)
GO
