// One IP address of a server's Ethernet interface: its dotted text, its value as a 32-bit
// number (for sorting) and the connection whose interface has it. Owned by the
// IpAddressList that holds it; used under the server's lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/framework/text_lines.h"

class NetworkConnection;

class IpAddressEntry {
 public:
  IpAddressEntry(const std::string& text, uint32_t value, NetworkConnection* connection)
      : m_sText(text), m_uValue(value), m_pConnection(connection) {}

  // The address's line of the network inventory: the address in bold and the team that
  // carries it, or that it cannot be traced to a NIC.
  void WriteLine(TextLines& lines) const;

  const std::string& GetText() const { return m_sText; }
  uint32_t GetValue() const { return m_uValue; }
  NetworkConnection* GetConnection() const { return m_pConnection; }

 private:
  std::string m_sText;
  uint32_t m_uValue;
  NetworkConnection* m_pConnection;  // not owned
};
