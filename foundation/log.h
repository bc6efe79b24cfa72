// The service's diagnostic log: appended only while the file exists (creating it turns
// logging on, deleting it turns it off), under a process-wide lock, every line headed by the
// local timestamp and the lines of one call written in one write. Texts are written
// literally, never used as a format. A call that would take the file past its size bound
// first renames it to "<name>.1" (replacing an older one) and starts it again, so a flood
// of lines never fills the disk. The log keeps its file open for appending and never gives
// that descriptor up (a file made anew at its path takes the held descriptor's place in one
// step): a process that has no other left still writes its lines, the first of such a spell
// preceded by a note that says so. Lines lost all the same (the file there but not openable
// for want of descriptors or memory) are told, with their count and the time of the first,
// in a line before the next one written. Any thread; the log lock is the innermost lock.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/server_state.h"

// Each returns true when its lines were written, false when the log file is absent or
// cannot be opened for appending; none throws.
bool Log(const std::string& text);
bool LogDetail(const std::string& subject, const std::string& text);
bool LogServerState(const std::string& serverName, int state);
bool LogComError(const std::string& operation, int32_t errorNumber, const std::string& message,
                 const std::string& description);
bool LogQueryError(const std::string& operation, int32_t errorNumber, const std::string& message,
                   const std::string& description, const std::string& query);

// The log's place below the product base folder, as a system path text; the engine uses
// "\TAVLog.txt" (the default), the Tools service "\TAVTools\TAVToolsLog.txt". Call before
// the first write; the full path is fixed at the first write.
void SetLogRelativePath(const std::string& rest);
// Tests: use this file path from now on (an empty text rebuilds it at the next write).
void SetLogPathForTest(const std::string& path);

// Tests: whether the log keeps its file's descriptor (it does unless told otherwise).
void SetLogReserveForTest(bool keep);

// The size bound of the log file (and of its one older copy).
inline constexpr uint64_t kLogFileBytes = 8u << 20;
// Tests: use this bound from now on (0 restores kLogFileBytes).
void SetLogSizeBoundForTest(uint64_t bytes);
