// The lock that lets the three list pages run one at a time, for the whole of each request,
// and keeps the discovered-server copy of the service start from overlapping a page's copy.
// Taken first of all engine locks; re-entrant for its holder; handed to its waiters in their
// order of arrival. One object for the life of the process; any thread.
#pragma once

#include "foundation/gate_lock.h"

extern GateLock ListPageLock;
