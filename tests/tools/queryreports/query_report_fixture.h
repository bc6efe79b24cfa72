// What the query-report tests share: a private installation of one dialect holding the
// report history and the worked-listing history, a report list as one text per line, the
// golden listings under tests/fixtures/queryreports (rewritten when TAV_UPDATE_GOLDEN is
// set), and the log's query errors. One test thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "tests/tools/reports/report_fixture.h"

namespace querytest {

struct QueryInstallation {
  explicit QueryInstallation(const std::string& dbType, const std::string& extraRegistry = "")
      : reports(dbType, extraRegistry) {
    EXPECT_TRUE(reporttest::LoadFixture("query_report_worked.sql"));
  }
  // The log lines of statements that failed since the installation was made.
  std::string QueryErrors() const {
    const std::string log = reports.install.LogText();
    return log.find("Query = ") == std::string::npos ? "" : log;
  }
  reporttest::ReportInstallation reports;
};

inline std::string Joined(const std::vector<std::string>& lines, size_t from = 0, size_t count = std::string::npos) {
  std::string text;
  for (size_t i = from; i < lines.size() && i - from < count; ++i) text += lines[i] + "\n";
  return text;
}

inline void ExpectGolden(const std::string& golden, const std::vector<std::string>& lines) {
  const std::string path = std::string(TAV_FIXTURES_DIR) + "/queryreports/" + golden;
  const std::string actual = Joined(lines);
  if (std::getenv("TAV_UPDATE_GOLDEN") != nullptr) {
    std::ofstream out(path, std::ios::binary);
    out << actual;
  }
  EXPECT_EQ(reporttest::ReadAll(path), actual) << golden;
}

// Runs a listed statement as it stands on a connection of its own; the record count, -1
// when it failed.
inline int32_t RunListedStatement(const std::string& statement) {
  RUXDatabaseInterface database(DatabaseService::Tools);
  if (!database.OpenConnection()) return -1;
  AdoRecordSet records = database.ExeGetRecordSet(statement);
  const int32_t count = records.GetRecordCount();
  records.Close();
  database.CloseConnection();
  return count;
}

}  // namespace querytest
