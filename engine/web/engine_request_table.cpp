/*
 * Joins the tag names that pages ask for to the handlers of the device pages and the list pages;
 * it holds no logic of its own.
 */
#include "engine/web/engine_request_table.h"

#include "engine/web/device_page_tags.h"
#include "engine/web/list_page_tags.h"

// No count is exported, so the empty pair must stay last.
const KLUVHtmlTag EngineRequestTable[] = {
    {"AdminConnect", AdminConnect},
    {"TreeInput", TreeInput},
    {"TreeUpdate", TreeUpdate},
    {"GetStatusDetails", GetStatusDetails},
    {"MenuDetails", MenuDetails},
    {"InventoryDetails", InventoryDetails},
    {"DeviceMonitored", DeviceMonitored},
    {"StaticAnalysis", StaticAnalysis},
    {"GetGraphDetails", GetGraphDetails},
    {"IsDeviceActive", IsDeviceActive},
    {"GetDiscoveredServerList", GetDiscoveredServerList},
    {"GetLicensedServerList", GetLicensedServerList},
    {"GetCfgIssues", GetCfgIssues},
    {"GetLicensedStorageList", GetLicensedStorageList},
    {nullptr, nullptr},
};
