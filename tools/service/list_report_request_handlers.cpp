// The handlers of the purge page and the report pages: one page of the devices a purge or a
// report can be made for, after the purge or the report the page posted, and the statements
// behind the query reports. Every text put between quotes goes through JsEscape.
#include <strings.h>

#include <cctype>
#include <climits>
#include <initializer_list>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/js_escape.h"
#include "foundation/log.h"
#include "foundation/request_parameters.h"
#include "foundation/text_helpers.h"
#include "tools/reports/report_file.h"
#include "tools/service/logged_data_purge.h"
#include "tools/service/logged_device_lists.h"
#include "tools/service/tools_parts.h"
#include "tools/service/tools_reachability.h"
#include "tools/service/tools_request_handlers.h"

namespace {

std::string Text(const char* p) { return p == nullptr ? std::string() : std::string(p); }

bool IsPost(const WebRequest* request) { return strcasecmp(Text(request->pszMethod).c_str(), "post") == 0; }

// The name=value pieces of a raw form text: each name decoded, each value as it was sent.
std::vector<std::pair<std::string, std::string>> RawPairs(const std::string& form) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t at = 0; at <= form.size();) {
    size_t end = form.find('&', at);
    if (end == std::string::npos) end = form.size();
    const std::string piece = form.substr(at, end - at);
    const size_t eq = piece.find('=');
    if (eq != std::string::npos) pairs.emplace_back(UrlDecode(piece.substr(0, eq)), piece.substr(eq + 1));
    at = end + 1;
  }
  return pairs;
}

// Whether a value of one of `names` in the raw form text carries an encoded zero byte.
bool SendsZeroByte(const std::string& form, std::initializer_list<const char*> names) {
  for (const auto& [name, value] : RawPairs(form))
    if (value.find("%00") != std::string::npos)
      for (const char* wanted : names)
        if (name == wanted) return true;
  return false;
}

// The first value of `name` in the raw form text, decoded as the form decoder does but keeping
// its zero bytes: the text as it was sent.
std::string SentValue(const std::string& form, const std::string& wanted) {
  for (const auto& [name, encoded] : RawPairs(form)) {
    if (name != wanted) continue;
    std::string value;
    size_t from = 0;
    for (size_t zero = encoded.find("%00"); zero != std::string::npos; zero = encoded.find("%00", from)) {
      value += UrlDecode(encoded.substr(from, zero - from)) + '\0';
      from = zero + 3;
    }
    return value + UrlDecode(encoded.substr(from));
  }
  return "";
}

// The form of a list page: the posted text of a POST, the query text otherwise.
DecodedQuery PageForm(const WebRequest* request) {
  return DecodedQuery(IsPost(request) ? Text(request->pszPostData) : Text(request->pszQueryString));
}

// The device keys of a multi-valued field, in the order posted, each key once (a device
// asked for twice is reported once); a value that is no whole number is left out.
std::vector<int32_t> DeviceKeys(const std::vector<std::string>& values) {
  std::vector<int32_t> keys;
  std::unordered_set<int32_t> taken;
  for (const std::string& value : values) {
    if (value.empty() || value.size() > 10) continue;
    long long key = 0;
    bool digits = true;
    for (char c : value) {
      if (!std::isdigit(static_cast<unsigned char>(c))) {
        digits = false;
        break;
      }
      key = key * 10 + (c - '0');
    }
    if (digits && key <= INT_MAX && taken.insert(static_cast<int32_t>(key)).second)
      keys.push_back(static_cast<int32_t>(key));
  }
  return keys;
}

// A report file is written only under a plain name with the report's extension: no folder
// part, no "..", nothing before the extension missing.
bool IsReportFileName(const std::string& name, const char* extension) {
  const size_t extensionLength = std::strlen(extension);
  if (name.size() <= extensionLength) return false;
  if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return strcasecmp(name.c_str() + name.size() - extensionLength, extension) == 0;
}

// A generator's quoted text (file name, result word) as a quoted JavaScript string.
std::string AnswerQuoted(const std::string& text) {
  std::string inner = text;
  if (inner.size() >= 2 && inner.front() == '\'' && inner.back() == '\'') inner = inner.substr(1, inner.size() - 2);
  return "'" + JsEscape(inner) + "'";
}

void WriteLine(WebRequest* request, PageWriter write, const std::string& line) { write(request, "%s", line.c_str()); }

void WriteMiddletierDate(WebRequest* request, PageWriter write) {
  std::string iso;
  const std::string now = GetTimestampText(iso);
  write(request, "middletier_date = '%s';\n", JsEscape(now).c_str());
}

struct ListRequest {
  int32_t page = 0;
  int32_t sortColumn = 0;
  int32_t sortOrder = 0;
};

ListRequest ReadListRequest(const DecodedQuery& form) {
  ListRequest list;
  list.page = ParamToInt(form.GetParam("page_no"));
  list.sortColumn = ParamToInt(form.GetParam("sort_column"));
  list.sortOrder = ParamToInt(form.GetParam("sort_order"));
  return list;
}

void WritePagingAndDates(WebRequest* request, PageWriter write, const ListRequest& list, int32_t total,
                         bool previousDate) {
  write(request, "page_no = %d;\n total_servers= %d; ", list.page, total);
  write(request, "sort_column = %d;\n sort_order= %d; ", list.sortColumn, list.sortOrder);
  WriteMiddletierDate(request, write);
  if (previousDate) write(request, "prev_date = '%s';\n", JsEscape(TAVTools::GetPreviousDate()).c_str());
}

using LoggedList = int32_t (*)(int32_t, int32_t, int32_t, std::vector<LoggedServerRow>&);

void AnswerLoggedList(WebRequest* request, PageWriter write, const ListRequest& list, LoggedList lister,
                      bool previousDate) {
  std::vector<LoggedServerRow> rows;
  const int32_t total = lister(list.page, list.sortColumn, list.sortOrder, rows);
  if (total < 0) AnswerUnavailableIfOutOfDescriptors(request);
  for (size_t i = 0; i < rows.size(); ++i) {
    const LoggedServerRow& r = rows[i];
    WriteLine(request, write,
              "serverlist[" + std::to_string(i) + "] = new LoggedServer(" + std::to_string(r.TAV_Device_Key) + ", '" +
                  JsEscape(r.Server_Serial) + "', '" + JsEscape(r.Server_Name) + "', '" + JsEscape(r.Server_IP) +
                  "', '" + JsEscape(r.Start_Date) + "', '" + JsEscape(r.End_Date) + "', " +
                  std::to_string(r.Is_Monitored) + ")\n");
  }
  WritePagingAndDates(request, write, list, total, previousDate);
}

// With a file that could not be made or written, the system's reason (a full disk, a file
// too large, no right to write) and the folder whose disk it was, for the page's words.
void WritePathAndResult(WebRequest* request, PageWriter write, const std::string& path, const std::string& result) {
  const ReportFileFailure failure = TakeReportFileFailure();
  write(request, "path = %s;\n ", AnswerQuoted(path).c_str());
  write(request, "ret_msg = %s;\n ", AnswerQuoted(result).c_str());
  if (failure.reason.empty() || result == "'COMPLETED'") return;
  write(request, "ret_reason = '%s';\n ", JsEscape(failure.reason).c_str());
  write(request, "ret_folder = '%s';\n ", JsEscape(failure.folder).c_str());
}

// The CSV and HTM report lists: a report of the posted devices and days when asked for.
enum class FileReport { Csv, Summary };

int AnswerFileReportList(WebRequest* request, PageWriter write, FileReport kind) {
  if (AnswerIfDatabaseUnreachable(request, write)) return 0;
  const DecodedQuery form = PageForm(request);
  const ListRequest list = ReadListRequest(form);
  const char* action = kind == FileReport::Csv ? "Generate File" : "Generate Report";
  if (IsPost(request) && form.GetParam("postfunction") == action) {
    const std::vector<int32_t> keys = DeviceKeys(form.GetParamValues("report"));
    std::string fileName = form.GetParam("FileURL");
    std::string result;
    // A zero byte, which the form decoder drops, would make the name another than the one asked.
    if (SendsZeroByte(Text(request->pszPostData), {"FileURL"})) {
      // Refused as sent, and echoed so (escaped), not as the name the decoder left.
      fileName = SentValue(Text(request->pszPostData), "FileURL");
      result = "'error1'";
    } else if (!IsReportFileName(fileName, kind == FileReport::Csv ? ".csv" : ".htm")) {
      result = "'error1'";
    } else {
      ReportFileGenerator& generator = GetReportFileGenerator();
      result = kind == FileReport::Csv
                   ? generator.WriteCsvReport(keys, form.GetParam("SDate"), form.GetParam("EDate"), fileName)
                   : generator.WriteSummaryReport(keys, form.GetParam("SDate"), form.GetParam("EDate"), fileName);
    }
    WritePathAndResult(request, write, fileName, result);
  }
  AnswerLoggedList(request, write, list,
                   kind == FileReport::Csv ? TAVTools::ListLoggedDevices : TAVTools::ListLoggedServers, false);
  return 0;
}

int AnswerQueryReport(WebRequest* request, PageWriter write, const char* type) {
  if (AnswerIfDatabaseUnreachable(request, write)) return 0;
  const DecodedQuery form(Text(request->pszPostData));
  std::vector<std::string> lines;
  const std::string result = GetQueryReportGenerator().WriteQueryReport(
      type, lines, DeviceKeys(form.GetParamValues("sno")), form.GetParam("sdate"), form.GetParam("edate"));
  for (size_t i = 0; i < lines.size(); ++i)
    WriteLine(request, write,
              "reportlist[" + std::to_string(i) + "] = new queryreport(\"" + JsEscape(lines[i]) + "\")\n");
  write(request, "ret_msg = %s;\n", AnswerQuoted(result).c_str());
  WriteMiddletierDate(request, write);
  return 0;
}

}  // namespace

namespace TAVTools {

int GetLoggedServerList(WebRequest* request, PageWriter write) {
  if (AnswerIfDatabaseUnreachable(request, write)) return 0;
  const DecodedQuery form = PageForm(request);
  ListRequest list = ReadListRequest(form);
  if (form.GetParam("page_no").empty()) list.page = 1;
  const bool purgeAsked = IsPost(request) && form.HasParam("postfunction");
  if (purgeAsked && (form.GetParam("postfunction") != "Delete Selected Data" ||
                     SendsZeroByte(Text(request->pszPostData), {"HDate", "HDays"}))) {
    // An action this page does not know, or a day smuggling a zero byte past the form
    // decoder (which drops it), purges nothing and says so.
    write(request, "ret_msg = '%s';\n ", "error");
  } else if (purgeAsked) {
    const std::vector<int32_t> keys = DeviceKeys(form.GetParamValues("delete"));
    if (IsPurgeRunning()) {
      write(request, "ret_msg = '%s';\n ", "error2");
    } else {
      std::vector<std::string> failures;
      bool readOnly = false;
      if (!PurgeSelectedDevices(keys, form.GetParam("HDate"), form.GetParam("HDays"), failures, &readOnly)) {
        write(request, "ret_msg = '%s';\n ", "error");
      } else if (failures.empty()) {
        write(request, "ret_msg = '%s';\n ", "completed");
      } else {
        write(request, "ret_msg = '%s';\n ", "error3");
        if (readOnly) write(request, "ret_reason = '%s';\n ", "read-only");
        for (size_t i = 0; i < failures.size(); ++i)
          WriteLine(request, write,
                    "failedlist[" + std::to_string(i) + "] = new ErrorList('" + JsEscape(failures[i]) + "')\n");
      }
    }
  }
  AnswerLoggedList(request, write, list, ListLoggedDevices, true);
  return 0;
}

int GetCSVReportList(WebRequest* request, PageWriter write) {
  return AnswerFileReportList(request, write, FileReport::Csv);
}

int GetHTMReportList(WebRequest* request, PageWriter write) {
  return AnswerFileReportList(request, write, FileReport::Summary);
}

int GetSAReportList(WebRequest* request, PageWriter write) {
  const bool reachable = IsDatabaseReachable();
  LogDetail("start", IntToText(reachable ? 1 : 0));
  if (!reachable) {
    WriteDatabaseUnreachable(request, write);
    return 0;
  }
  const DecodedQuery form = PageForm(request);
  const ListRequest list = ReadListRequest(form);
  ReportFileGenerator& generator = GetReportFileGenerator();
  if (IsPost(request) && form.GetParam("postfunction") == "Generate Report") {
    const std::vector<int32_t> keys = DeviceKeys(form.GetParamValues("report"));
    const std::string startDay = form.GetParam("SDate");
    const std::string endDay = form.GetParam("EDate");
    std::string path;
    const std::string result = startDay.empty() && endDay.empty()
                                   ? generator.WriteLatestStaticAnalysisReport(keys, path)
                                   : generator.WriteStaticAnalysisReportForRange(keys, startDay, endDay, path);
    WritePathAndResult(request, write, path, result);
  }
  std::vector<StaticAnalysisServerRow> rows;
  const int32_t total = generator.ListStaticAnalysisServers(list.page, list.sortColumn, list.sortOrder, rows);
  for (size_t i = 0; i < rows.size(); ++i) {
    const StaticAnalysisServerRow& r = rows[i];
    WriteLine(request, write,
              "serverlist[" + std::to_string(i) + "] = new LoggedServer(" + std::to_string(r.iDeviceKey) + ", '" +
                  JsEscape(r.sSerial) + "', '" + JsEscape(r.sName) + "', '" + JsEscape(r.sIp) + "', '" +
                  JsEscape(r.sFirstCfgTime) + "', '" + JsEscape(r.sLatestCfgTime) + "')\n");
  }
  WritePagingAndDates(request, write, list, total, true);
  return 0;
}

int GetCSVQueryReportList(WebRequest* request, PageWriter write) { return AnswerQueryReport(request, write, "CSV"); }

int GetHTMQueryReportList(WebRequest* request, PageWriter write) {
  return AnswerQueryReport(request, write, "SUMMARY");
}

int GetSAQueryReportList(WebRequest* request, PageWriter write) {
  return AnswerQueryReport(request, write, "STATIC ANALYSIS");
}

}  // namespace TAVTools
