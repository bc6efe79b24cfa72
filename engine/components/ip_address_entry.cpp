/*
 * Writes the inventory line for an address by following its connection to the NIC team.
 */
#include "engine/components/ip_address_entry.h"

#include "engine/components/network_connection.h"
#include "engine/components/nic_team.h"

void IpAddressEntry::WriteLine(TextLines& lines) const {
  std::string line = "<b>" + m_sText + "</b>";
  // Both links may be null: an address without a connection, or a connection without a team,
  // counts as untraced.
  if (m_pConnection != nullptr && m_pConnection->GetTeam() != nullptr) {
    line += "<!=IPAT_Is_Sup_By=RUXMSG> is supported by <!/IPAT_Is_Sup_By>" +
            m_pConnection->GetTeam()->GetSupportName() + "<!=IPAT_Period=RUXMSG>.<!/IPAT_Period>";
  } else {
    line += "<!=IPAT_Not_Traced_Sup_Nic=RUXMSG> can not be traced to the supporting NIC.<!/IPAT_Not_Traced_Sup_Nic>";
  }
  lines.push_back(line);
}
