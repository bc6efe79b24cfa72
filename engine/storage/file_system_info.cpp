/*
 * Formats one file system's name and use as a line of text.
 */
#include "engine/storage/file_system_info.h"

#include <cmath>

#include "foundation/text_helpers.h"

void FileSystemInfo::SetDescription(const std::string& text) {
  m_sDescription = text.substr(0, text.find('\0'));
}

int FileSystemInfo::GetPercentUsed() const {
  if (m_iTotalMBytes <= 0) return 0;
  // Divides as double, since integers would give 0 for a partly full disk; 1999 of 2000 is 99.95
  // and shows as 99, so 100 means full.
  return static_cast<int>(std::floor(static_cast<double>(m_iUsedMBytes) / m_iTotalMBytes * 100));
}

std::string FileSystemInfo::GetLine() const {
  std::string line = "<b>" + m_sDescription + "</b>";
  if (m_iTotalMBytes > 0) {
    line += " " + IntToText(m_iUsedMBytes) + "<!=FST_Mb_Of=RUXMSG> MBytes of <!/FST_Mb_Of>" +
            IntToText(m_iTotalMBytes) + "<!=FST_Mb_Used=RUXMSG> MBytes Used (<!/FST_Mb_Used>" +
            IntToText(GetPercentUsed()) + "<!=FST_Rate=RUXMSG>%).<!/FST_Rate>";
  }
  return line;
}
