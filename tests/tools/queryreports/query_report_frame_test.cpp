// The frame every query report follows: the kinds it answers, the device keys it takes and
// the separators between devices, the page's dates as each dialect's literal openings, the
// display form of stored times, and the per-kind locks.
#include "tools/queryreports/query_report_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/gate_lock_guard.h"
#include "foundation/rux_database_interface.h"
#include "tests/tools/queryreports/query_report_fixture.h"
#include "tools/queryreports/csv_query_report.h"
#include "tools/queryreports/query_statement.h"

namespace {

using querytest::QueryInstallation;

// Zero-based indexes of the separator lines, so a case checks where the devices part as well as
// the line total.
std::vector<size_t> Separators(const std::vector<std::string>& lines) {
  std::vector<size_t> at;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == kDeviceSeparator) at.push_back(i);
  return at;
}

// Kinds are matched exactly, case and blanks included; an unknown kind or an empty key list still
// completes, with nothing listed. Separators stand only between listed devices: for 5678, 12 and
// 1234 the no-data lines take indexes 0 to 4, the separator 5, the server 6 to 75 and the next
// separator 76.
TEST(QueryReportFrame, KindsKeysAndSeparators) {
  struct Case {
    const char* name;
    const char* kind;
    std::vector<std::string> keys;
    size_t lines;
    std::vector<size_t> separators;
  };
  // 1234 is an enclosure with data (26 lines), 12 a server with data (70), 5678 logged
  // nowhere (5 no-data lines in the CSV and static-analysis kinds, 4 in the summary).
  const Case cases[] = {
      {"no keys", "CSV", {}, 0, {}},
      {"other case", "Csv", {"12"}, 0, {}},
      {"leading blank", " CSV", {"12"}, 0, {}},
      {"unknown kind", "PDF", {"12"}, 0, {}},
      {"summary, devices logged nowhere", "SUMMARY", {"5678", "", "5679"}, 4 + 1 + 4, {4}},
      {"static analysis, devices logged nowhere", "STATIC ANALYSIS", {"5678", "", "5679"}, 5 + 1 + 5, {5}},
      {"empty key left out", "CSV", {"1234", "", "5678"}, 26 + 1 + 5, {26}},
      {"server between two", "CSV", {"5678", "12", "1234"}, 5 + 1 + 70 + 1 + 26, {5, 76}},
      {"keys that are no whole numbers", "CSV", {"12 or 1=1", "5678", "-5", "1e3", "99999999999"}, 5, {}},
  };
  QueryInstallation installation("MSSQL");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    // A key that is not wholly a number in range is dropped along with its separator: of the five
    // keys in the last case only 5678 is listed, giving 5 lines and no separator.
    EXPECT_EQ("'COMPLETEDQRY'", WriteQueryReport(c.kind, lines, c.keys, "10/01/2005", "10/31/2005"));
    EXPECT_EQ(c.lines, lines.size()) << querytest::Joined(lines);
    EXPECT_EQ(c.separators, Separators(lines));
  }
  EXPECT_EQ("", installation.QueryErrors());
}

TEST(QueryReportFrame, DatesInBothDialects) {
  struct Case {
    const char* dbType;
    const char* start;
    const char* end;
    const char* noData;
  };
  // The start opens at midnight and the end runs to the last second of its day. Each literal lacks
  // its closing quote, which is added only when a statement is listed.
  const Case cases[] = {
      {"MSSQL", "10/01/2005", "10/31/2005",
       "No logged data found from '10/01/2005 00:00:00 AM to '10/31/2005 11:59:59 PM to generate Report"},
      {"Oracle", "10/01/2005", "10/31/2005",
       "No logged data found from TIMESTAMP'2005-10-01 00:00:00 to TIMESTAMP'2005-10-31 23:59:59 to generate Report"},
      // A day that is no calendar day gives the no-data lines, here for a server with data.
      {"MSSQL", "02/30/2005", "10/31/2005",
       "No logged data found from '02/30/2005 00:00:00 AM to '10/31/2005 11:59:59 PM to generate Report"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dbType) + " " + c.start);
    QueryInstallation installation(c.dbType);
    std::vector<std::string> lines;
    // The impossible day is asked for 12, which has data in October 2005, so its no-data lines can
    // only come from the date.
    const std::vector<std::string> keys = {std::string(c.start) == "02/30/2005" ? "12" : "5678"};
    EXPECT_EQ("'COMPLETEDQRY'", WriteQueryReport("CSV", lines, keys, c.start, c.end));
    ASSERT_EQ(5u, lines.size()) << querytest::Joined(lines);
    EXPECT_EQ(c.noData, lines[2]);
  }
}

TEST(QueryReportFrame, TheDatabaseCannotBeOpened) {
  QueryInstallation installation("MSSQL");
  // The connection string is shared by the whole process, so the working one is kept and put back
  // right after the request.
  const std::string kept = RUXDatabaseInterface::GetGlobalConnectionString();
  RUXDatabaseInterface::SetGlobalConnectionString(
      "Provider=sqloledb;Data Source=localhost;Initial Catalog=Gone_DB;Integrated Security=SSPI");
  std::vector<std::string> lines;
  EXPECT_EQ("'error2'", WriteQueryReport("CSV", lines, {"12", "1234"}, "10/01/2005", "10/31/2005"));
  RUXDatabaseInterface::SetGlobalConnectionString(kept);
  // A failing device lists nothing, but its separator stays.
  EXPECT_EQ(std::vector<std::string>{kDeviceSeparator}, lines);
}

// Hours lose their leading zero and midnight shows as 0, not 12, while noon stays 12 PM; month,
// day, minutes and seconds keep two digits. 23:59:59.123 becomes 11:59:59 PM, the fraction cut and
// not rounded up.
TEST(QueryReportFrame, DisplayDates) {
  struct Case { const char* stored; const char* shown; };
  const Case cases[] = {
      {"2004-03-07 12:22:33", "03/07/2004 12:22:33 PM"},
      {"2004-04-08 13:23:34", "04/08/2004 1:23:34 PM"},
      {"2004-04-08 00:05:09", "04/08/2004 0:05:09 AM"},
      {"2004-12-31 23:59:59.123", "12/31/2004 11:59:59 PM"},
      {"2005-10-03 09:15:12", "10/03/2005 9:15:12 AM"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, FormatDisplayDate(c.stored)) << c.stored;
  EXPECT_TRUE(IsStoredDateTime("2004-12-31 23:59:59.123"));
  EXPECT_FALSE(IsStoredDateTime(" "));
  EXPECT_FALSE(IsStoredDateTime("2004-12-31 23:59"));
  EXPECT_FALSE(IsStoredDateTime("12/31/2004 11:59:59"));
}

// Key and Date each add a value that is rendered in two ways: Listed writes it into the text and
// closes the date's quote, while Bound puts a question mark there and Parameters gives the values
// in the order they were added, dates without their TIMESTAMP' opening.
TEST(QueryReportFrame, OneTemplateTwoRenderings) {
  QueryInstallation installation("Oracle");
  QueryStatement statement("Select 1 from Server_Metrics where TAV_Device_Key =");
  statement.Key("12").Text(" And Sample_Time between ").Date("TIMESTAMP'2005-10-01 00:00:00").Text(" And ").Date(
      "TIMESTAMP'2005-10-31 23:59:59");
  EXPECT_EQ("Select 1 from Server_Metrics where TAV_Device_Key =12 And Sample_Time between "
            "TIMESTAMP'2005-10-01 00:00:00' And TIMESTAMP'2005-10-31 23:59:59'",
            statement.Listed());
  EXPECT_EQ("Select 1 from Server_Metrics where TAV_Device_Key =? And Sample_Time between ? And ?", statement.Bound());
  const auto params = statement.Parameters();
  ASSERT_EQ(3u, params.size());
  EXPECT_EQ(12, params[0].value.GetInteger());
  EXPECT_EQ("2005-10-01 00:00:00", params[1].value.GetText());
  EXPECT_EQ("2005-10-31 23:59:59", params[2].value.GetText());
}

// A held CSV lock keeps a second CSV request waiting, while a request of another kind is
// answered meanwhile.
TEST(QueryReportFrame, KindsWaitOnlyForTheirOwnLock) {
  QueryInstallation installation("MSSQL");
  // Read here while the other thread still runs, hence atomic; the answer and the lines are plain
  // and are read only after the join.
  std::atomic<bool> csvDone{false};
  std::string csvAnswer;
  std::vector<std::string> csvLines;
  // Taken before the thread starts, so the CSV request cannot get past the lock first.
  GateLockGuard hold(CsvQueryLock());
  std::thread csv([&] {
    csvAnswer = WriteQueryReport("CSV", csvLines, {"5678"}, "10/01/2005", "10/31/2005");
    csvDone = true;
  });
  const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (CsvQueryLock().WaiterCount() == 0 && std::chrono::steady_clock::now() < ceiling)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // One waiter proves that the CSV request has reached the lock; without this, csvDone could be
  // false merely because the thread had not started.
  ASSERT_EQ(1, CsvQueryLock().WaiterCount());
  std::vector<std::string> other;
  EXPECT_EQ("'COMPLETEDQRY'", WriteQueryReport("SUMMARY", other, {"5678"}, "10/01/2005", "10/31/2005"));
  EXPECT_FALSE(csvDone);
  hold.Unlock();
  csv.join();
  EXPECT_EQ("'COMPLETEDQRY'", csvAnswer);
  EXPECT_EQ(5u, csvLines.size());
}

}  // namespace
