// One model of network adapter from the reference table Supported_NICs, looked up by the
// board name the agents report for a PCI device: whether it is a supported model, its
// names, whether it is embedded, two-port, a base card or an upgrade module, its speed in
// Mbit/s and its PCI speed. A value held by the network subsystem's adapter step and by each
// port; Load opens its own database connection on the calling thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/pci_speed.h"

class NICModel {
 public:
  static constexpr const char* kUnknownId = "Unknown";
  static constexpr const char* kUnknownName = "Network Adapter";

  NICModel() = default;

  // Looks the board name up without its white space, then, for some makers' names, by the
  // "NC" number in the name. Fills the record either way; returns whether it was found.
  bool Load(const std::string& boardName);
  // The fallback key's number: the digits after " NC" in a name that begins with "DV " or
  // "Torvex " and has at least 7 characters from " NC" on; 0 when there is none.
  static int32_t FallbackNumber(const std::string& boardName);

  bool IsFound() const { return m_bFound; }
  const std::string& GetModelId() const { return m_sModelId; }
  const std::string& GetModelName() const { return m_sModelName; }
  int32_t GetEmbedded() const { return m_iEmbedded; }
  int32_t GetMultiPort() const { return m_iMultiPort; }
  int32_t GetBaseCard() const { return m_iBaseCard; }
  int32_t GetDaughterCard() const { return m_iDaughterCard; }
  int32_t GetSupportedMbit() const { return m_iSupportedMbit; }
  const PCISpeed& GetSupportedPci() const { return m_supportedPci; }

  // Tests: a model as if read from the table.
  void SetForTest(const std::string& id, const std::string& name, int32_t embedded, int32_t multiPort,
                  int32_t baseCard, int32_t daughterCard, int32_t supportedMbit, int32_t pciCode);

 private:
  bool Query(const std::string& key);
  void SetNotFound();

  bool m_bFound = false;
  std::string m_sModelId;
  std::string m_sModelName;
  int32_t m_iEmbedded = 0;
  int32_t m_iMultiPort = 0;
  int32_t m_iBaseCard = 0;
  int32_t m_iDaughterCard = 0;
  int32_t m_iSupportedMbit = 0;
  PCISpeed m_supportedPci{PCISpeed::kUnknown};
};
