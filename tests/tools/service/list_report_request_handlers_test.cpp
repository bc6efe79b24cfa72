// The purge, report and query-report tags called in-process over the logged-history
// fixture, with recording generators in place of the report files and query reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/test_installation.h"
#include "tests/fakes/text_count.h"
#include "tests/tools/service/logged_history_support.h"
#include "tools/service/tools_parts.h"
#include "tools/service/tools_request_handlers.h"

namespace {

using toolstest::Answer;

// Stands in for the report generator: it writes no file, notes each call and reports success. A
// request that the handler refuses shows up as an empty calls string.
class RecordingReportFiles : public ReportFileGenerator {
 public:
  std::string WriteCsvReport(const std::vector<int32_t>& keys, const std::string& startDay, const std::string& endDay,
                             std::string& fileName) override {
    return Record("csv", keys, startDay, endDay, fileName);
  }
  std::string WriteSummaryReport(const std::vector<int32_t>& keys, const std::string& startDay,
                                 const std::string& endDay, std::string& fileName) override {
    return Record("summary", keys, startDay, endDay, fileName);
  }
  // The handler supplies no file name for this kind, so the fake sets one before Record notes and
  // quotes it.
  std::string WriteLatestStaticAnalysisReport(const std::vector<int32_t>& keys, std::string& path) override {
    path = "StaticAnalysisReport.frm";
    return Record("latest", keys, "", "", path);
  }
  std::string WriteStaticAnalysisReportForRange(const std::vector<int32_t>& keys, const std::string& startDay,
                                                const std::string& endDay, std::string& path) override {
    path = "StaticAnalysisReport.frm";
    return Record("range", keys, startDay, endDay, path);
  }
  // Gives its single row for page 0 as well as page 1, because the static analysis test posts no
  // page number and its answer says page_no = 0. The total of 11 is returned whatever the rows, so
  // the answer's total must come from here and not from a count. The name carries a quote and a
  // closing script tag to test the escaping.
  int32_t ListStaticAnalysisServers(int32_t page, int32_t, int32_t, std::vector<StaticAnalysisServerRow>& rows) override {
    if (page <= 1) rows.push_back({"bay'</script>", "10.20.0.7", "SRV0107Q", 107, "2021-03-09 08:00:00",
                                   "2021-03-01 06:00:00"});
    return 11;
  }

  std::string calls;  // "kind keys|start|end|file" per call

 private:
  // Notes one call as a line, for example csv 101 201|3/1/2021|3/9/2021|r1.csv, with an empty
  // field for a day that was not given.
  std::string Record(const char* kind, const std::vector<int32_t>& keys, const std::string& startDay,
                     const std::string& endDay, std::string& file) {
    calls += kind;
    for (int32_t key : keys) calls += " " + std::to_string(key);
    calls += "|" + startDay + "|" + endDay + "|" + file + "\n";
    // Comes after the line is noted, so calls keeps the bare name while the caller gets it back in
    // quotes. Nothing is escaped here; the escaped names expected in the answers have to be the
    // handler's work.
    file = "'" + file + "'";
    return "'COMPLETED'";
  }
};

// Notes the report type, keys and days, and hands back two statement lines. The second holds both
// kinds of quote and a closing script tag, which the answer must escape inside a double-quoted
// string.
class RecordingQueryReports : public QueryReportGenerator {
 public:
  std::string WriteQueryReport(const std::string& type, std::vector<std::string>& lines,
                               const std::vector<int32_t>& keys, const std::string& startDay,
                               const std::string& endDay) override {
    calls += type;
    for (int32_t key : keys) calls += " " + std::to_string(key);
    calls += "|" + startDay + "|" + endDay + "\n";
    lines.push_back("select Sample_Time from Server_Metrics");
    lines.push_back("where Server_Name = \"x\" and Note = '</script>'");
    return "'COMPLETEDQRY'";
  }
  std::string calls;
};

class ListReportHandlersTest : public ::testing::Test {
 protected:
  // The history is loaded before the fakes are installed. If loading fails, the test body is
  // skipped but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(toolstest::LoadLoggedHistory()) << m_install.LogText();
    UseReportFilesForTests(&m_files);
    UseQueryReportsForTests(&m_queries);
  }
  // The installed pointers refer to members of this fixture, which is destroyed after each test;
  // left in place they would dangle.
  void TearDown() override {
    UseReportFilesForTests(nullptr);
    UseQueryReportsForTests(nullptr);
  }

  tavtest::TestInstallation m_install;
  toolstest::FixtureToday m_today;
  RecordingReportFiles m_files;
  RecordingQueryReports m_queries;
};

TEST_F(ListReportHandlersTest, PurgePageAnswers) {
  // The opening must stand at the very start of the answer, so a case without ret_msg there also
  // proves that no purge result was reported.
  struct Case { const char* name; const char* method; const char* form; const char* opening; };
  // The cases share one catalog, and the one that really deletes comes last so that the rows
  // expected before it are untouched. In the day count case %000 decodes to a zero byte followed
  // by the digit 0. In the last case the key 1;2 is no number, yet the purge of 201 completes.
  const Case cases[] = {
      {"list by GET, empty page number", "GET", "page_no=&sort_column=1&sort_order=1", "serverlist[0] = new LoggedServer(203, 'ENC0203X', 'Shelf-C', '', '2021-03-02 11:00:00', '2021-03-02 11:00:00', 0)\n"},
      {"post without postfunction", "post", "page_no=3&sort_column=1&sort_order=1", "serverlist[0] = new LoggedServer("},
      {"date that is no date", "POST", "postfunction=Delete+Selected+Data&delete=101&HDate=x%26delete%3D12", "ret_msg = 'error';\n serverlist[0]"},
      {"unknown action word", "POST", "postfunction=Delete+Everything&delete=101&HDays=0", "ret_msg = 'error';\n serverlist[0]"},
      {"date holding a zero byte", "POST", "postfunction=Delete+Selected+Data&delete=101&HDate=12%2F31%2F2020%00", "ret_msg = 'error';\n serverlist[0]"},
      {"day count holding a zero byte", "POST", "postfunction=Delete+Selected+Data&delete=101&HDays=%000", "ret_msg = 'error';\n serverlist[0]"},
      {"purged", "POST", "postfunction=Delete+Selected+Data&delete=201&delete=1%3B2&HDate=03%2F10%2F2021", "ret_msg = 'completed';\n serverlist[0]"},
  };
  const std::string first = Answer(TAVTools::GetLoggedServerList, "GET", "");
  EXPECT_NE(std::string::npos, first.find("page_no = 1;\n total_servers= 27; sort_column = 0;\n sort_order= 0; "));
  // The last page holds what is left of 27 servers after two pages of 10, which is 7.
  const std::string last = Answer(TAVTools::GetLoggedServerList, "GET", "page_no=3&sort_column=1&sort_order=0");
  EXPECT_EQ(7u, tavtest::CountOf(last, "serverlist["));
  EXPECT_NE(std::string::npos, last.find("page_no = 3;\n total_servers= 27; sort_column = 1;\n sort_order= 0; "));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = Answer(TAVTools::GetLoggedServerList, c.method, c.form);
    EXPECT_EQ(0u, answer.find(c.opening)) << answer;
    EXPECT_EQ(0u, tavtest::CountOf(answer, "failedlist"));
    EXPECT_NE(std::string::npos, answer.find("middletier_date = '")) << answer;
    EXPECT_NE(std::string::npos, answer.find("prev_date = '2021-03-11 10:00:00';\n")) << answer;
  }
}

// With Processor_Cfg gone the purge of server 101, named kestrel, fails. The list follows directly
// after its entry, so enclosure 201 is not named as failed.
TEST_F(ListReportHandlersTest, FailedPurgeNamesTheDevices) {
  ASSERT_TRUE(tavtest::RunProductStatements({"DROP TABLE Processor_Cfg"}));
  const std::string answer = Answer(TAVTools::GetLoggedServerList, "POST",
                                    "postfunction=Delete+Selected+Data&delete=101&delete=201&HDays=0");
  EXPECT_EQ(0u, answer.find("ret_msg = 'error3';\n failedlist[0] = new ErrorList('kestrel')\nserverlist[0]")) << answer;
}

TEST_F(ListReportHandlersTest, FileReportsOnlyUnderAPlainNameWithTheirExtension) {
  // The path is the script string expected in the answer, and call is what the generator must have
  // received, empty when the name is refused. A null path means the answer has neither path nor
  // ret_msg, only the list.
  struct Case { RequestHandler handler; const char* action; const char* file; const char* path; const char* result; const char* call; };
  // A quote or angle bracket alone is accepted, but a slash, a backslash, a leading pair of dots
  // or a bare extension is refused. In one name %2500 decodes to the plain text %00 and stays so,
  // while real zero bytes are shown as \x00. The last case sends the CSV page's action word to the
  // summary handler, which then only lists.
  const Case cases[] = {
      {TAVTools::GetCSVReportList, "Generate+File", "r1.csv", "'r1.csv'", "'COMPLETED'", "csv 101 201|3/1/2021|3/9/2021|r1.csv\n"},
      {TAVTools::GetHTMReportList, "Generate+Report", "Week.HTM", "'Week.HTM'", "'COMPLETED'", "summary 101 201|3/1/2021|3/9/2021|Week.HTM\n"},
      {TAVTools::GetCSVReportList, "Generate+File", "a'%3Cb%3E.csv", "'a\\'\\x3Cb>.csv'", "'COMPLETED'", "csv 101 201|3/1/2021|3/9/2021|a'<b>.csv\n"},
      {TAVTools::GetCSVReportList, "Generate+File", "a'%3C%2Fscript%3E.csv", "'a\\'\\x3C/script>.csv'", "'error1'", ""},
      {TAVTools::GetCSVReportList, "Generate+File", "..%2Fx.csv", "'../x.csv'", "'error1'", ""},
      {TAVTools::GetCSVReportList, "Generate+File", "..x.csv", "'..x.csv'", "'error1'", ""},
      {TAVTools::GetCSVReportList, "Generate+File", "%5Ctmp%5Cx.csv", "'\\\\tmp\\\\x.csv'", "'error1'", ""},
      {TAVTools::GetCSVReportList, "Generate+File", "r1.htm", "'r1.htm'", "'error1'", ""},
      {TAVTools::GetHTMReportList, "Generate+Report", ".htm", "'.htm'", "'error1'", ""},
      // A name holding a zero byte is refused and echoed as it was sent, escaped.
      {TAVTools::GetHTMReportList, "Generate+Report", "r1.csv%00.htm", "'r1.csv\\x00.htm'", "'error1'", ""},
      {TAVTools::GetCSVReportList, "Generate+File", "r1%00.csv", "'r1\\x00.csv'", "'error1'", ""},
      {TAVTools::GetCSVReportList, "Generate+File", "nul%00x.csv", "'nul\\x00x.csv'", "'error1'", ""},
      {TAVTools::GetCSVReportList, "Generate+File", "%00%3Cb%3E+%2500.csv%00", "'\\x00\\x3Cb> %00.csv\\x00'", "'error1'", ""},
      {TAVTools::GetHTMReportList, "Generate+File", "r1.htm", nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    m_files.calls.clear();
    const std::string answer =
        Answer(c.handler, "POST",
               // A device asked for again is reported once.
               std::string("postfunction=") + c.action +
                   "&report=101&report=x7&report=201&report=101&report=0201&SDate=3%2F1%2F2021" +
                   "&EDate=3%2F9%2F2021&FileURL=" + c.file + "&page_no=1");
    // The keys sent are 101, x7, 201, 101 and 0201, and 101 201 arrives: x7 is no number and 0201
    // reads as 201 again.
    EXPECT_EQ(c.call, m_files.calls);
    if (c.path != nullptr)
      EXPECT_EQ(0u, answer.find(std::string("path = ") + c.path + ";\n ret_msg = " + c.result + ";\n serverlist[0]"))
          << answer;
    else
      EXPECT_EQ(0u, answer.find("serverlist[0]")) << answer;
    EXPECT_EQ(std::string::npos, answer.find("</script>"));
    EXPECT_EQ(std::string::npos, answer.find("prev_date"));
  }
  // The report lists pass the page number on as sent: 0 when empty, with the first page.
  const std::string servers = Answer(TAVTools::GetHTMReportList, "GET", "page_no=");
  // An empty page number still lists a full first page of 10. The total is 23 here against 27 on
  // the purge page, so the two lists do not cover the same devices.
  EXPECT_EQ(10u, tavtest::CountOf(servers, "serverlist["));
  EXPECT_NE(std::string::npos, servers.find("page_no = 0;\n total_servers= 23; ")) << servers;
}

// Only when both days are empty is the latest analysis asked for. One filled day is enough for the
// range call, and the other is passed on empty.
TEST_F(ListReportHandlersTest, StaticAnalysisReportLatestOrForRange) {
  struct Case { const char* days; const char* call; };
  const Case cases[] = {
      {"SDate=&EDate=", "latest 107|||StaticAnalysisReport.frm\n"},
      {"SDate=3%2F1%2F2021&EDate=", "range 107|3/1/2021||StaticAnalysisReport.frm\n"},
      {"SDate=&EDate=3%2F9%2F2021", "range 107||3/9/2021|StaticAnalysisReport.frm\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    m_files.calls.clear();
    const std::string answer =
        Answer(TAVTools::GetSAReportList, "POST", std::string("postfunction=Generate+Report&report=107&report=107&") + c.days);
    EXPECT_EQ(c.call, m_files.calls);
    // The row's fields come out in another order than the generator gave them: key, serial, name,
    // address, then the two times swapped.
    EXPECT_EQ(0u, answer.find("path = 'StaticAnalysisReport.frm';\n ret_msg = 'COMPLETED';\n serverlist[0] = new "
                              "LoggedServer(107, 'SRV0107Q', 'bay\\'\\x3C/script>', '10.20.0.7', '2021-03-01 06:00:00', "
                              "'2021-03-09 08:00:00')\npage_no = 0;\n total_servers= 11; "))
        << answer;
    EXPECT_NE(std::string::npos, answer.find("prev_date = '2021-03-11 10:00:00';\n"));
  }
  // The log gathers over the whole test, unlike calls, so the three requests together leave three
  // of these entries.
  EXPECT_EQ(3u, tavtest::CountOf(m_install.LogText(), "start - 1\n"));
}

TEST_F(ListReportHandlersTest, QueryReportsAnswerTheStatementLinesFromThePostedForm) {
  struct Case { RequestHandler handler; const char* type; };
  const Case cases[] = {{TAVTools::GetCSVQueryReportList, "CSV"},
                        {TAVTools::GetHTMQueryReportList, "SUMMARY"},
                        {TAVTools::GetSAQueryReportList, "STATIC ANALYSIS"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    m_queries.calls.clear();
    std::string answer;
    // The request has a query string as well as a form, and is marked GET. Key 9 from the query
    // string must not appear in the call; of the form's keys the empty one, -4 and the second 101
    // drop out, leaving 101 201.
    WebRequest request{"GET", "sno=9", "sno=101&sno=&sno=-4&sno=201&sno=101&sdate=3%2F1%2F2021&edate=3%2F9%2F2021", &answer};
    c.handler(&request, toolstest::CollectAnswer);
    EXPECT_EQ(std::string(c.type) + " 101 201|3/1/2021|3/9/2021\n", m_queries.calls);
    EXPECT_EQ(0u, answer.find("reportlist[0] = new queryreport(\"select Sample_Time from Server_Metrics\")\n"
                              "reportlist[1] = new queryreport(\"where Server_Name = \\\"x\\\" and Note = "
                              "\\'\\x3C/script>\\'\")\nret_msg = 'COMPLETEDQRY';\nmiddletier_date = '"))
        << answer;
    // Unlike the file report tags, these answer the statement lines without any server list.
    EXPECT_EQ(std::string::npos, answer.find("serverlist"));
  }
}

}  // namespace
