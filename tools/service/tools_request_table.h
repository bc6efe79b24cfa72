// The request tags of the Tools pages under "/tavtools", in the order the web library is
// given them, ended by a pair of nulls. Constant; read by any thread.
#pragma once

#include "platform/web/kluv.h"

extern const KLUVHtmlTag ToolsRequestTable[];
