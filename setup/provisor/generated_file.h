// Files the set-up makes whole in its work folders (scripts, control files, the product's
// settings file): written beside their place under a temporary name and then renamed onto
// it, so a symbolic link planted at the name is replaced, never followed, and a reader sees
// the old file or the new one, never a part. Pure file operations; any thread.
#pragma once

#include <sys/types.h>

#include <string>

namespace setup {

// Writes `text` as the file `path` with the permissions `mode`; false (and the old file, or
// the link, left as it was) when it cannot be written.
bool WriteGeneratedFile(const std::string& path, const std::string& text, mode_t mode = 0644);
// Writes all of `text` to an open file; false when a write fails.
bool WriteAll(int fd, const std::string& text);

}  // namespace setup
