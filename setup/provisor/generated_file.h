// Files the set-up writes whole, through the one file writer: a reader sees the old file or
// the new one, the file keeps its mode and owner, and nothing is ever written through a link
// planted at its name. The set-up's own files (scripts, control files, the product's
// settings file) replace such a link; the files it shares with other programs (the Oracle
// client's name file, the management server's settings) refuse it with a debug-output line,
// since the link is the administrator's. Pure file operations; any thread.
#pragma once

#include <sys/types.h>

#include <string>

namespace setup {

// Writes `text` as the file `path` (a new file gets `mode`); false, with the reason on the
// debug output, when it cannot be written: the step that needs the file then fails.
bool WriteGeneratedFile(const std::string& path, const std::string& text, mode_t mode = 0644);
// The same for a file shared with other programs: a link at its name fails the write.
bool WriteSharedFile(const std::string& path, const std::string& text);
// Appends `text` to a log the set-up keeps (made when missing, as the umask allows). A link
// at its name is never written through, and a folder there is no log: false, with the reason
// on the debug output.
bool AppendSetUpLog(const std::string& path, const std::string& text);

}  // namespace setup
