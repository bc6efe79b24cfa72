#include "engine/web/engine_request_table.h"

const KLUVHtmlTag EngineRequestTable[] = {
    {nullptr, nullptr},
};
