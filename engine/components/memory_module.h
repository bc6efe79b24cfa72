// One memory socket of a monitored server, as the agents' module table reports it: board,
// socket, size and module type. A plain record owned by MemorySubsystem's module list;
// used under the server's lock.
#pragma once

#include <cstdint>
#include <string>

class MemoryModule {
 public:
  // Stores the code (as a 16-bit value) and its type text.
  void SetModuleType(int32_t code);

  uint16_t GetBoard() const { return m_uBoard; }
  void SetBoard(uint16_t board) { m_uBoard = board; }
  uint16_t GetModuleId() const { return m_uModuleId; }
  void SetModuleId(uint16_t id) { m_uModuleId = id; }
  const std::string& GetTypeText() const { return m_sTypeText; }
  int32_t GetTypeCode() const { return m_iTypeCode; }
  uint32_t GetSize() const { return m_uSize; }
  void SetSize(uint32_t megabytes) { m_uSize = megabytes; }

 private:
  uint16_t m_uBoard = 0;
  uint16_t m_uModuleId = 0;
  std::string m_sTypeText;
  int32_t m_iTypeCode = 0;
  // MB; 0 is an empty socket. 32 bits: modules of 64 GB and more would wrap a 16-bit size.
  uint32_t m_uSize = 0;
};
