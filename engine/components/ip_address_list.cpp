/*
 * Keeps addresses in insertion order until SortByValue is called, and answers for the first entry
 * or the whole list.
 */
#include "engine/components/ip_address_list.h"

#include <utility>

void IpAddressList::Add(const std::string& text, uint32_t value, NetworkConnection* connection) {
  m_entries.push_back(std::make_unique<IpAddressEntry>(text, value, connection));
}

// Swaps the owning pointers, so the entries themselves stay where they are in memory. Value
// 3232235521 sorts after 167772161; as a signed number it would be negative and come first.
void IpAddressList::SortByValue() {
  for (size_t i = 0; i + 1 < m_entries.size(); ++i)
    for (size_t j = i + 1; j < m_entries.size(); ++j)
      if (m_entries[j]->GetValue() < m_entries[i]->GetValue()) std::swap(m_entries[i], m_entries[j]);
}

// This is the lowest address only after SortByValue; before that it is the first one added.
uint32_t IpAddressList::GetFirstValue() const {
  return m_entries.empty() ? kNoAddressValue : m_entries.front()->GetValue();
}

void IpAddressList::GetFirstText(std::string& text) const {
  text = m_entries.empty() ? "<!=IPAT_None=RUXMSG>None!<!/IPAT_None>" : m_entries.front()->GetText();
}

void IpAddressList::GetSummaryText(std::string& text) const {
  if (m_entries.empty()) text = "<!=IPAT_No_Ip=RUXMSG>No IP<!/IPAT_No_Ip>";
  else if (m_entries.size() == 1) text = m_entries.front()->GetText();
  else text = "<!=IPAT_Multiple_Ip=RUXMSG>multiple IP<!/IPAT_Multiple_Ip>";
}

void IpAddressList::AppendTexts(TextLines& lines) const {
  for (const auto& e : m_entries) lines.push_back(e->GetText());
}

void IpAddressList::Clear() { m_entries.clear(); }
