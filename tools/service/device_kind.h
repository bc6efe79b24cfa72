// Whether a logged device key names a server or a network-storage enclosure: a key on the
// storage list is an enclosure, any other a server. Opens its own connection; any thread.
#pragma once

#include <cstdint>

namespace TAVTools {
// True when the key is not in the storage list; false when it is or the database cannot be
// opened.
bool IsServerDevice(int32_t deviceKey);
}  // namespace TAVTools
