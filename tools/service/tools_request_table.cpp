/*
 * Binds each tag name a page can request to the handler that answers it; the service hands the
 * table to its host as the request table.
 */
#include "tools/service/tools_request_table.h"

#include "tools/service/tools_request_handlers.h"

// The header's extern declaration gives this const array external linkage; without that include it
// would be private to this file. The null pair ends the table, so a new tag goes above it.
const KLUVHtmlTag ToolsRequestTable[] = {
    {"GetLoggedServerList", TAVTools::GetLoggedServerList},
    {"GetCSVReportList", TAVTools::GetCSVReportList},
    {"GetHTMReportList", TAVTools::GetHTMReportList},
    {"GetSAReportList", TAVTools::GetSAReportList},
    {"GetCSVQueryReportList", TAVTools::GetCSVQueryReportList},
    {"GetHTMQueryReportList", TAVTools::GetHTMQueryReportList},
    {"GetSAQueryReportList", TAVTools::GetSAQueryReportList},
    {"StatusDetails", TAVTools::StatusDetails},
    {"GraphDetails", TAVTools::GraphDetails},
    {"InventoryDetails", TAVTools::InventoryDetails},
    {"TreePageFile", TAVTools::TreePageFile},
    {"StaticAnalysisPageDetails", TAVTools::StaticAnalysisPageDetails},
    {"MenuDetails", TAVTools::MenuDetails},
    {"PlaybackSessionDetails", TAVTools::PlaybackSessionDetails},
    {"LaunchSessionDetails", TAVTools::LaunchSessionDetails},
    {"RedirectSessionDetails", TAVTools::RedirectSessionDetails},
    {nullptr, nullptr},
};
