// Readers of the stored item lists (configuration text, issues, static analysis): each
// item is stored as "$", the text in double quotes and "|". Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

// One entry per item: the marker, both quotes and the end marker blanked (two blanks, the
// text, two blanks).
std::vector<std::string> SplitItemList(const std::string& marker, std::string text);
// The same with only the marker and the end marker blanked, so each entry is a blank, the
// quoted text and a blank.
std::vector<std::string> SplitItemListText(const std::string& marker, std::string text);
