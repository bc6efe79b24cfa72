// Reads a configuration-tree file back into the text stored in the configuration rows'
// Cfg_Tree: whole lines of any length, each line's last character (its line feed, or the
// last character of an unterminated last line) becoming a blank, followed by a line feed,
// so that a written line "..., tail \n" is stored as "..., tail  \n". Any thread.
#pragma once

#include <string>

// False, text unchanged, when the file cannot be opened; an empty file gives "".
bool ReadTreeFileText(const std::string& path, std::string& text);
