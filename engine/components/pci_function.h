// One row of a server's PCI function table: the bus, device and function numbers and the
// class code from which the PCI subsystem derives the kinds of its slot-table record.
// A plain record owned by the PCI subsystem; used under the server's lock.
#pragma once

#include <cstdint>
#include <string>

struct PCIFunction {
  int32_t m_iBusNumber = 0;
  int32_t m_iDeviceNumber = 0;
  int32_t m_iFunctionNumber = 0;
  int32_t m_iBaseClass = 0;
  int32_t m_iSubclass = 0;
  int32_t m_iProgrammingInterface = 0;
  std::string m_sName;
};
