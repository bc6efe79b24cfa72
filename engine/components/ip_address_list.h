// An ordered list of IP addresses, each with the connection that has it: one per Ethernet
// connection and one for the whole server. Owns its entries; used under the server's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/ip_address_entry.h"
#include "engine/framework/text_lines.h"

class NetworkConnection;

class IpAddressList {
 public:
  // The value of an empty list: sorts after every real address.
  static constexpr uint32_t kNoAddressValue = 4294967295u;

  IpAddressList() = default;
  IpAddressList(const IpAddressList&) = delete;
  IpAddressList& operator=(const IpAddressList&) = delete;

  void Add(const std::string& text, uint32_t value, NetworkConnection* connection);
  // Ascending by value, compared unsigned.
  void SortByValue();
  uint32_t GetFirstValue() const;
  // "None!" when empty.
  void GetFirstText(std::string& text) const;
  // The only address, "multiple IP" or "No IP".
  void GetSummaryText(std::string& text) const;
  // One item per address, in list order.
  void AppendTexts(TextLines& lines) const;
  void Clear();

  size_t GetCount() const { return m_entries.size(); }
  const IpAddressEntry& GetEntry(size_t i) const { return *m_entries[i]; }

 private:
  std::vector<std::unique_ptr<IpAddressEntry>> m_entries;
};
