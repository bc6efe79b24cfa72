// One Ethernet interface of a monitored server as MIB-II's interface table reports it: its
// interface index, hardware address and IP addresses, the NIC team that carries it, and its
// received and sent octet counters, whose rates give the interface's traffic. Owned by the
// network subsystem; used under the server's lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/ip_address_list.h"
#include "engine/framework/snmp_attribute.h"

class NICTeam;
class SnmpSession;

class NetworkConnection {
 public:
  static constexpr int32_t kEthernetType = 6;  // ifType ethernetCsmacd

  NetworkConnection() = default;
  NetworkConnection(const NetworkConnection&) = delete;
  NetworkConnection& operator=(const NetworkConnection&) = delete;

  // Points the two counters at ifInOctets and ifOutOctets of the interface index.
  void SetUpCounters();
  void AddIpAddress(const std::string& text, uint32_t value);
  // The received counter first; the sent one only when that succeeded.
  bool PrimeCounters(SnmpSession& session);
  // Both counters are always tried; false with the partial flag set when exactly one
  // failed, false with it clear when both failed.
  bool Collect(SnmpSession& session);
  bool CheckCounterOverflow(SnmpSession& session);
  void KeepLastGoodValues();
  void UseLastGoodValues();
  // Both counters have given a rate since the connection was made: the first collection
  // (or prime) only takes their base.
  bool HasRates() const { return m_bReceivedRated && m_bSentRated; }

  bool IsPartial() const { return m_iPartial != 0; }
  int32_t GetInterfaceIndex() const { return m_iInterfaceIndex; }
  void SetInterfaceIndex(int32_t index) { m_iInterfaceIndex = index; }
  int32_t GetInterfaceType() const { return m_iInterfaceType; }
  void SetInterfaceType(int32_t type) { m_iInterfaceType = type; }
  bool GetTeamFlag() const { return m_bTeam; }
  void SetTeamFlag(bool team) { m_bTeam = team; }
  const std::string& GetHardwareAddress() const { return m_sHardwareAddress; }
  void SetHardwareAddress(const std::string& mac) { m_sHardwareAddress = mac; }
  IpAddressList& GetIpAddresses() { return m_ipAddresses; }
  const IpAddressList& GetIpAddresses() const { return m_ipAddresses; }
  NICTeam* GetTeam() const { return m_pTeam; }
  void SetTeam(NICTeam* team) { m_pTeam = team; }
  // Octets per second after a collection.
  SnmpAttribute& GetReceivedOctets() { return m_receivedOctets; }
  SnmpAttribute& GetSentOctets() { return m_sentOctets; }

 private:
  // One counter's collection, noting when it has given its first rate.
  static bool CollectCounter(SnmpAttribute& counter, SnmpSession& session, bool& based, bool& rated);

  int32_t m_iPartial = 0;
  int32_t m_iInterfaceIndex = 0;
  int32_t m_iInterfaceType = 0;
  bool m_bTeam = false;
  std::string m_sHardwareAddress;
  IpAddressList m_ipAddresses;
  NICTeam* m_pTeam = nullptr;  // not owned
  SnmpAttribute m_receivedOctets;
  SnmpAttribute m_sentOctets;
  bool m_bReceivedBased = false;
  bool m_bReceivedRated = false;
  bool m_bSentBased = false;
  bool m_bSentRated = false;
};
