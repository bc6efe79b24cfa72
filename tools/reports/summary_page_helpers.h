// What the HTM summary report and its hardware blocks share: the page lines, the two
// selections of a configuration period, the indentation texts, the table row giving the share
// of samples per performance state, the node-name lookup and the escaping of agent texts.
// Run on the thread writing the summary report; each database step opens its own connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/reports/csv_table_section.h"

// The texts of the report file, each written with "%s \n".
using ReportLines = std::vector<std::string>;

// The stored configuration of a period: the device key and the period's first configuration
// time (a SQL literal opening, bound as the date behind it).
struct SummaryConfigFilter {
  std::string deviceKey;
  std::string cfgTime;
  // " Where TAV_Device_Key = ? And Cfg_Time = ?" with its values.
  SqlFilter Condition() const;
};

// The metrics rows of a period: the device key, Cfg_Time between the first and last
// configuration time and Sample_Time between the data start and end (openings, all bounds
// included).
struct SummaryPeriodFilter {
  std::string deviceKey;
  std::string firstCfgTime;
  std::string lastCfgTime;
  std::string dataStart;
  std::string dataEnd;
  SqlFilter Condition() const;
};

// The rows a share row counts: the metrics table, its condition and the state column.
struct CountSelection {
  std::string table;
  SqlFilter filter;
  std::string stateColumn;
};

// The period condition narrowed by one more "And column = ?" per key value.
SqlFilter Narrowed(SqlFilter filter, const std::string& column, platform::database::Value value);

inline constexpr const char* Indent4 = "&nbsp;&nbsp;&nbsp;&nbsp;";
inline constexpr const char* Indent8 = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
inline constexpr const char* Indent12 =
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";

// Counts the rows in states 1, 2 and 3 on one connection and appends the label and the cells
// ("100", "0", "%.1f" of the half-up rounded share). "'error2'", with nothing appended, when
// no connection opens or a count statement fails.
std::string WriteStateShareRow(const CountSelection& selection, const std::string& label, ReportLines& lines);
// The share texts of three counts, as WriteStateShareRow writes them.
std::string ShareCells(int32_t normal, int32_t minor, int32_t major);
// Node_Name of the node of that configuration; "ERROR to obtain Node_Name from Node_Cfg
// table!" without such a row, "'error2'" without a connection or when the lookup fails.
std::string LookupNodeName(int32_t deviceKey, const std::string& cfgTime, int32_t nodeSeq);
// An agent's text made safe for the page: &, <, >, " and ' as character references.
std::string HtmlText(const std::string& text);
