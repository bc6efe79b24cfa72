// Files the set-up writes whole (scripts, control files, the product's settings file, the
// Oracle client's name file, the management server's settings): through the one file writer,
// so a reader sees the old file or the new one, a link planted at the name is refused with a
// debug-output line and nothing is written through it, and the file keeps its mode and
// owner. Pure file operations; any thread.
#pragma once

#include <sys/types.h>

#include <string>

namespace setup {

// Writes `text` as the file `path` (a new file gets `mode`); false, with the reason on the
// debug output, when it cannot be written: the step that needs the file then fails.
bool WriteGeneratedFile(const std::string& path, const std::string& text, mode_t mode = 0644);

}  // namespace setup
