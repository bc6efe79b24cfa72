// One entry of the agent's slot list: the next-to-last and the last index component of its
// row (the last is a slot number); the other two fields are not filled. A plain record
// owned by the PCI subsystem; used under the server's lock.
#pragma once

#include <cstdint>

struct BusLocation {
  int32_t m_iFirst = -1;
  int32_t m_iSlot = -1;
  int32_t m_iThird = -1;
  int32_t m_iFourth = -1;
};
