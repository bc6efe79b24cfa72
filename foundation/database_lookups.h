// Two lookups on top of the database interfaces: whether the product database answers at
// all (for the page request handlers), and a device's full DNS name from the management
// server's database (for the SNMP community lookup). Each builds its own local interface
// object and keeps no state; any thread.
#pragma once

#include <cstdint>
#include <string>

// False only when the open's error names an unreachable database ("ORA-12500", or the SQL
// Server text for a server that does not exist); an open that succeeds and every other
// failure (a refused login among them) count as reachable. A CWOLKException of the open
// passes through.
bool IsProductDatabaseReachable();

// "fullDNSName" of the device's row in Devices (trailing white space removed; " " when the
// value is null); empty when there is not exactly one row or the database cannot be read.
std::string GetFullDnsName(int32_t deviceKey);
