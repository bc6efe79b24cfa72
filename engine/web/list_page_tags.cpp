/*
 * Answers the list pages for discovered servers, monitored servers and storage enclosures with
 * lines of script. Each handler passes its work to RunListTag, which holds the list-page lock,
 * checks the database and stops exceptions. Inside, a posted action runs before the rows are
 * queried, so the same answer already shows its effect. The rows go out first, then the paging and
 * sort values and the time.
 */
#include "engine/web/list_page_tags.h"

#include <strings.h>

#include <exception>
#include <string>
#include <vector>

#include "engine/web/discovered_server_sync.h"
#include "engine/web/list_page_lock.h"
#include "engine/web/list_queries.h"
#include "engine/web/monitored_list_maintenance.h"
#include "foundation/request_parameters.h"
#include "foundation/cwolk_exception.h"
#include "foundation/database_lookups.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/js_escape.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"

namespace {

// Building a std::string from a null pointer is undefined, so the request's method, query string
// and post data all pass through here before use.
std::string NullableText(const char* p) { return p == nullptr ? std::string() : std::string(p); }

// The comparison ignores case, and a request without a method counts as not posted, so its query
// string is read.
bool IsPost(const WebRequest* request) { return strcasecmp(NullableText(request->pszMethod).c_str(), "post") == 0; }

// The page's own answer when the product database cannot be reached; false then.
bool DatabaseAnswers(WebRequest* request, PageWriter write) {
  bool reachable = IsProductDatabaseReachable();
  LogDetail("start", reachable ? "1" : "0");
  // This line is then the whole answer, because RunListTag skips the body.
  if (!reachable) write(request, "errno=%d;\n ", 0);
  return reachable;
}

// "Update Server List": the tables are refreshed before the list is answered; a failure only
// leaves the tables as they were.
void UpdateServerList() {
  // Caught here and not left to RunListTag, so that the list is still answered from the tables as
  // they stand. Exceptions of other types do pass on and end the request.
  try {
    // Takes ListPageLock a second time, which works only because the lock is re-entrant. A false
    // result is not looked at, so the monitored servers are refreshed even when the copy failed; a
    // CWOLKException skips that step.
    SyncDiscoveredServers();
    RefreshMonitoredServers();
  } catch (const CWOLKException& e) {
    Log("Update Server List failed (exception code " + std::to_string(e.GetCode()) + ")");
  }
}

void WriteSortAndTime(WebRequest* request, PageWriter write, int sortColumn, int sortOrder) {
  write(request, "sort_column = %d;\n sort_order= %d; ", sortColumn, sortOrder);
  // Filled because the call needs the argument; the page gets only the returned text.
  std::string iso;
  std::string now = GetTimestampText(iso);
  write(request, "Last_Update = '%s';\n", now.c_str());
}

// Runs one list request inside the list-page lock; anything thrown ends it with a log line.
template <typename Body>
int RunListTag(const char* tag, WebRequest* request, PageWriter write, Body body) {
  // Declared outside the try block, so the lock is still held while a handler below logs, and is
  // released on every way out.
  GateLockGuard guard(ListPageLock);
  try {
    if (DatabaseAnswers(request, write)) body();
  } catch (const CWOLKException& e) {
    Log(std::string(tag) + " - request ended by exception code " + std::to_string(e.GetCode()));
  } catch (const std::exception& e) {
    Log(std::string(tag) + " - request ended by an exception: " + e.what());
  } catch (...) {
    Log(std::string(tag) + " - request ended by an unknown exception");
  }
  // Zero is returned after an exception too; lines written before it are not taken back here.
  return 0;
}

}  // namespace

int GetDiscoveredServerList(WebRequest* request, PageWriter write) {
  return RunListTag("GetDiscoveredServerList", request, write, [&] {
    const bool post = IsPost(request);
    // Parameters come from one source only: a posted request's query string is not read.
    DecodedQuery query(NullableText(post ? request->pszPostData : request->pszQueryString));
    std::string searchText;
    if (post) {
      std::string function = query.GetParam("postfunction");
      if (function == "Update Server List") {
        UpdateServerList();
      } else if (function == "Search") {
        searchText = query.GetParam("searchText");
        // Typed blanks alone count as no search: "web01  " becomes "web01", while "   " becomes
        // empty and gets the placeholder below.
        TrimRight(searchText);
      }
    } else {
      searchText = query.GetParam("searchText");
    }
    // The placeholder goes into the query and also back to the page as searchText. A list update
    // ends up here too, since it reads no search text.
    if (searchText.empty()) searchText = kSearchPlaceholder;
    std::string pageText = query.GetParam("page_no");
    int page = pageText.empty() ? 1 : ParamToInt(pageText);
    // Only written back to the page; the query does not receive it.
    int viewMode = ParamToInt(query.GetParam("view_mode"));
    int sortColumn = ParamToInt(query.GetParam("sort_column"));
    int sortOrder = ParamToInt(query.GetParam("sort_order"));

    std::vector<DiscoveredServerRow> rows;
    int32_t total = QueryDiscoveredServerList(page, sortColumn, sortOrder, rows, searchText);
    for (size_t i = 0; i < rows.size(); ++i) {
      const DiscoveredServerRow& r = rows[i];
      // The index restarts at 0 with each answer, whatever the page number. The strings returned
      // by JsEscape live until the end of this statement, so their pointers stay valid during the
      // call.
      write(request, "Server[%d] = new DiscoveredServer('%s', '%s', '%s', '%s' )\n", static_cast<int>(i),
            JsEscape(r.sSerial).c_str(), JsEscape(r.sName).c_str(), JsEscape(r.sIp).c_str(),
            JsEscape(r.sProduct).c_str());
    }
    write(request, "page_no = %d;view_mode = %d;\n total_servers= %d;\n ", page, viewMode, total);
    // Written out here instead of through WriteSortAndTime, because searchText goes between the
    // sort values and the time.
    write(request, "sort_column = %d;\n sort_order= %d; ", sortColumn, sortOrder);
    write(request, "searchText = '%s';\n", JsEscape(searchText).c_str());
    std::string iso;
    std::string now = GetTimestampText(iso);
    write(request, "Last_Update = '%s';\n", now.c_str());
  });
}

int GetLicensedServerList(WebRequest* request, PageWriter write) {
  return RunListTag("GetLicensedServerList", request, write, [&] {
    const bool post = IsPost(request);
    DecodedQuery query(NullableText(post ? request->pszPostData : request->pszQueryString));
    if (post) {
      // An unknown or absent function changes nothing and simply gets the list.
      std::string function = query.GetParam("postfunction");
      if (function == "Update Server List") {
        UpdateServerList();
      } else if (function == "Stop Selected") {
        // Success writes nothing, as before; a refused or failed stop says so.
        if (!StopMonitoringServer(query.GetParamValues("monitor"))) write(request, "%s", "done = 'failed';");
      } else if (function == "Apply") {
        bool done = ApplyServerSettings(query.GetParamValues("monitor"), ParamToInt(query.GetParam("mode_of_operation")),
                                        ParamToInt(query.GetParam("analysis_samples")),
                                        ParamToInt(query.GetParam("bringonline")));
        write(request, "%s", done ? "done = 'success';" : "done = 'failed';");
      }
    }
    std::string pageText = query.GetParam("page_no");
    int page = pageText.empty() ? 1 : ParamToInt(pageText);
    int viewFilter = ParamToInt(query.GetParam("view_filter"));
    int sortColumn = ParamToInt(query.GetParam("sort_column"));
    int sortOrder = ParamToInt(query.GetParam("sort_order"));

    std::vector<MonitoredServerRow> rows;
    int32_t total = QueryMonitoredServerList(page, viewFilter, sortColumn, sortOrder, rows);
    for (size_t i = 0; i < rows.size(); ++i) {
      const MonitoredServerRow& r = rows[i];
      // The arguments are not checked against the format, so their order and types must follow it
      // exactly; the flag is therefore turned into 1 or 0.
      write(request, "Server[%d] = new LicensedServer(%d, '%s', '%s', '%s', %d, '%s', %d, %d, '%s', %d )\n",
            static_cast<int>(i), r.iCorvaneDeviceKey, JsEscape(r.sSerial).c_str(), JsEscape(r.sName).c_str(),
            JsEscape(r.sIp).c_str(), r.bMonitored ? 1 : 0, JsEscape(GetModeDisplayName(r.iModeOfOperation)).c_str(),
            r.iSampleSeconds, r.iAnalysisSamples, JsEscape(r.sProduct).c_str(), r.iReserved);
    }
    write(request, "page_no = %d;\n view_filter = %d;\n total_servers= %d; ", page, viewFilter, total);
    WriteSortAndTime(request, write, sortColumn, sortOrder);
  });
}

int GetLicensedStorageList(WebRequest* request, PageWriter write) {
  return RunListTag("GetLicensedStorageList", request, write, [&] {
    const bool post = IsPost(request);
    DecodedQuery query(NullableText(post ? request->pszPostData : request->pszQueryString));
    // "Apply" is the only action here; other posts go straight to the list.
    if (post && query.GetParam("postfunction") == "Apply") {
      bool done = UpdateStorageSettings(query.GetParamValues("monitor"), ParamToInt(query.GetParam("mode_of_operation")),
                                        ParamToInt(query.GetParam("analysis_samples")));
      write(request, "%s", done ? "done = 'success';" : "done = 'failed';");
    }
    int page = ParamToInt(query.GetParam("page_no"));
    int viewMode = ParamToInt(query.GetParam("view_mode"));
    int sortColumn = ParamToInt(query.GetParam("sort_column"));
    int sortOrder = ParamToInt(query.GetParam("sort_order"));

    std::vector<StorageRow> rows;
    // Unlike the discovered-server list, view_mode takes part in the query here.
    int32_t total = QueryStorageList(page, viewMode, sortColumn, sortOrder, rows);
    for (size_t i = 0; i < rows.size(); ++i) {
      const StorageRow& r = rows[i];
      write(request, "Storage[%d] = new LicensedStorage(%d, '%s', '%s', %d, %d, '%s', %d )\n", static_cast<int>(i),
            r.iDeviceKey, JsEscape(r.sSerial).c_str(), JsEscape(r.sName).c_str(), r.iLogStatistics,
            r.iAnalysisSamples, JsEscape(r.sModel).c_str(), r.iReserved);
    }
    // The number of enclosures goes out under the name total_servers, as on the server pages.
    write(request, "page_no = %d;\n view_mode = %d;\n total_servers= %d; ", page, viewMode, total);
    WriteSortAndTime(request, write, sortColumn, sortOrder);
  });
}
