// The request tags of the three list pages (discovered servers, monitored servers, monitored
// storage): a GET answers one page of the list as script constructor calls followed by the
// paging, sorting and time lines; a POST first carries out the button pressed ("Update Server
// List", "Search", "Stop Selected", "Apply"). Each request holds the list-page lock from
// start to end, so list requests run one at a time; called on the web library's threads.
#pragma once

#include "platform/web/kluv.h"

int GetDiscoveredServerList(WebRequest* request, PageWriter write);
int GetLicensedServerList(WebRequest* request, PageWriter write);
int GetLicensedStorageList(WebRequest* request, PageWriter write);
