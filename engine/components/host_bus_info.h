// One host bus of a server model as the reference table Supported_Server_PCI describes it:
// sort order, name, supported PCI speed and whether the bus is shown. Filled by Load; a
// bus the table does not know gets a name made from its number. A plain record of the PCI
// subsystem's bus building; any thread (each Load opens its own connection).
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/pci_speed.h"

struct HostBusInfo {
  // Reads the model's row for the bus (the model key is NormalizeModelName of the product
  // name). True with the row's values when exactly one row exists; otherwise false with
  // the name "Bus n", code 1, sort order n, displayed.
  bool Load(const std::string& modelName, int32_t busNumber);

  int32_t m_iBusNumber = 0;
  bool m_bDisplayed = false;
  int32_t m_iSortOrder = 0;
  PCISpeed m_supportedSpeed{PCISpeed::kUnknown};
  std::string m_sBusName = "<!=PPHT_Unknown=RUXMSG>Unknown<!/PPHT_Unknown>";
};
