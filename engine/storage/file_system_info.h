// One file system (logical disk) of a server as its agent reports it: size and use, shown in
// the storage node's configuration text and logged as a File_System_Cfg row. A plain record
// owned by the FileSystemSubsystem; used under the server's lock.
#pragma once

#include <cstdint>
#include <string>

class FileSystemInfo {
 public:
  // "<b>description</b>", followed by the use when the total is known.
  std::string GetLine() const;
  // Percentage used, rounded down; 0 when the total is not above 0.
  int GetPercentUsed() const;
  const std::string& GetDescription() const { return m_sDescription; }
  // Keeps the text up to its first NUL byte: a statement text ends there.
  void SetDescription(const std::string& text);

  int32_t GetIndex() const { return m_iIndex; }
  void SetIndex(int32_t v) { m_iIndex = v; }
  int32_t GetTotalMBytes() const { return m_iTotalMBytes; }
  void SetTotalMBytes(int32_t v) { m_iTotalMBytes = v; }
  int32_t GetUsedMBytes() const { return m_iUsedMBytes; }
  void SetUsedMBytes(int32_t v) { m_iUsedMBytes = v; }
  int32_t GetTotalAllocUnits() const { return m_iTotalAllocUnits; }
  void SetTotalAllocUnits(int32_t v) { m_iTotalAllocUnits = v; }
  int32_t GetUsedAllocUnits() const { return m_iUsedAllocUnits; }
  void SetUsedAllocUnits(int32_t v) { m_iUsedAllocUnits = v; }

 private:
  int32_t m_iIndex = 0;
  std::string m_sDescription;
  int32_t m_iTotalMBytes = 0;
  int32_t m_iUsedMBytes = 0;
  int32_t m_iTotalAllocUnits = 0;
  int32_t m_iUsedAllocUnits = 0;
};
