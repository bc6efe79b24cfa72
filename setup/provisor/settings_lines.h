// Line-oriented reading and extending of the management server's settings files, as the
// set-up libraries do it: whole lines, each read once, compared after trimming their end.
// Stateless; any thread (an extension holds the file's shared-edit lock).
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// True when the file can be read and one of its lines, trimmed at its end, equals the given
// line trimmed at its end. False when the file cannot be opened or holds no such line.
bool FileHasLine(const std::string& path, const std::string& line);

// Appends the lines that FileHasLine does not find: a missing first line as a line break,
// the line and a line break; a missing second line as the line and a line break, started
// on a line of its own when the file does not end with one. 0 done (or nothing to do), -1
// when the file cannot be read or written whole (a link at it is refused).
int32_t AppendMissingLines(const std::string& path, const std::string& first, const std::string& second);

// The value (the rest of the line after the first "=") of the first line whose key (the
// text before it) equals `key` exactly; empty when no line has the key. False when the
// file cannot be opened. Lines are read whole.
bool ReadSettingValue(const std::string& path, const std::string& key, std::string* pValue);

// The management server's folder: registry InstallPath of its settings key (" " when absent).
std::string ManagementServerFolder();
// Its "\config\database.props", as a path on this machine.
std::string ManagementDatabaseProps();

}  // namespace setup
