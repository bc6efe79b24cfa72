#include "engine/web/list_page_lock.h"

GateLock ListPageLock;
