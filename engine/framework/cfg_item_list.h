// The one-column form of a list of texts stored in Static_Analysis, Cfg_Text and Cfg_Issues:
// each item as a dollar sign, a double quote, the item unchanged, a double quote and a
// vertical bar, the items one after another. The Tools service splits it back. Pure.
#pragma once

#include <string>

#include "engine/framework/text_lines.h"

std::string CfgItemList(const TextLines& items);
