// The report files on a real administrator's machine: a file-size limit below the report
// (set by the test in a child), the report folder on another file system (/dev/shm), a full
// file system (a small tmpfs in a child's own mount namespace), a work folder that is a link,
// a CSV and a summary asked at once under one name, and names holding line ends read back
// by Python's strict csv reader.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/in_child.h"
#include "tests/tools/reports/report_fixture.h"
#include "tools/reports/csv_report.h"
#include "tools/reports/report_file.h"
#include "tools/reports/static_analysis_report.h"
#include "tools/reports/summary_report.h"
#include "tools/service/tools_folder.h"

namespace {

namespace fs = std::filesystem;
using tavtest::FolderNames;
using tavtest::InChild;
using reporttest::ReportInstallation;

constexpr int kNoNamespace = 77;

std::string Csv(const std::string& name) {
  std::string n = name;
  return WriteCsvReport({"501", "503", "601"}, "04/05/2021", "04/08/2021", n);
}
std::string Summary(const std::string& name) {
  return WriteSummaryReport({"501", "503"}, "04/05/2021", "04/08/2021", name);
}
std::string StaticAnalysis() {
  std::string path;
  return WriteStaticAnalysisReportForRange({"501", "601"}, "04/05/2021", "04/08/2021", path);
}

// A limit on the size of the files the process writes, below the report's size: the answer
// is the write failure, the process lives on and writes the next report, nothing stands under
// the name and the log says which file, which step and why.
// The summary answers it as the CSV does; the static analysis, which has one name that every
// run writes again, answers 'error3' and leaves its report empty.
TEST(ReportFileConditions, AFileSizeLimitIsAnsweredAndLogged) {
  ReportInstallation installation("MSSQL");
  ASSERT_EQ("'COMPLETED'", Csv("whole.csv"));
  ASSERT_EQ("'COMPLETED'", Summary("whole.htm"));
  ASSERT_EQ("'COMPLETED'", StaticAnalysis());
  const size_t reportSize = installation.Report("whole.csv").size();
  const size_t logSize = installation.install.LogText().size();
  const rlim_t limit = reportSize / 2;
  ASSERT_LT(logSize + 512, limit) << "the log must still take its line under the limit";
  ASSERT_LT(limit, installation.Report("whole.htm").size());
  const int status = InChild([&] {
    rlimit r{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return 10;
    if (Csv("limited.csv") != "'error1'") return 11;
    if (TakeReportFileFailure().reason != "File too large") return 12;
    std::string none = "none.csv";  // the process lives and writes on
    if (WriteCsvReport({}, "04/05/2021", "04/08/2021", none) != "'COMPLETED'") return 13;
    if (Summary("limited.htm") != "'error1'") return 14;
    if (TakeReportFileFailure().reason != "File too large") return 15;
    return 0;
  });
  EXPECT_EQ(0, status);
  // The static analysis is shorter than the log: its limit leaves the log no room.
  const rlim_t analysisLimit = installation.Report(kStaticAnalysisReportName).size() / 2;
  EXPECT_EQ(0, InChild([&] {
    rlimit r{analysisLimit, analysisLimit};
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return 10;
    if (StaticAnalysis() != "'error3'") return 11;
    return TakeReportFileFailure().reason == "File too large" ? 0 : 12;
  }));
  EXPECT_FALSE(fs::exists(GetReportFolder() + "limited.csv"));
  EXPECT_FALSE(fs::exists(GetReportFolder() + "limited.htm"));
  EXPECT_TRUE(fs::exists(GetReportFolder() + kStaticAnalysisReportName));
  EXPECT_EQ("", installation.Report(kStaticAnalysisReportName));
  EXPECT_TRUE(fs::exists(GetReportFolder() + "none.csv"));
  EXPECT_TRUE(FolderNames(GetReportWorkFolder()).empty());
  const std::string log = installation.install.LogText();
  // The file that failed is the working file, in the work folder.
  const size_t line = log.find("The report file was not written: writing " + GetReportWorkFolder() + ".~report.~");
  ASSERT_NE(std::string::npos, line) << log;
  EXPECT_NE(std::string::npos, log.find(": File too large", line)) << log;
}

// Reports/ a link to a folder on /dev/shm: the working file is on the other file system, so
// each report is copied beside its name and renamed there, whole.
TEST(ReportFileConditions, AReportFolderOnAnotherFileSystemGetsEveryReportWhole) {
  ReportInstallation installation("MSSQL");
  struct stat shm {}, here {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(GetReportFolder().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no /dev/shm on another file system here";
  ASSERT_EQ("'COMPLETED'", Csv("week.csv"));
  ASSERT_EQ("'COMPLETED'", Summary("week.htm"));
  ASSERT_EQ("'COMPLETED'", StaticAnalysis());
  const std::string csv = installation.Report("week.csv");
  const std::string summary = installation.Report("week.htm");
  const std::string analysis = installation.Report(kStaticAnalysisReportName);

  char pattern[] = "/dev/shm/tav-reports-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(pattern));
  const std::string folder = GetReportFolder().substr(0, GetReportFolder().size() - 1);
  fs::remove_all(folder);
  fs::create_directory_symlink(pattern, folder);
  EXPECT_EQ("'COMPLETED'", Csv("week.csv"));
  EXPECT_EQ("'COMPLETED'", Summary("week.htm"));
  EXPECT_EQ("'COMPLETED'", StaticAnalysis());
  EXPECT_EQ(csv, reporttest::ReadAll(std::string(pattern) + "/week.csv"));
  EXPECT_EQ(summary, reporttest::ReadAll(std::string(pattern) + "/week.htm"));
  EXPECT_EQ(analysis, reporttest::ReadAll(std::string(pattern) + "/" + kStaticAnalysisReportName));
  EXPECT_EQ((std::vector<std::string>{kStaticAnalysisReportName, "week.csv", "week.htm"}), FolderNames(pattern));
  EXPECT_TRUE(FolderNames(GetReportWorkFolder()).empty());
  fs::remove_all(pattern);
}

// A full file system (a 16 KiB tmpfs over Reports/, filled up): the write failure is answered and
// logged, and nothing is left under the name.
TEST(ReportFileConditions, AFullFileSystemIsAnsweredAndLogged) {
  ReportInstallation installation("MSSQL");
  const std::string folder = GetReportFolder();
  const size_t logged = installation.install.LogText().size();
  const int status = InChild([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") != 0)
      return kNoNamespace;
    {
      std::ofstream filler(folder + "filler", std::ios::binary);
      const std::string block(4096, 'f');
      while (filler.write(block.data(), block.size()) && filler.flush()) {
      }
    }
    if (Csv("full.csv") != "'error1'") return 10;
    const ReportFileFailure failure = TakeReportFileFailure();
    if (failure.reason != "No space left on device") return 11;
    if (failure.folder != "Reports") return 14;  // the copy beside the name met the full disk
    if (FolderNames(folder) != std::vector<std::string>{"filler"}) return 12;
    if (StaticAnalysis() != "'error3'") return 13;
    return 0;
  });
  if (status == kNoNamespace) GTEST_SKIP() << "no mount namespace here (needs root): the full file system is not tried";
  EXPECT_EQ(0, status);
  const std::string log = installation.install.LogText().substr(logged);
  EXPECT_NE(std::string::npos, log.find(folder + "full.csv: No space left on device")) << log;
  EXPECT_TRUE(FolderNames(GetReportWorkFolder()).empty());
}

// ReportWork's disk full (a 16 KiB tmpfs over it, filled up), the report folder's with room:
// the failure names the work folder's file, for the log and the page, not the report folder
// where an administrator would look for the full disk in vain.
TEST(ReportFileConditions, AFullWorkFolderIsNamedAsTheFolderThatFailed) {
  ReportInstallation installation("MSSQL");
  const std::string work = GetReportWorkFolder();
  fs::create_directories(work);
  const size_t logged = installation.install.LogText().size();
  const int status = InChild([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", work.c_str(), "tmpfs", 0, "size=16k") != 0)
      return kNoNamespace;
    {
      std::ofstream filler(work + "filler", std::ios::binary);
      const std::string block(4096, 'f');
      while (filler.write(block.data(), block.size()) && filler.flush()) {
      }
    }
    if (Csv("full.csv") != "'error1'") return 10;
    const ReportFileFailure failure = TakeReportFileFailure();
    if (failure.reason != "No space left on device") return 11;
    if (!FolderNames(GetReportFolder()).empty()) return 12;
    return failure.folder == "ReportWork" ? 0 : 20;
  });
  if (status == kNoNamespace) GTEST_SKIP() << "no mount namespace here (needs root): the full file system is not tried";
  const std::string log = installation.install.LogText().substr(logged);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, log.find(work)) << log;
  EXPECT_NE(std::string::npos, log.find("No space left on device")) << log;
}

// ReportWork a link to another folder: the start's cleanup follows it not, and reports are
// written beside their name; nothing in the other folder changes.
TEST(ReportFileConditions, AWorkFolderThatIsALinkTouchesNothingOutside) {
  ReportInstallation installation("MSSQL");
  tavtest::TempDir outside;
  outside.Write("report.Ab12Cd", "someone else's\n");
  outside.Write("notes", "kept\n");
  const std::string work = GetReportWorkFolder().substr(0, GetReportWorkFolder().size() - 1);
  fs::remove_all(work);
  fs::create_directory_symlink(outside.path(), work);
  ReportFile::RemoveUnfinished();
  EXPECT_EQ("'COMPLETED'", Csv("week.csv"));
  EXPECT_EQ((std::vector<std::string>{"notes", "report.Ab12Cd"}), FolderNames(outside.path()));
  EXPECT_EQ("someone else's\n", tavtest::ReadFile(outside.File("report.Ab12Cd")));
  EXPECT_EQ((std::vector<std::string>{"week.csv"}), FolderNames(GetReportFolder()));
  EXPECT_TRUE(fs::is_symlink(work));
}

// A CSV and a summary asked at once under one name, 100 rounds: one answers COMPLETED, the
// other 'error4', and the file is the whole report of the one that completed.
TEST(ReportFileConditions, TwoKindsUnderOneNameNeverShareIt) {
  ReportInstallation installation("MSSQL");
  ASSERT_EQ("'COMPLETED'", Csv("alone.csv"));
  ASSERT_EQ("'COMPLETED'", Summary("alone.htm"));
  const std::string csv = installation.Report("alone.csv");
  const std::string summary = installation.Report("alone.htm");
  ASSERT_NE(csv, summary);
  int csvWon = 0;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(GetReportFolder() + "shared.rpt");
    std::string answers[2];
    std::thread a([&] { answers[0] = Csv("shared.rpt"); });
    std::thread b([&] { answers[1] = Summary("shared.rpt"); });
    a.join();
    b.join();
    const bool csvDone = answers[0] == "'COMPLETED'";
    EXPECT_NE(csvDone, answers[1] == "'COMPLETED'") << answers[0] << " " << answers[1];
    EXPECT_EQ("'error4'", csvDone ? answers[1] : answers[0]);
    EXPECT_EQ(csvDone ? csv : summary, installation.Report("shared.rpt"));
    csvWon += csvDone;
  }
  EXPECT_TRUE(FolderNames(GetReportWorkFolder()).empty());
  std::printf("the CSV took the name in %d of 100 rounds\n", csvWon);
}

// A stored name holding a line feed and a carriage return with a line feed: Python's strict
// csv reader gives the stored value back byte for byte, and every line end the report itself
// writes is a carriage return and a line feed.
TEST(ReportFileConditions, LineEndsInsideAValueStayAsStored) {
  ReportInstallation installation("MSSQL");
  const std::string stored = "wren\nnorth\r\nrack 4";
  ASSERT_TRUE(tavtest::RunProductStatements({"UPDATE Server_Cfg SET Server_Name = '" + stored + "' WHERE TAV_Device_Key = 501"}));
  std::string name = "lines.csv";
  ASSERT_EQ("'COMPLETED'", WriteCsvReport({"501"}, "04/05/2021", "04/08/2021", name));
  const std::string report = installation.Report("lines.csv");
  EXPECT_NE(std::string::npos, report.find("\"Server Name : " + stored + "\"")) << report;
  EXPECT_EQ(std::string::npos, report.find("\r\r\n")) << report;
  std::string error;
  const auto records = reporttest::StrictCsvRecords(GetReportFolder() + "lines.csv", &error);
  ASSERT_FALSE(records.empty()) << error;
  bool found = false;
  for (const auto& record : records) found = found || (record.size() == 1 && record[0] == "Server Name : " + stored);
  EXPECT_TRUE(found) << report;
  // Outside the quoted value, no bare line feed.
  std::string outside;
  bool quoted = false;
  for (char c : report) {
    if (c == '"') quoted = !quoted;
    if (!quoted) outside += c;
  }
  for (size_t at = outside.find('\n'); at != std::string::npos; at = outside.find('\n', at + 1))
    EXPECT_TRUE(at > 0 && outside[at - 1] == '\r') << at;
}

}  // namespace
