// Whether the Tools request handlers can reach the product database and the management
// server's database at all. Each test opens and releases a connection of its own through a
// local interface object and keeps nothing; any thread, several at a time.
#pragma once

// False only when the open reports the database missing: a description containing
// "ORA-12500" or the SQL Server text for a server that does not exist. A successful open
// and every other error (a refused login among them) count as reachable, so the handler
// goes on and meets that error in its own statements.
bool IsDatabaseReachable();
// The same for the management server's database, testing the text of its dialect only:
// "ORA-12500" when "dbType" is exactly "Oracle", the SQL Server text otherwise.
bool IsManagementDatabaseReachable();
