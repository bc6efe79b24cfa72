/*
 * Works byte by byte on a copy, so a name that isn't empty keeps its length: "a/b:1" becomes
 * "a_b_1".
 */
#include "foundation/device_file_name.h"

std::string DeviceFileName(const std::string& deviceName) {
  std::string name = deviceName;
  bool bOnlyDots = true;
  for (char& c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f) c = '_';
    // Sees the replaced character, so "./" becomes "._" here.
    if (c != '.') bOnlyDots = false;
  }
  // "." and ".." would name the folder itself or its parent.
  if (bOnlyDots) {
    for (char& c : name) c = '_';
    if (name.empty()) name = "_";
  }
  return name;
}
