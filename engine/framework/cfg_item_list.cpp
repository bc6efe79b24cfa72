/*
 * Appends each item in its wrapping, so a and b become $"a"|$"b"| and an empty list an empty text.
 */
#include "engine/framework/cfg_item_list.h"

std::string CfgItemList(const TextLines& items) {
  std::string text;
  for (const std::string& item : items) text += "$\"" + item + "\"|";
  return text;
}
