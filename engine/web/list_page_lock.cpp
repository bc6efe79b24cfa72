#include "engine/web/list_page_lock.h"

// Many page clients at once each hold it for a whole request: in arrival order, no request
// waits through many others' turns (measured with 20 clients: p99 20 -> 32 ms without).
GateLock ListPageLock(GateLock::Order::Arrival);
