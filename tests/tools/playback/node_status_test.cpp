// Node status and graph values over the logged-history fixture, in both dialects. Server 150
// holds known values per sample i (0..49; t1 08:10-09:40, t2 12:10-13:40, t3 16:10-21:00 of
// 2021-03-15, an analysis window of 5): NIC port 0 (node 6) MBytes 1.5i, TX 4i + 1, RX 2i
// (NULL at 16:30), TX utilization i % 50, RX utilization 2i % 50, port utilization 10 + i;
// port 1 (node 7) a constant port utilization of 0.5. t1 and t2 are one configuration, t3 another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/database/fault_plan.h"
#include "platform/database/statement_recorder.h"
#include "tests/fakes/logged_history.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/test_installation.h"
#include "tools/playback/logged_playback_analysis.h"
#include "tools/playback/playback_sql.h"
#include "tools/service/tools_sql_dialect.h"

namespace {

namespace db = platform::database;
using Texts = std::vector<std::string>;

constexpr const char* kT1 = "2021-03-15 08:00:00";
constexpr const char* kT2 = "2021-03-15 12:00:00";
constexpr const char* kT3 = "2021-03-15 16:00:00";
constexpr int kPort0 = 6, kPort1 = 7;

class NodeStatusTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ASSERT_TRUE(tavtest::LoadLoggedHistory()) << m_install.LogText(); }

  // The analyzer as the status handler fills it for a node of server 150.
  static PlaybackAnalyzer Node(int kind, int seq, const char* cfg, const char* time, const char* sign,
                               const char* count = "1", int key = 150) {
    PlaybackAnalyzer a;
    a.m_iDeviceKey = key;
    a.m_iNodeSeq = seq;
    a.m_strCfgTime = PrefixSqlDate(cfg);
    a.m_strRequestedSampleTime = a.m_strSampleTime = PrefixSqlDate(time);
    a.m_strFirstSampleTime = PrefixSqlDate(key == 150 ? "2021-03-15 08:10:00" : "2021-03-14 08:10:00");
    a.m_strNavOperator = sign;
    a.m_strStepCount = count;
    a.m_iNodeKind = kind;
    a.SetNodeKind(kind);
    return a;
  }

  // The status lines of the analyzer's labels, each with its current, average, minimum and
  // maximum texts and flag 1.
  static Texts Lines(const PlaybackAnalyzer& a, const Texts& numbers) {
    Texts lines;
    for (size_t i = 0; i < numbers.size(); ++i)
      lines.push_back("Status[" + std::to_string(i) + "] = new StatusDetails('" + a.m_vecLabels.at(i) + "'," +
                      numbers[i] + ",1);\n");
    return lines;
  }

  tavtest::TestInstallation m_install{GetParam()};
  LoggedPlaybackAnalysis m_analysis;
};

TEST_P(NodeStatusTest, NavigatedSampleAndWindowStatistics) {
  struct Case {
    const char* name;
    int kind, seq;
    const char *cfg, *time, *sign, *count;
    const char* sample;
    int performance, message, action, window;
    Texts numbers;
  };
  const Case cases[] = {
      {"'=': the sample itself, its window of 5", 8, kPort0, kT3, "2021-03-15 16:50:00", "=", "1",
       "2021-03-15 16:50:00", 3, 9903, 9903, 5,
       {"36.00,33.00,30.00,36.00", "97.00,89.00,81.00,97.00", "48.00,44.00,40.00,48.00", "24.00,22.00,20.00,24.00",
        "48.00,44.00,40.00,48.00", "34.00,32.00,30.00,34.00"}},
      {"'>': the next sample; a NULL in the window is left out", 8, kPort0, kT3, "2021-03-15 16:50:00", ">", "1",
       "2021-03-15 17:00:00", 3, 9903, 9903, 5,
       {"37.50,34.50,31.50,37.50", "101.0,93.00,85.00,101.0", "50.00,46.50,42.00,50.00", "25.00,23.00,21.00,25.00",
        "0,36.00,0,48.00", "35.00,33.00,31.00,35.00"}},
      {"'<': the sample before; the window stays in its configuration", 8, kPort0, kT3, "2021-03-15 16:50:00", "<",
       "1", "2021-03-15 16:40:00", 1, 9901, 0, 5,
       {"34.50,32.25,30.00,34.50", "93.00,87.00,81.00,93.00", "46.00,42.67,40.00,46.00", "23.00,21.50,20.00,23.00",
        "46.00,43.00,40.00,46.00", "33.00,31.50,30.00,33.00"}},
      {"a step of 5", 8, kPort0, kT3, "2021-03-15 16:50:00", ">", "5", "2021-03-15 17:40:00", 1, 9901, 0, 5,
       {"43.50,40.50,37.50,43.50", "117.0,109.0,101.0,117.0", "58.00,54.00,50.00,58.00", "29.00,27.00,25.00,29.00",
        "8.000,4.000,0,8.000", "39.00,37.00,35.00,39.00"}},
      {"a count of 25: the 25th sample on", 8, kPort0, kT3, "2021-03-15 16:10:00", ">", "25", "2021-03-15 20:20:00",
       1, 9901, 0, 5,
       {"67.50,64.50,61.50,67.50", "181.0,173.0,165.0,181.0", "90.00,86.00,82.00,90.00", "45.00,43.00,41.00,45.00",
        "40.00,36.00,32.00,40.00", "55.00,53.00,51.00,55.00"}},
      {"'<' into the other time of one configuration", 8, kPort0, kT2, "2021-03-15 12:10:00", "<", "1",
       "2021-03-15 09:40:00", 2, 9902, 9902, 5,
       {"13.50,10.50,7.500,13.50", "37.00,29.00,21.00,37.00", "18.00,14.00,10.00,18.00", "9.000,7.000,5.000,9.000",
        "18.00,14.00,10.00,18.00", "19.00,17.00,15.00,19.00"}},
      {"node sequence 0: the server's one row per sample", 1, 0, kT3, "2021-03-15 16:50:00", "=", "1",
       "2021-03-15 16:50:00", 3, 9903, 9903, 5,
       {"32.00,31.00,30.00,32.00", "3856,3876,3856,3896", "124.0,122.0,120.0,124.0", "160.0,155.0,150.0,160.0",
        "7.400,7.200,7.000,7.400", "54.00,52.00,50.00,54.00"}},
      {"an empty window: nothing before the first sample, no value to show", 8, kPort0, kT1, "2021-03-15 08:05:00", "<", "1",
       "2021-03-15 08:05:00", -1, -1, -1, 1, Texts(6, "'','','',''")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackAnalyzer a = Node(c.kind, c.seq, c.cfg, c.time, c.sign, c.count);
    EXPECT_EQ(1, m_analysis.ComputeNodeStatus(a));
    EXPECT_EQ(PrefixSqlDate(c.sample), a.m_strSampleTime);
    EXPECT_EQ(PrefixSqlDate(c.sample < std::string("2021-03-15 12") ? kT1 : c.sample < std::string("2021-03-15 16") ? kT2 : kT3),
              a.m_strCfgTime);
    EXPECT_EQ(c.performance, a.m_iPerformance);
    EXPECT_EQ(c.message, a.m_iMessageId);
    EXPECT_EQ(c.action, a.m_iActionId);
    EXPECT_EQ(c.window, a.m_iAnalyzedSamples);
    EXPECT_EQ(Lines(a, c.numbers), a.m_vecStatusLines);
    EXPECT_EQ(std::string(c.sign) == "=" ? ">=" : c.sign, a.m_strNavOperator);
  }
  // The line as the page's constructor takes it.
  PlaybackAnalyzer a = Node(8, kPort0, kT3, "2021-03-15 16:50:00", "=");
  m_analysis.ComputeNodeStatus(a);
  EXPECT_EQ("Status[0] = new StatusDetails('<!=NSST_Network_MBytes_Sec=RUXMSG>Network MBytes/Sec"
            "<!/NSST_Network_MBytes_Sec>',36.00,33.00,30.00,36.00,1);\n",
            a.m_vecStatusLines.at(0));
  EXPECT_EQ(">=", a.m_strNavOperator);
}

TEST_P(NodeStatusTest, ConfigurationChangeAtTheSampleReached) {
  // t2 -> t1 keeps the configuration (the same detection time); t3 -> t2 changes it.
  PlaybackAnalyzer same = Node(8, kPort0, kT2, "2021-03-15 12:10:00", "<");
  EXPECT_EQ(1, m_analysis.ComputeNodeStatus(same));
  EXPECT_EQ(PrefixSqlDate(kT1), same.m_strCfgTime);
  EXPECT_EQ(6u, same.m_vecStatusLines.size());
  EXPECT_EQ(std::string::npos, m_install.LogText().find("Change in Cfg Time identified"));

  PlaybackAnalyzer changed = Node(8, kPort0, kT3, "2021-03-15 16:10:00", "<");
  EXPECT_EQ(3, m_analysis.ComputeNodeStatus(changed));
  EXPECT_EQ(PrefixSqlDate(kT2), changed.m_strCfgTime);
  EXPECT_EQ(PrefixSqlDate("2021-03-15 13:40:00"), changed.m_strSampleTime);
  EXPECT_TRUE(changed.m_vecStatusLines.empty());
  EXPECT_NE(std::string::npos, m_install.LogText().find("Change in Cfg Time identified"));
}

TEST_P(NodeStatusTest, ProcessorNodeByItsSchemaVersion) {
  const std::string busy1 = "<!=CSST_Ind_Processor1=RUXMSG>Processor ( <!/CSST_Ind_Processor1>";
  const std::string busy2 = "<!=CSST_Ind_Processor2=RUXMSG> ) Busy% <!/CSST_Ind_Processor2>";
  // 3.1 at 12:50 (i = 14): the per-processor texts "(10+i)#(20+i)#(30+i)#(40+i)" of the
  // window, the one at 12:30 NULL and left out.
  PlaybackAnalyzer cpu = Node(2, -1, kT2, "2021-03-15 12:50:00", "=");
  EXPECT_EQ(1, m_analysis.ComputeNodeStatus(cpu));
  ASSERT_EQ(8u, cpu.m_vecLabels.size());
  EXPECT_EQ(busy1 + "3" + busy2, cpu.m_vecLabels[6]);
  EXPECT_EQ((std::vector<double>{0.01, 0.01, 1, 1, 1, 1, 1, 1}), cpu.m_vecScaleLimits);
  EXPECT_EQ(Lines(cpu, {"6400,6200,6000,6400", "1140,1120,1100,1140", "54.00,52.00,50.00,54.00",
                        "27.00,26.00,25.00,27.00", "24.00,22.00,20.00,24.00", "34.00,32.00,30.00,34.00",
                        "44.00,42.00,40.00,44.00", "54.00,52.00,50.00,54.00"}),
            cpu.m_vecStatusLines);
  EXPECT_TRUE(m_analysis.ComputeGraphValues(cpu));
  EXPECT_EQ((Texts{"'60,61,62,63,64',0.01", "'11,11,11,11,11',0.01", "'50,51,52,53,54',1", "'25,26,26,27,27',1",
                   "'20,21,23,24',1", "'30,31,33,34',1", "'40,41,43,44',1", "'50,51,53,54',1"}),
            cpu.m_vecGraphLines);

  // Server 151's configuration of schema version 3: the four processor metrics only.
  PlaybackAnalyzer v3 = Node(2, -1, "2021-03-14 12:00:00", "2021-03-14 12:50:00", "=", "1", 151);
  EXPECT_EQ(1, m_analysis.ComputeNodeStatus(v3));
  EXPECT_EQ(4u, v3.m_vecLabels.size());
  EXPECT_EQ(4u, v3.m_vecStatusLines.size());
  EXPECT_TRUE(m_analysis.ComputeGraphValues(v3));
  EXPECT_EQ(4u, v3.m_vecGraphLines.size());
}

TEST_P(NodeStatusTest, GraphOfTheLast25SamplesOfTheConfiguration) {
  PlaybackAnalyzer port = Node(8, kPort0, kT3, "2021-03-15 20:20:00", "=");
  m_analysis.ComputeNodeStatus(port);
  ASSERT_TRUE(m_analysis.ComputeGraphValues(port));
  EXPECT_EQ((Texts{
                "'32,33,35,36,38,39,41,42,44,45,47,48,50,51,53,54,56,57,59,60,62,63,65,66,68',1",
                "'9,9,9,10,10,11,11,11,12,12,13,13,13,14,14,15,15,15,16,16,17,17,17,18,18',0.1",
                "'42,,46,48,50,52,54,56,58,60,62,64,66,68,70,72,74,76,78,80,82,84,86,88,90',1",
                "'21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45',1",
                "'42,44,46,48,0,2,4,6,8,10,12,14,16,18,20,22,24,26,28,30,32,34,36,38,40',1",
                "'31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55',1",
            }),
            port.m_vecGraphLines);

  // The time of each point, oldest first.
  ASSERT_EQ(25u, port.m_vecGraphTimes.size());
  EXPECT_EQ("2021-03-15 16:20:00", port.m_vecGraphTimes.front());
  EXPECT_EQ("2021-03-15 16:30:00", port.m_vecGraphTimes[1]);
  EXPECT_EQ("2021-03-15 20:20:00", port.m_vecGraphTimes.back());

  // A value the engine could not read (-1) and one that is no finite number are gaps, as the
  // one not logged (NULL, RX at 16:30) is; the other points keep their places.
  ASSERT_TRUE(tavtest::RunProductStatements(
      {"UPDATE NIC_Port_Metrics SET MBits_TX_Per_Sec = -1 WHERE TAV_Device_Key = 150 AND Node_Seq = 6 AND "
       "Sample_Time = '2021-03-15 16:40:00'",
       "UPDATE NIC_Port_Metrics SET MBits_TX_Per_Sec = 1e999 WHERE TAV_Device_Key = 150 AND Node_Seq = 6 AND "
       "Sample_Time = '2021-03-15 17:00:00'"}));
  PlaybackAnalyzer gaps = Node(8, kPort0, kT3, "2021-03-15 17:10:00", "=");
  m_analysis.ComputeNodeStatus(gaps);
  ASSERT_TRUE(m_analysis.ComputeGraphValues(gaps));
  EXPECT_EQ("'40,42,,46,48,50,52',1", gaps.m_vecGraphLines.at(2));  // RX: NULL at 16:30
  EXPECT_EQ("'81,85,89,,97,,105',1", gaps.m_vecGraphLines.at(1));   // TX: -1 at 16:40, 1e999 at 17:00
  EXPECT_EQ(7u, gaps.m_vecGraphTimes.size());

  // A window shorter than 25: the ten samples of t1 up to 09:40.
  PlaybackAnalyzer shorter = Node(8, kPort0, kT1, "2021-03-15 09:40:00", "=");
  m_analysis.ComputeNodeStatus(shorter);
  ASSERT_TRUE(m_analysis.ComputeGraphValues(shorter));
  EXPECT_EQ("'0,2,3,5,6,8,9,11,12,14',1", shorter.m_vecGraphLines.at(0));
  EXPECT_EQ("'10,11,12,13,14,15,16,17,18,19',1", shorter.m_vecGraphLines.at(5));

  // Port 1 at 16:50: MBytes 120..124 (a maximum in the hundreds), port utilization 0.5.
  struct Case {
    const char* name;
    double mbytesLimit, utilizationLimit;
    const char *mbytes, *utilization;
  };
  const Case cases[] = {
      {"no limit", 0, 0, "'12,12,12,12,12',0.1", "'50,50,50,50,50',100"},
      {"limits above the factors", 100, 1000, "'12,12,12,12,12',0.1", "'50,50,50,50,50',100"},
      {"limits below the factors", 0.01, 1, "'1,1,1,1,1',0.01", "'1,1,1,1,1',1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackAnalyzer a = Node(8, kPort1, kT3, "2021-03-15 16:50:00", "=");
    m_analysis.ComputeNodeStatus(a);
    a.m_vecScaleLimits[0] = c.mbytesLimit;
    a.m_vecScaleLimits[5] = c.utilizationLimit;
    ASSERT_TRUE(m_analysis.ComputeGraphValues(a));
    ASSERT_EQ(6u, a.m_vecGraphLines.size());
    EXPECT_EQ(c.mbytes, a.m_vecGraphLines[0]);
    EXPECT_EQ(c.utilization, a.m_vecGraphLines[5]);
  }

  // No sample of the configuration up to the time: no entry.
  PlaybackAnalyzer none = Node(8, kPort0, kT1, "2021-03-15 08:05:00", "<");
  m_analysis.ComputeNodeStatus(none);
  EXPECT_FALSE(m_analysis.ComputeGraphValues(none));
  EXPECT_TRUE(none.m_vecGraphLines.empty());
  EXPECT_NE(std::string::npos, m_install.LogText().find("150 - The Graph scaled value query Select "));
}

TEST_P(NodeStatusTest, SignsSelectionAndStepCount) {
  // "A" takes the graph page's selection as the flags; a position beyond them reads 1, and
  // a flag that is no digit as well.
  PlaybackAnalyzer all = Node(8, kPort0, kT3, "2021-03-15 16:50:00", "A");
  all.m_strGraphSelection = "01x";
  EXPECT_EQ(1, m_analysis.ComputeNodeStatus(all));
  EXPECT_EQ(">=", all.m_strNavOperator);
  ASSERT_EQ(6u, all.m_vecStatusLines.size());
  EXPECT_NE(std::string::npos, all.m_vecStatusLines[0].find(",36.00,0);\n"));
  EXPECT_NE(std::string::npos, all.m_vecStatusLines[1].find(",97.00,1);\n"));
  EXPECT_NE(std::string::npos, all.m_vecStatusLines[2].find(",48.00,1);\n"));
  EXPECT_NE(std::string::npos, all.m_vecStatusLines[5].find(",34.00,1);\n"));

  // An empty sign stays at the sample; "<" with a selection overwrites the first flags.
  PlaybackAnalyzer empty = Node(8, kPort0, kT3, "2021-03-15 16:50:00", "");
  EXPECT_EQ(1, m_analysis.ComputeNodeStatus(empty));
  EXPECT_EQ(PrefixSqlDate("2021-03-15 16:50:00"), empty.m_strSampleTime);
  PlaybackAnalyzer back = Node(8, kPort0, kT3, "2021-03-15 16:50:00", "<");
  back.m_strGraphSelection = "00";
  EXPECT_EQ(1, m_analysis.ComputeNodeStatus(back));
  EXPECT_NE(std::string::npos, back.m_vecStatusLines[1].find(",0);\n"));
  EXPECT_NE(std::string::npos, back.m_vecStatusLines[2].find(",1);\n"));

  // Any other sign runs no statement.
  for (const char* sign : {"<=", "<>", "|<", ">B", "= 1 or 1=1"}) {
    SCOPED_TRACE(sign);
    db::StatementRecorder recorder;
    PlaybackAnalyzer a = Node(8, kPort0, kT3, "2021-03-15 16:50:00", sign);
    EXPECT_EQ(2, m_analysis.ComputeNodeStatus(a));
    EXPECT_TRUE(recorder.Take().empty());
    EXPECT_TRUE(a.m_vecStatusLines.empty());
  }

  // A step count is a positive whole number (an empty one 1, one beyond 32 bits the largest);
  // anything else is none.
  struct Step {
    const char* text;
    std::optional<int32_t> n;
  };
  for (const Step& s : {Step{"1", 1}, Step{"25", 25}, Step{"1000", 1000}, Step{"1001", 1001}, Step{"2000", 2000},
                        Step{"007", 7}, Step{"", 1}, Step{"99999999999", INT32_MAX}, Step{"0", std::nullopt},
                        Step{"00", std::nullopt}, Step{"-5", std::nullopt}, Step{"+5", std::nullopt},
                        Step{"5 desc", std::nullopt}, Step{"2x", std::nullopt}, Step{"x", std::nullopt}})
    EXPECT_EQ(s.n, playbacksql::StepCount(s.text)) << s.text;
  PlaybackAnalyzer odd = Node(8, kPort0, kT3, "2021-03-15 16:50:00", ">", "1; drop table x");
  EXPECT_EQ(1, m_analysis.ComputeNodeStatus(odd));
  EXPECT_EQ(PrefixSqlDate("2021-03-15 17:00:00"), odd.m_strSampleTime);
}

TEST_P(NodeStatusTest, AWindowNotLoggedIsTheRowsOwnAnalysis) {
  // 16:30 of t3 logged no window (NULL Analyzed_Samples) for port 0 and the server: moving
  // onto it from either side, by one or by a count, or showing it, gives its own row, a window
  // of 1, and every average, minimum and maximum its current value (port 0's RX, not logged
  // at 16:30, shows none at all).
  ASSERT_TRUE(tavtest::RunProductStatements(
      {"UPDATE NIC_Port_Metrics SET Analyzed_Samples = NULL WHERE TAV_Device_Key = 150 AND Node_Seq = 6 AND "
       "Sample_Time = '2021-03-15 16:30:00'",
       "UPDATE Server_Metrics SET Analyzed_Samples = NULL WHERE TAV_Device_Key = 150 AND "
       "Sample_Time = '2021-03-15 16:30:00'"}));
  struct Case { const char* name; int kind, seq; const char *from, *sign, *count; };
  const Case cases[] = {
      {"port: '>' from the sample before", 8, kPort0, "2021-03-15 16:20:00", ">", "1"},
      {"port: '<' from the sample after", 8, kPort0, "2021-03-15 16:40:00", "<", "1"},
      {"port: '>' by 2", 8, kPort0, "2021-03-15 16:10:00", ">", "2"},
      {"port: '<' by 3", 8, kPort0, "2021-03-15 17:00:00", "<", "3"},
      {"port: '=' on it", 8, kPort0, "2021-03-15 16:30:00", "=", "1"},
      {"server: '>' from the sample before", 1, 0, "2021-03-15 16:20:00", ">", "1"},
      {"server: '<' from the sample after", 1, 0, "2021-03-15 16:40:00", "<", "1"},
      {"server: '>' by 2", 1, 0, "2021-03-15 16:10:00", ">", "2"},
      {"server: '<' by 3", 1, 0, "2021-03-15 17:00:00", "<", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackAnalyzer a = Node(c.kind, c.seq, kT3, c.from, c.sign, c.count);
    ASSERT_EQ(1, m_analysis.ComputeNodeStatus(a));
    EXPECT_EQ(PrefixSqlDate("2021-03-15 16:30:00"), a.m_strSampleTime);
    EXPECT_EQ(c.count, a.m_strStepCount) << "the move took every step asked for";
    EXPECT_EQ(1, a.m_iAnalyzedSamples);
    EXPECT_EQ(1, a.m_iPerformance);
    EXPECT_EQ(9901, a.m_iMessageId);
    ASSERT_EQ(6u, a.m_vecStatusLines.size());
    for (const std::string& line : a.m_vecStatusLines) {
      const size_t open = line.find("',", line.find("StatusDetails('") + 15) + 2, close = line.rfind(",1);");
      const std::string numbers = line.substr(open, close - open);
      const std::string current = numbers.substr(0, numbers.find(','));
      EXPECT_EQ(current + "," + current + "," + current + "," + current, numbers) << line;
    }
    if (c.kind == 8) EXPECT_NE(std::string::npos, a.m_vecStatusLines[2].find("'','','',''")) << a.m_vecStatusLines[2];
  }
}

TEST_P(NodeStatusTest, FailedStatisticsStatement) {
  // The sample search (for a count of 1 the row reached alone, which gives the window size
  // too) and the node row run first; the third statement is the statistics.
  db::ScopedFaultPlan plan;
  db::FaultPlan::Fail(db::FaultPoint::Statement, 3);
  PlaybackAnalyzer a = Node(8, kPort0, kT3, "2021-03-15 16:50:00", "=");
  EXPECT_EQ(2, m_analysis.ComputeNodeStatus(a));
  EXPECT_TRUE(a.m_vecStatusLines.empty());
  EXPECT_EQ(3, a.m_iPerformance);
  EXPECT_EQ(9903, a.m_iMessageId);
  const std::string log = m_install.LogText();
  EXPECT_NE(std::string::npos, log.find("150 - The Calculate value query Select Avg(q.MBytes_Per_Sec) as avg0, "
                                        "Min(q.MBytes_Per_Sec) as min0, Max(q.MBytes_Per_Sec) as max0, "))
      << log;
}

TEST_P(NodeStatusTest, AStepCountLooksItsRowUpPastTheRowsBeforeIt) {
  // The row a count reaches is found by an offset behind the order, the same words in both
  // dialects: for the port the device's rows first (past the end without stepping through the
  // node's), then the node's; no statement aggregates over the rows stepped over.
  db::StatementRecorder recorder;
  PlaybackAnalyzer a = Node(8, kPort0, kT3, "2021-03-15 16:50:00", "<", "3");
  ASSERT_EQ(1, m_analysis.ComputeNodeStatus(a));
  EXPECT_EQ(PrefixSqlDate("2021-03-15 16:20:00"), a.m_strSampleTime);
  Texts offsets;
  for (const auto& s : recorder.Take()) {
    if (s.kind != db::RecordedStatement::Kind::Statement) continue;
    EXPECT_EQ(std::string::npos, s.sql.find("Max(q.Sample_Time)")) << s.sql;
    EXPECT_EQ(std::string::npos, s.sql.find("Min(q.Sample_Time)")) << s.sql;
    const size_t at = s.sql.find(" order by Sample_Time desc offset 2 rows fetch next 1 rows only");
    if (at != std::string::npos) offsets.push_back(s.sql.find("Node_Seq") < at ? "node" : "device");
  }
  EXPECT_EQ((Texts{"device", "node"}), offsets);
}

TEST_P(NodeStatusTest, LimitsTakeTheFirstOfTheOrderedRows) {
  // Oracle numbers the rows before it orders them: the ordered select is the inner one and
  // the row limit stands around it. SQL Server's Top applies after the order.
  db::StatementRecorder recorder;
  PlaybackAnalyzer a = Node(2, -1, kT2, "2021-03-15 12:50:00", "=", "3");
  ASSERT_EQ(1, m_analysis.ComputeNodeStatus(a));
  ASSERT_TRUE(m_analysis.ComputeGraphValues(a));
  int ordered = 0;
  for (const auto& s : recorder.Take()) {
    if (s.kind != db::RecordedStatement::Kind::Statement) continue;
    const size_t order = s.sql.find("order by");
    if (order == std::string::npos) continue;
    ++ordered;
    if (std::string(GetParam()) == "Oracle") {
      const size_t limit = s.sql.find("ROWNUM <=");
      ASSERT_NE(std::string::npos, limit) << s.sql;
      EXPECT_LT(order, limit) << s.sql;
      EXPECT_NE(std::string::npos, s.sql.find(") where ROWNUM <=", order)) << s.sql;
    } else {
      EXPECT_NE(std::string::npos, s.sql.find("Select Top ")) << s.sql;
    }
  }
  EXPECT_GE(ordered, 7);
}

INSTANTIATE_TEST_SUITE_P(Dialects, NodeStatusTest, ::testing::Values("MSSQL", "Oracle"));

}  // namespace
