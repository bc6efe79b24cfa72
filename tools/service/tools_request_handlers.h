// The handlers of the Tools request tags, one per tag of ToolsRequestTable, and the answer
// every handler gives when the product database cannot be reached. Handlers run on the web
// server's threads, several at a time: each works on its own request and local objects.
#pragma once

#include "platform/web/kluv.h"

namespace TAVTools {

// The list, purge and report pages.
int GetLoggedServerList(WebRequest* request, PageWriter write);
int GetCSVReportList(WebRequest* request, PageWriter write);
int GetHTMReportList(WebRequest* request, PageWriter write);
int GetSAReportList(WebRequest* request, PageWriter write);
int GetCSVQueryReportList(WebRequest* request, PageWriter write);
int GetHTMQueryReportList(WebRequest* request, PageWriter write);
int GetSAQueryReportList(WebRequest* request, PageWriter write);

// The playback and device pages.
int StatusDetails(WebRequest* request, PageWriter write);
int GraphDetails(WebRequest* request, PageWriter write);
int InventoryDetails(WebRequest* request, PageWriter write);
int TreePageFile(WebRequest* request, PageWriter write);
int StaticAnalysisPageDetails(WebRequest* request, PageWriter write);
int MenuDetails(WebRequest* request, PageWriter write);
int PlaybackSessionDetails(WebRequest* request, PageWriter write);
int LaunchSessionDetails(WebRequest* request, PageWriter write);
int RedirectSessionDetails(WebRequest* request, PageWriter write);

}  // namespace TAVTools

// Writes "errno=0;\n " and answers true when the product database cannot be reached
// (IsDatabaseReachable); answers false and writes nothing otherwise. Every handler calls it
// before it touches the database.
bool AnswerIfDatabaseUnreachable(WebRequest* request, PageWriter write);
// The same answer, written unconditionally (for a second database found unreachable).
void WriteDatabaseUnreachable(WebRequest* request, PageWriter write);
// A catalog that would not open for want of descriptors is no unreachable database and no
// empty list: the request is answered 503 (with Retry-After) instead. Whether it is.
bool AnswerUnavailableIfOutOfDescriptors(WebRequest* request);
