// Readers of the stored configuration texts: item lists (Cfg_Text, Cfg_Issues,
// Static_Analysis: items of the form $"text"| one after the other), the configuration-tree
// text split into lines, and the conversion of a tree line of schema version 1 to the
// current form. Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

// One entry per item, marker, quotes and end marker blanked: "  text  ". A marker counts only
// where an item begins (the start of the text or right after the previous item's "|") and is
// followed by a double quote, so a marker inside an item's text (a share "C$") starts none.
std::vector<std::string> SplitItemList(std::string marker, std::string text);
// The same with only the marker and the end marker blanked: ' "text" '.
std::vector<std::string> SplitItemListText(std::string marker, std::string text);
// The parts between separators, the last one too (also when empty).
std::vector<std::string> SplitText(std::string separator, std::string text);
// A tree line of schema version 1 in the current form; a line too short for it unchanged.
std::string UpgradeConfigTreeLine(std::string line);
