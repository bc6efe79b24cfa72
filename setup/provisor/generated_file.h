// Files the set-up writes whole, through the one file writer: a reader sees the old file or
// the new one, and the file keeps its mode, owner and attributes. The set-up's own files
// (scripts, control files, the product's settings file) replace a link planted at their
// name; the files it shares with other programs (the Oracle client's name file, the
// management server's settings) follow the administrator's link and write the file it
// names, unless the link lies in a folder every user may write and is a stranger's, which
// is refused with a debug-output line. Pure file operations; any thread.
#pragma once

#include <string>

namespace setup {

// Writes `text` as the file `path` (a new file gets 0644 less the umask); false, with the
// reason on the debug output, when it cannot be written: the step that needs the file then fails.
bool WriteGeneratedFile(const std::string& path, const std::string& text);
// The same for a file that holds a secret: it is 0600 before its first byte, whatever stood
// at the name, and its text never reaches another name of an old file.
bool WriteSecretFile(const std::string& path, const std::string& text);
// The same for a file shared with other programs: a link at its name is followed.
bool WriteSharedFile(const std::string& path, const std::string& text);
// Appends `text` to a log the set-up keeps (made when missing, as the umask allows). A link
// at its name is never written through, and a folder there is no log: false, with the reason
// on the debug output.
bool AppendSetUpLog(const std::string& path, const std::string& text);
// Reads the file `path` whole into *pText; false, with the reason in *pReason, when it cannot
// be: a folder or anything but a regular file at its name is no file to read, and with
// `followLink` false neither is a link. Never waits on a pipe's writer.
bool ReadSetUpFile(const std::string& path, bool followLink, std::string* pText, std::string* pReason);

}  // namespace setup
