#include "engine/components/host_bus_info.h"

// Until the model table is read, every bus is shown under its number.
bool HostBusInfo::Load(const std::string&, int32_t busNumber) {
  m_iBusNumber = busNumber;
  m_sBusName = "<!=PPHT_Bus_SP=RUXMSG>Bus <!/PPHT_Bus_SP>" + std::to_string(busNumber);
  m_supportedSpeed.SetCode(PCISpeed::kUnknown);
  m_iSortOrder = busNumber;
  m_bDisplayed = true;
  return false;
}
