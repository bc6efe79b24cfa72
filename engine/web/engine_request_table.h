// The engine's request-tag table, exported under "/TAV" at service start: {tag name,
// handler} pairs ended by an empty pair. The web library calls the handlers on its own
// threads.
#pragma once

#include "platform/web/kluv.h"

extern const KLUVHtmlTag EngineRequestTable[];
