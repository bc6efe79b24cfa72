// What the report tests share: a private installation with the report history loaded and
// the report folder made, the report files read back, and the golden files compared (or
// rewritten when TAV_UPDATE_GOLDEN is set), a renamed server's rows, a report run with
// each of its record reads failing in turn, and a CSV file as two strict readers take it
// (Python's csv module, the sqlite3 shell's import). One test thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/database/fault_plan.h"
#include "platform/database/sql_translator.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"
#include "tools/service/tools_folder.h"

namespace reporttest {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool LoadFixture(const std::string& name) {
  const std::string script = tavtest::ReadFile(std::string(TAV_FIXTURES_DIR) + "/database/" + name);
  return !script.empty() && tavtest::RunProductStatements(platform::database::SqlTranslator::SplitScript(script));
}

inline bool MakeReportFolder() {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(GetReportFolder()).parent_path(), ec);
  return std::filesystem::is_directory(GetReportFolder());
}

// An installation of the dialect with the report history and the report folder.
struct ReportInstallation {
  explicit ReportInstallation(const std::string& dbType, const std::string& extraRegistry = "")
      : install(dbType, true, extraRegistry) {
    EXPECT_TRUE(LoadFixture("report_history.sql"));
    EXPECT_TRUE(MakeReportFolder());
  }
  std::string Report(const std::string& name) const { return ReadAll(GetReportFolder() + name); }
  tavtest::TestInstallation install;
};

// The same with the further hardware of server 501 that the summary report's SCSI, IDE,
// fibre-channel and host-bus blocks read.
struct SummaryReportInstallation : ReportInstallation {
  explicit SummaryReportInstallation(const std::string& dbType, const std::string& extraRegistry = "")
      : ReportInstallation(dbType, extraRegistry) {
    EXPECT_TRUE(LoadFixture("summary_report_hardware.sql"));
  }
};

// Compares a report with tests/fixtures/reports/<golden>; TAV_UPDATE_GOLDEN=1 rewrites it.
inline void ExpectGolden(const std::string& golden, const std::string& actual) {
  const std::string path = std::string(TAV_FIXTURES_DIR) + "/reports/" + golden;
  if (std::getenv("TAV_UPDATE_GOLDEN") != nullptr) {
    std::ofstream out(path, std::ios::binary);
    out << actual;
  }
  EXPECT_EQ(ReadAll(path), actual) << golden;
}

// Server 501 of the report history renamed on the range's last day, with one sample under its
// new name: its period is read from two records.
inline bool RenameServer501() {
  return tavtest::RunProductStatements(
      {"INSERT INTO Server_Cfg (TAV_Device_Key, Cfg_Time, Server_Name, Product_Name, Server_Serial) VALUES (501, "
       "'2021-04-08 06:00:00', 'wren-b', 'QZ610 Gen2', 'SRV0501W')",
       "INSERT INTO Server_Metrics (TAV_Device_Key, Sample_Time, Cfg_Time, Performance) VALUES (501, "
       "'2021-04-08 07:00:00', '2021-04-08 06:00:00', 1)"});
}

// Runs `report` with its n-th forward-only record read after a statement's first failing, for
// n = 1, 2, ... until a run reads no n-th record (which answers the complete run's answer);
// `check` gets the answer of each run that failed a read. Answers the count of those runs.
template <typename Report, typename Check>
int EveryReadFailure(Report report, Check check) {
  namespace db = platform::database;
  db::ScopedFaultPlan plan;
  for (int n = 1; n <= 2000; ++n) {
    db::FaultPlan::Fail(db::FaultPoint::Fetch, n);
    const std::string answer = report();
    const bool failed = !db::FaultPlan::IsPending(db::FaultPoint::Fetch);
    db::FaultPlan::Clear();
    if (!failed) return n - 1;
    SCOPED_TRACE("read " + std::to_string(n) + " failed");
    check(answer);
  }
  ADD_FAILURE() << "the report reads more records than a test runs it for";
  return -1;
}

// What a command wrote on its standard output.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t end = text.find(separator); end != std::string::npos; end = text.find(separator, at)) {
    parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// The records of a CSV file as Python's csv module reads it with strict=True; empty, with
// the reader's error in *pError, when it refuses the file.
inline std::vector<std::vector<std::string>> StrictCsvRecords(const std::string& path, std::string* pError) {
  const std::string out = CommandOutput(
      "python3 -c 'import csv, sys\n"
      "try:\n"
      "    rows = list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\"), strict=True))\n"
      "except csv.Error as e:\n"
      "    sys.stdout.write(\"csv.Error: %s\\x1e\" % e); sys.exit()\n"
      "sys.stdout.write(\"\".join(\"\\x1f\".join(r) + \"\\x1e\" for r in rows))' '" +
      path + "' 2>&1");
  std::vector<std::vector<std::string>> records;
  for (const std::string& record : Split(out, '\x1e')) records.push_back(Split(record + '\x1f', '\x1f'));
  if (out.empty() || out.rfind("csv.Error", 0) == 0) {
    *pError = out.empty() ? "no output from python3" : out;
    records.clear();
  }
  return records;
}

// The sqlite3 shell's `.import --csv` of the file into a table of 40 columns: the count of
// rows it kept, then the first cell of every row, one a line.
inline std::vector<std::string> SqliteImportedFirstCells(const std::string& path) {
  std::string columns;
  for (int i = 1; i <= 40; ++i) columns += (i > 1 ? ",c" : "c") + std::to_string(i);
  return Split(CommandOutput("sqlite3 -batch :memory: 'create table t(" + columns + ")' '.import --csv \"" + path +
                             "\" t' 'select count(*) from t' 'select c1 from t' 2>/dev/null"),
               '\n');
}

}  // namespace reporttest
