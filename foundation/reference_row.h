// Reads the one row of a reference table that a model lookup asks for. Opens and closes a
// connection of its own; any thread.
#pragma once

#include <functional>
#include <string>

class AdoRecordSet;

// True when the query yields exactly one row, which `read` takes before the connection is
// closed. False for no row, several rows, a failed query or unreadable settings (database
// failures are logged by the database interface).
bool ReadReferenceRow(const std::string& query, const std::function<void(AdoRecordSet&)>& read);
