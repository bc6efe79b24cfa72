// The helpers every report shares: markup stripping, bus names, display dates, the plain-name
// rule, the report file's bytes and its failures, CSV values and the string tables.
#include "tools/reports/report_text_helpers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"
#include "tests/tools/reports/report_fixture.h"
#include "tools/reports/csv_report.h"
#include "tools/reports/csv_table_section.h"
#include "tools/reports/report_file.h"
#include "tools/reports/report_row.h"
#include "tools/reports/report_strings.h"
#include "tools/service/tools_folder.h"

namespace {

namespace fs = std::filesystem;

// The binary stream keeps carriage returns as they stand, so line ends can be compared byte for
// byte. A file that cannot be opened reads as an empty string, the same as an empty file, which is
// why the tests check existence separately.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TextCase {
  const char* name;
  const char* in;
  const char* want;
};

// An opening mark runs from its "<!=" to the first ">" after it, wherever that stands. In
// "<!=A=RUXMSG text <!=B>x<!/B>" that ">" belongs to the second mark, so " text <!=B" goes with
// the opening and only "x" is left. A mark without any ">" stays as plain text, and an opening
// needs no closing to be removed.
TEST(ReportTextHelpers, StripMessageMarkup) {
  const TextCase cases[] = {
      {"key and tag", "<!=PABT_Internal_Drive_Cage=RUXMSG>Internal Drive Cage<!/PABT_Internal_Drive_Cage>",
       "Internal Drive Cage"},
      {"nested", "<!=A=RUXMSG>one <!=B>two<!/B> three<!/A>", "one two three"},
      {"two in a row", "<!=A=RUXMSG>x<!/A>-<!=B=TAVHWSW>y<!/B>", "x-y"},
      {"plain angle brackets", "a < b > c", "a < b > c"},
      {"opening without closing", "<!=A=RUXMSG>left open", "left open"},
      {"opening without >", "<!=A=RUXMSG text", "<!=A=RUXMSG text"},
      {"first > ends the opening", "<!=A=RUXMSG text <!=B>x<!/B>", "x"},
      {"closing without >", "<!=A>x<!/A", "x<!/A"},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, StripMessageMarkup(c.in));
  }
}

// Only "Unknown" changes here, to the text that the string table holds under 411. Everything else
// must come back exactly as given, trailing blank and letter case included, since the function
// also meets values that are no bus name.
TEST(ReportTextHelpers, BusNamesInTheRunningLanguage) {
  tavtest::TestInstallation install("MSSQL", false);
  const TextCase cases[] = {
      {"unknown shows empty", "Unknown", "(Empty)"},
      {"drive cage", "Internal Drive Cage", "Internal Drive Cage"},
      {"slots", "Slots 10-11 (Bus 6)", "Slots 10-11 (Bus 6)"},
      {"trailing blank", "Slots 1-2 ", "Slots 1-2 "},
      {"other case", "primary bus", "primary bus"},
      {"not a bus", "Tessel RX-240", "Tessel RX-240"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, LocalizeBusName(c.in));
  }
}

// The hour loses its leading zero while month, day, minute and second keep two digits. Hours from
// 13 on drop by 12, so 14:07:09 gives 2:07:09 PM; noon stays 12 PM, but hour 00 is shown as 0 AM,
// not 12 AM. The single blank that stands for a null date passes through unchanged.
TEST(ReportTextHelpers, DisplayDates) {
  tavtest::TestInstallation install("MSSQL", false);
  const TextCase cases[] = {
      {"afternoon", "2004-03-05 14:07:09", "03/05/2004 2:07:09 PM"},
      {"hour 00", "2004-03-05 00:30:00", "03/05/2004 0:30:00 AM"},
      {"hour 09", "2004-03-05 09:05:01", "03/05/2004 9:05:01 AM"},
      {"noon", "2004-03-05 12:00:00", "03/05/2004 12:00:00 PM"},
      {"hour 13", "2004-03-05 13:59:59", "03/05/2004 1:59:59 PM"},
      {"null date", " ", " "},
      {"with an opening", "'2004-03-05 23:01:02", "03/05/2004 11:01:02 PM"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, ToDisplayDate(c.in));
  }
  // The opening of a date literal depends on the dialect: a lone quote above, TIMESTAMP and a
  // quote for Oracle. This second installation is made while the first still lives, and the call
  // after it must follow the newer one.
  tavtest::TestInstallation oracle("Oracle", false);
  EXPECT_EQ("03/05/2004 2:07:09 PM", ToDisplayDate("TIMESTAMP'2004-03-05 14:07:09"));
}

// Both kinds of slash, the colon, control characters and the empty name are refused. Two dots in a
// row are refused anywhere, so "a..b.csv" fails although it leads to no other folder; blanks
// inside a name are allowed.
TEST(ReportTextHelpers, PlainReportNames) {
  const struct {
    const char* name;
    bool plain;
  } cases[] = {
      {"week.csv", true},       {"April report 2021.csv", true}, {"", false},          {"../week.csv", false},
      {"..", false},            {"sub/week.csv", false},         {"sub\\week.csv", false}, {"C:week.csv", false},
      {"week\n.csv", false},    {"week\r.csv", false},           {"tab\t.csv", false},  {"a..b.csv", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.plain, IsPlainReportFileName(c.name));
  }
}

// Days are read as month, day, year, with slashes or hyphens and with or without leading zeros.
// The day is checked against the length of its month, leap years included: 02/29 holds in 2024 and
// not in 2023. The whole text must fit, so a fifth year digit or a leading letter fails.
TEST(ReportTextHelpers, CalendarDays) {
  const struct {
    const char* day;
    bool valid;
  } cases[] = {{"04/05/2021", true}, {"4-5-2021", true},   {"02/29/2024", true}, {"02/29/2023", false},
               {"13/01/2021", false}, {"04/31/2021", false}, {"00/10/2021", false}, {"", false},
               {"04/05", false},      {"x4/05/2021", false}, {"04/05/20211", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    EXPECT_EQ(c.valid, IsCalendarDay(c.day));
  }
}

// With two arguments the first is the text to find, and each occurrence is removed from the
// second. An empty search text must give the input back unchanged.
TEST(ReportTextHelpers, ReplaceAllAndRows) {
  EXPECT_EQ("abc", ReplaceAll("\"", "\"a\"b\"c"));
  EXPECT_EQ("abc", ReplaceAll("", "abc"));
  // A row starts with its key and "undefined" in the value slots read here. Copies must not share
  // slots: the write to slot 3 of the copy may not show in the original.
  ReportRow row("501");
  ReportRow copy = row;
  copy.m_strValues[3] = "x";
  EXPECT_EQ("501", copy.m_strKey);
  EXPECT_EQ("undefined", row.m_strValues[3]);
  EXPECT_EQ("undefined", copy.m_strValues[7]);
}

// A comma, a quote or either line-end character makes the value quoted, and inner quotes are
// doubled. A lone blank needs no quotes.
TEST(ReportTextHelpers, CsvValuesQuotedOnlyWhenTheyWouldBreakTheLine) {
  const TextCase cases[] = {
      {"plain", "Tessel RX-240", "Tessel RX-240"},
      {"blank", " ", " "},
      {"comma", "Dual Port GbE, Server Adapter", "\"Dual Port GbE, Server Adapter\""},
      {"quote", "Fast \"LX\" Card", "\"Fast \"\"LX\"\" Card\""},
      {"line feed", "a\nb", "\"a\nb\""},
      {"carriage return", "a\rb", "\"a\rb\""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, CsvValue(c.in));
  }
}

TEST(ReportTextHelpers, StringTables) {
  EXPECT_TRUE(IsEnglishTableSorted());
  EXPECT_EQ("Server Name : ", LoadResourceText(167, false));
  EXPECT_EQ("(Empty)", LoadResourceText(411, false));
  EXPECT_EQ("", LoadResourceText(166, false));
  // The Japanese table answers an id it lacks in English.
  EXPECT_EQ("Server Name : ", LoadResourceText(167, true));
  // Called without its second argument, LoadResourceText follows the language set in the registry,
  // so each installation below has to be in place before the calls that depend on it.
  tavtest::TestInstallation japanese("MSSQL", false,
                                     "[HKEY_LOCAL_MACHINE\\Software\\DV\\Kelvador Capacity Analyzer]\nLanguage=ja\n");
  EXPECT_TRUE(IsJapaneseReportLanguage());
  EXPECT_EQ("Data Ending : ", LoadResourceText(169));
  // The setting must be exactly "ja"; a longer tag such as "ja-JP" does not select Japanese.
  tavtest::TestInstallation other("MSSQL", false,
                                  "[HKEY_LOCAL_MACHINE\\Software\\DV\\Kelvador Capacity Analyzer]\nLanguage=ja-JP\n");
  EXPECT_FALSE(IsJapaneseReportLanguage());
}

TEST(ReportFile, LinesEndInCarriageReturnAndLineFeed) {
  tavtest::TestInstallation install("MSSQL", false);
  ASSERT_TRUE(fs::create_directories(GetReportFolder()));
  std::unique_ptr<ReportFile> file = OpenReportFile("lines.csv");
  ASSERT_NE(nullptr, file);
  WriteReportLine("", *file);
  // A line feed inside the text becomes a carriage return and a line feed, but the closing blank
  // is added once, after the last part. An empty line is therefore written as that blank and its
  // line end.
  WriteReportLine("title\ncolumns", *file);
  WriteReportLine("Tr\xc3\xa4ger", *file);
  // Nothing under the name until the file is complete.
  EXPECT_FALSE(fs::exists(GetReportFolder() + "lines.csv"));
  ASSERT_TRUE(file->Finish());
  EXPECT_EQ(" \r\ntitle\r\ncolumns \r\nTr\xc3\xa4ger \r\n", ReadAll(GetReportFolder() + "lines.csv"));
  EXPECT_TRUE(ReportFileExists("lines.csv"));
  EXPECT_FALSE(ReportFileExists("other.csv"));
  // The object is destroyed before the count, so the check also covers what its destructor does to
  // the folder.
  file.reset();
  // Only the finished file is left in the folder.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(GetReportFolder()), fs::directory_iterator()));
}

// The half-written file stands outside the served folder under a short name of its own, so a
// name as long as the folder takes is written; what a killed run left goes at the next start.
TEST(ReportFile, WrittenBesideTheServedFolderAndLeftoversRemoved) {
  tavtest::TestInstallation install("MSSQL", false);
  ASSERT_TRUE(fs::create_directories(GetReportFolder()));
  // At 250 bytes the name is within the usual limit of 255 but leaves only five to spare. A
  // working name built from it in the form ".~name.~Ab12Cd" would add ten and be refused, so this
  // passes only while the working file's name does not depend on the report's. The 256-byte name
  // further down is over the limit by itself.
  const std::string longName = std::string(246, 'n') + ".csv";
  ASSERT_EQ(250u, longName.size());
  std::unique_ptr<ReportFile> file = OpenReportFile(longName);
  ASSERT_NE(nullptr, file);
  WriteReportLine("line", *file);
  EXPECT_TRUE(fs::is_empty(GetReportFolder()));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(GetReportWorkFolder()), fs::directory_iterator()));
  ASSERT_TRUE(file->Finish());
  EXPECT_EQ("line \r\n", ReadAll(GetReportFolder() + longName));
  EXPECT_TRUE(fs::is_empty(GetReportWorkFolder()));
  EXPECT_EQ(nullptr, OpenReportFile(std::string(252, 'n') + ".csv"));  // beyond the folder's limit
  // WriteCsvReport takes the name by reference and puts quotes around it, so the checks after the
  // call build the file name again instead of using this variable.
  std::string csvName = std::string(246, 'w') + ".csv";
  EXPECT_EQ("'COMPLETED'", WriteCsvReport({}, "04/05/2021", "04/08/2021", csvName));
  EXPECT_TRUE(fs::exists(GetReportFolder() + std::string(246, 'w') + ".csv"));
  // Removed so that the listing at the end of the test holds only the files it names.
  fs::remove(GetReportFolder() + std::string(246, 'w') + ".csv");

  // A run killed in the middle of a report, and one that wrote beside the name: both are
  // removed; the reports and other files stay, a user's report named ".~" among them.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child completes week.csv and then leaves month.csv open. SIGKILL runs no destructors, so
    // the second working file stays behind, as it would after a crash.
    std::unique_ptr<ReportFile> half = OpenReportFile("week.csv");
    if (half != nullptr) WriteReportLine("half", *half);
    if (half != nullptr) half->Finish();  // flushed and in place only if the kill came late
    std::unique_ptr<ReportFile> killed = OpenReportFile("month.csv");
    if (killed != nullptr) WriteReportLine(std::string(100000, 'x'), *killed);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  // The child must be gone before the folder is counted, and gone by the signal: a normal exit
  // could have cleaned up and left nothing to test.
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(GetReportWorkFolder()), fs::directory_iterator()));
  // This is the form of a working file beside its report: ".~", the name, then ".~" and six
  // characters. The next two files also begin with ".~" but lack that ending, so the cleanup must
  // keep them.
  std::ofstream(GetReportFolder() + ".~old.csv.~Ab12Cd") << "half";
  std::ofstream(GetReportFolder() + ".~x.ab.csv") << "a user's";
  std::ofstream(GetReportFolder() + ".~notes") << "kept";
  std::ofstream(GetReportWorkFolder() + "notes.txt") << "kept";
  ReportFile::RemoveUnfinished();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(GetReportFolder())) left.push_back(entry.path().filename().string());
  for (const auto& entry : fs::directory_iterator(GetReportWorkFolder()))
    left.push_back("work/" + entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted before comparing; the "work/" prefix
  // tells the two folders apart.
  std::sort(left.begin(), left.end());
  EXPECT_EQ((std::vector<std::string>{".~notes", ".~x.ab.csv", longName, "week.csv", "work/notes.txt"}), left);
}

TEST(ReportFile, RefusesLinksAndNamesOutsideTheFolder) {
  tavtest::TestInstallation install("MSSQL", false);
  ASSERT_TRUE(fs::create_directories(GetReportFolder()));
  tavtest::TempDir elsewhere;
  // The link's target lies outside the report folder, and its content is read again after the
  // refusal to show that opening did not truncate it.
  const std::string target = elsewhere.Write("target.txt", "keep");
  fs::create_symlink(target, GetReportFolder() + "planted.csv");
  EXPECT_EQ(nullptr, OpenReportFile("planted.csv"));
  EXPECT_TRUE(ReportFileExists("planted.csv"));
  EXPECT_EQ("keep", ReadAll(target));
  EXPECT_EQ(nullptr, OpenReportFile("../escape.csv"));
  // The path does lead to an existing entry, so the false answer comes from the name rule and not
  // from a missing file.
  EXPECT_FALSE(ReportFileExists("../Reports/planted.csv"));
  fs::create_directory(GetReportFolder() + "folder.csv");
  EXPECT_EQ(nullptr, OpenReportFile("folder.csv"));
}

TEST(ReportFile, AFailedWriteLeavesNoFile) {
  // The report folder is deliberately not made here, since the last checks depend on its absence.
  // The history rows are loaded so that the CSV run below has data to write.
  tavtest::TestInstallation install("MSSQL");
  ASSERT_TRUE(reporttest::LoadFixture("report_history.sql"));
  // A full device: the lines are buffered, the flush meets the full disk.
  std::unique_ptr<ReportFile> full = ReportFile::Adopt(std::fopen("/dev/full", "w"));
  ASSERT_NE(nullptr, full);
  // Ten lines of seven bytes fit in the stream's buffer, so the error first shows at Finish, whose
  // answer must not be ignored.
  for (int i = 0; i < 10; ++i) WriteReportLine("line", *full);
  EXPECT_FALSE(full->Finish());

  // The CSV report answers such a failure 'error1'.
  EXPECT_EQ("'error1'", WriteCsvReportInto(ReportFile::Adopt(std::fopen("/dev/full", "w")), {"501", "601"},
                                           "'04/05/2021 00:00:00 AM", "'04/08/2021 11:59:59 PM", false));

  // No report folder: nothing can be made.
  EXPECT_EQ(nullptr, OpenReportFile("week.csv"));
  // An empty device list is enough, because the run already fails at opening the file. The name
  // still comes back in quotes, so a caller gets the same form on failure.
  std::string name = "week.csv";
  EXPECT_EQ("'error1'", WriteCsvReport({}, "04/05/2021", "04/08/2021", name));
  EXPECT_EQ("'week.csv'", name);
}

}  // namespace
