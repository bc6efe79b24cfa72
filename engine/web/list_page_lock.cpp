#include "engine/web/list_page_lock.h"

// Many page clients at once each hold it for a whole request: in arrival order, no request
// waits through many others' turns (20 clients on 4 processors: p99 25-35 ms when any
// waiter could take it, 7-23 ms in arrival order).
GateLock ListPageLock(GateLock::Order::Arrival);
