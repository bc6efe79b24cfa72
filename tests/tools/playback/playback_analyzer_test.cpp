// The analysis context: node kinds, the metric catalogue against the schema, message texts
// and the configuration tests over the logged-history fixture.
#include "tools/playback/playback_analyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/rux_database_interface.h"
#include "platform/database/fault_plan.h"
#include "tests/fakes/logged_history.h"
#include "tests/fakes/test_installation.h"
#include "tools/playback/metric_catalogue.h"

namespace {

// One row feeds code and key to a resolver and states the kind and node sequence it must leave
// behind. A row whose nodeSeq is 7 says the resolver left the sequence alone; -1 says it was
// overwritten.
struct KindCase {
  const char* code;
  const char* key;
  int kind;
  int nodeSeq;  // after resolution; the handler set 7
};

// LD, SB and HD stand for nodes under several sorts of controller, so the code alone does not
// settle the kind and the key is searched too: LD is 11 below an "AC" part, 23 below "FCSB", and
// falls back to the server (1, -1) when neither is in the key. Rows whose key holds two such parts
// fix the order of those tests.
const KindCase kServerKinds[] = {
    {"Server", "Server", 1, -1},
    {"CPU", "CPU", 2, -1},
    {"MEM", "MEM", 3, -1},
    {"NIC", "NIC", 4, -1},  // the handler's node sequence is overwritten
    {"Storage", "Storage", 5, -1},
    {"PCISubsystem", "PCISubsystem", 6, -1},
    {"NA", "NIC-NA-0", 7, 7},  // kept
    {"NP", "NIC-NA-0-NP-1", 8, 7},
    {"AC", "Storage-AC-7", 9, 7},
    {"AR", "Storage-AC-7-AR-0", 10, 7},
    {"LD", "Storage-AC-7-AR-0-LD-0", 11, 7},
    {"LD", "Storage-FCSB-9-LD-0", 23, 7},
    {"LD", "Storage-AC-1-FCSB-9-LD-0", 11, 7},  // "AC" is tested first
    {"LD", "Storage-XX-1-LD-0", 1, -1},
    {"SB", "Storage-AC-7-SB-0", 12, 7},
    {"SB", "Storage-SC-3-SB-0", 15, 7},
    {"SB", "Storage-IC-1-SB-0", 1, -1},
    {"HD", "Storage-AC-7-SB-0-HD-0", 13, 7},
    {"HD", "Storage-SC-3-SB-0-HD-0", 16, 7},
    {"HD", "Storage-AC-2-SC-3-HD-0", 13, 7},  // both: "AC" wins
    {"HD", "Storage-IC-1-ID-0-HD-0", 1, -1},
    {"SC", "Storage-SC-3", 14, 7},
    {"IC", "Storage-IC-1", 17, 7},
    {"IB", "Storage-IC-1-IB-0", 18, 7},
    {"IA", "Storage-IC-1-IA-0", 19, 7},
    {"ID", "Storage-IC-1-ID-0", 20, 7},
    {"FCSB", "Storage-FCSB-9", 21, 7},
    {"HBA", "Storage-HBA-4", 22, 7},
    {"PCI", "PCISubsystem-PCI-0", 24, 7},
    {"UD", "Storage-UD-0", 25, 7},
    {"XY", "Storage-XY-0", 1, -1},  // unknown: the server itself
    {"server", "server", 1, -1},    // codes compare with case
    {"NSEncl", "NSEncl", 1, -1},
};

// The same codes mean other kinds in this tree: AC is 27 here and 9 under a server, so the caller
// must choose the resolver that fits the device. There is also no fallback to the root: an unknown
// code leaves both kind and sequence as they were.
const KindCase kStorageKinds[] = {
    {"NSEncl", "NSEncl", 26, -1}, {"AC", "NSEncl-AC-0", 27, 7},       {"AR", "NSEncl-AR-0", 28, 7},
    {"LD", "NSEncl-AR-0-LD-0", 29, 7}, {"SS", "NSEncl-AR-0-LD-0-SS-0", 30, 7}, {"SB", "NSEncl-SB-0", 31, 7},
    {"HD", "NSEncl-SB-0-HD-0", 32, 7}, {"PCI", "NSEncl-PCI-0", 0, 7},  // unknown: kind unchanged
    {"Server", "Server", 0, 7},
};

TEST(PlaybackAnalyzer, NodeKindsOfBothTrees) {
  for (bool storage : {false, true}) {
    // The two arrays differ in length and so in type, which is why both are copied into vectors
    // for the conditional. The loop keeps that temporary vector alive, so the reference c stays
    // valid.
    for (const auto& c : storage ? std::vector<KindCase>(std::begin(kStorageKinds), std::end(kStorageKinds))
                                 : std::vector<KindCase>(std::begin(kServerKinds), std::end(kServerKinds))) {
      SCOPED_TRACE(std::string(storage ? "storage " : "server ") + c.key);
      // A new analyzer for each row: the storage rows that expect kind 0 rely on the initial
      // value, which an earlier row would have replaced.
      PlaybackAnalyzer analyzer;
      analyzer.m_strNodeTypeCode = c.code;
      analyzer.m_strNodeKey = c.key;
      // Any number other than -1 would serve; it makes a kept sequence distinguishable from an
      // overwritten one.
      analyzer.m_iNodeSeq = 7;
      if (storage) analyzer.ResolveStorageNodeKind();
      else analyzer.ResolveServerNodeKind();
      EXPECT_EQ(c.kind, analyzer.m_iNodeKind);
      EXPECT_EQ(c.nodeSeq, analyzer.m_iNodeSeq);
    }
  }
}

// Each kind's table holds the row header playback reads and every catalogue column: one
// statement per kind on the catalogs the schema command made.
TEST(PlaybackAnalyzer, EveryKindsColumnsExistInTheSchema) {
  tavtest::TestInstallation install;
  // 1 to 32 is the whole range of kinds, and CatalogueEdges expects 0 and 33 to be empty. Adding a
  // kind means moving both bounds.
  for (int kind = 1; kind <= 32; ++kind) {
    SCOPED_TRACE(kind);
    PlaybackAnalyzer analyzer;
    analyzer.SetNodeKind(kind);
    // Fatal, because without columns the statement below would ask for the row header alone and
    // could succeed without testing the catalogue.
    ASSERT_FALSE(analyzer.m_vecColumns.empty());
    // Columns, labels and scale limits belong together by index, so SetNodeKind must leave all
    // three equally long.
    EXPECT_EQ(analyzer.m_vecColumns.size(), analyzer.m_vecLabels.size());
    EXPECT_EQ(analyzer.m_vecLabels.size(), analyzer.m_vecScaleLimits.size());
    std::string sql = "select TAV_Device_Key, Sample_Time, Cfg_Time, Analyzed_Samples, Performance, Message, Action";
    // Kind 1 alone is read without Node_Seq; kind 26, the enclosure itself, is still asked for it.
    if (kind != 1) sql += ", Node_Seq";
    for (const auto& column : analyzer.m_vecColumns) sql += ", " + column;
    sql += " from " + analyzer.m_strMetricsTable;
    RUXDatabaseInterface database;
    ASSERT_TRUE(database.OpenConnection());
    AdoRecordSet rows = database.ExeGetRecordSet(sql);
    // An open record set is enough, and no rows are needed: a missing table or column already
    // makes the statement fail. The message then shows the statement and the log.
    EXPECT_TRUE(rows.IsOpen()) << sql << "\n" << install.LogText();
    database.CloseConnection();
  }
}

// Kinds outside the range leave everything empty, the table name included. The kinds after that
// are samples whose exact names, order and limits are fixed here.
TEST(PlaybackAnalyzer, CatalogueEdges) {
  for (int kind : {0, -1, 33}) {
    SCOPED_TRACE(kind);
    PlaybackAnalyzer analyzer;
    analyzer.SetNodeKind(kind);
    EXPECT_TRUE(analyzer.m_vecLabels.empty());
    EXPECT_TRUE(analyzer.m_vecColumns.empty());
    EXPECT_TRUE(analyzer.m_vecScaleLimits.empty());
    EXPECT_EQ("", analyzer.m_strMetricsTable);
  }
  PlaybackAnalyzer ide;
  ide.SetNodeKind(18);
  EXPECT_EQ("IDE_Channel_Metrics", ide.m_strMetricsTable);
  EXPECT_EQ((std::vector<std::string>{"MBytes_Per_Sec", "Transfers_Per_Sec", "Queue_Length"}), ide.m_vecColumns);
  // A label wraps its default text in a message key that both opens and closes it. Index 2 is the
  // Queue_Length column above, and its scale limit is the 10 at the same index below.
  EXPECT_EQ("<!=ACNT_Channel_Queue=RUXMSG>Channel Queue<!/ACNT_Channel_Queue>", ide.m_vecLabels[2]);
  EXPECT_EQ((std::vector<double>{100, 1, 10}), ide.m_vecScaleLimits);

  PlaybackAnalyzer array;
  array.SetNodeKind(28);
  EXPECT_EQ("NS_Array_Metrics", array.m_strMetricsTable);
  EXPECT_EQ("<!=STO_Server_Transfers_Sec=RUXMSG>Server Transfers/sec<!/STO_Server_Transfers_Sec>", array.m_vecLabels[0]);
  EXPECT_EQ("<!=STO_Array_MBytes_Sec=RUXMSG>Array MBytes/sec<!/STO_Array_MBytes_Sec>", array.m_vecLabels[4]);

  // Kinds 11 and 13 share set J on their own tables; a CPU node has four metrics and may
  // take per-processor labels without columns afterwards.
  PlaybackAnalyzer logical, physical, cpu;
  logical.SetNodeKind(11);
  physical.SetNodeKind(13);
  EXPECT_EQ(logical.m_vecColumns, physical.m_vecColumns);
  EXPECT_EQ(7u, physical.m_vecColumns.size());
  EXPECT_EQ("TS_Logical_Drive_Metrics", logical.m_strMetricsTable);
  EXPECT_EQ("TS_Drive_Metrics", physical.m_strMetricsTable);
  cpu.SetNodeKind(2);
  // Appends a label and a limit but no column: 4 columns then stand against 5 labels and 5 limits,
  // the last limit being the 1 given here. Code that walks the labels must not use index 4 on the
  // columns.
  cpu.AddMetricLabel("Processor 1", 1);
  EXPECT_EQ(4u, cpu.m_vecColumns.size());
  EXPECT_EQ(5u, cpu.m_vecLabels.size());
  EXPECT_EQ(5u, cpu.m_vecScaleLimits.size());
  EXPECT_EQ((std::vector<double>{0.01, 0.01, 1, 1, 1}), cpu.m_vecScaleLimits);

  // One label key serves the server's and the network nodes' network columns.
  PlaybackAnalyzer server, network;
  server.SetNodeKind(1);
  network.SetNodeKind(4);
  // The server's table prefixes the column name and has it at index 3, while the network table has
  // the plain name at index 0; only the label is common to both.
  EXPECT_EQ("NIC_MBytes_Per_Sec", server.m_vecColumns[3]);
  EXPECT_EQ(server.m_vecLabels[3], network.m_vecLabels[0]);
  EXPECT_EQ("MBytes_Per_Sec", network.m_vecColumns[0]);
  EXPECT_EQ("Network_Metrics", network.m_strMetricsTable);
}

// The installation is a member and so exists before SetUp loads the history into it. A failed load
// is fatal in SetUp, which keeps the test body from running.
class LoggedHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tavtest::LoadLoggedHistory()) << m_install.LogText(); }
  tavtest::TestInstallation m_install;
};

TEST_F(LoggedHistoryTest, MessageTexts) {
  struct Case {
    int id;
    const char* analysis;
    const char* action;
  };
  // A single blank, not an empty text, is the answer for an id of zero, a negative id and an id
  // without a row. Each id is used for both lookups.
  const Case cases[] = {
      {0, " ", " "},
      {-5, " ", " "},
      {987654, " ", " "},
      {9902, "This component is running at a high utilization.", "Spread the load over more components."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    PlaybackAnalyzer analyzer;
    analyzer.m_iMessageId = c.id;
    analyzer.m_iActionId = c.id;
    EXPECT_EQ(c.analysis, analyzer.GetAnalysisMessage());
    EXPECT_EQ(c.action, analyzer.GetActionMessage());
  }
  // An id of 0 or less reads nothing: the next statement, planned to fail, is still the
  // present id's, which then reads as " ".
  platform::database::ScopedFaultPlan plan;
  platform::database::FaultPlan::Fail(platform::database::FaultPoint::Statement, 1);
  PlaybackAnalyzer analyzer;
  EXPECT_EQ(" ", analyzer.GetAnalysisMessage());
  // The blank answer alone would not show whether a statement ran, since a failed one answers a
  // blank too. The log tells them apart: no entry here, and one after id 9902 has used up the
  // planned failure.
  EXPECT_EQ(std::string::npos, m_install.LogText().find("ExecuteForFieldValue"));
  analyzer.m_iMessageId = 9902;
  EXPECT_EQ(" ", analyzer.GetAnalysisMessage());
  EXPECT_NE(std::string::npos, m_install.LogText().find("ExecuteForFieldValue"));
}

TEST_F(LoggedHistoryTest, ConfigurationTests) {
  struct Case {
    const char* name;
    const char* dbType;
    int key;
    // The opening of a time literal in the case's dialect, with its quote still unclosed; the type
    // word in front is Oracle's.
    const char* cfgTime;
    const char* other;
    const char* deviceType;
    bool same;
  };
  // Sameness comes from comparing what is found for the two times. One missing row therefore
  // differs from a present one, while two missing rows count as equal, as 13:00 and 14:00 show.
  const Case cases[] = {
      {"t2 against t1: nothing detected", "MSSQL", 150, "'2021-03-15 12:00:00", "'2021-03-15 08:00:00", "", true},
      {"t3 against t2: changed", "MSSQL", 150, "'2021-03-15 12:00:00", "'2021-03-15 16:00:00", "", false},
      {"t3 against t2, Oracle", "Oracle", 150, "TIMESTAMP'2021-03-15 12:00:00", "TIMESTAMP'2021-03-15 16:00:00", "", false},
      {"t1 against t2, Oracle", "Oracle", 150, "TIMESTAMP'2021-03-15 08:00:00", "TIMESTAMP'2021-03-15 12:00:00", "", true},
      {"one time without a row", "MSSQL", 150, "'2021-03-15 12:00:00", "'2021-03-15 13:00:00", "", false},
      {"both without a row", "MSSQL", 150, "'2021-03-15 13:00:00", "'2021-03-15 14:00:00", "", true},
      {"the enclosure's table", "MSSQL", 250, "'2021-03-15 07:30:00", "'2021-03-15 07:30:00", "storage", true},
      {"the enclosure against no row", "MSSQL", 250, "'2021-03-15 07:30:00", "'2021-03-15 08:30:00", "storage", false},
      // "Storage" is not the enclosure: the server table has no rows of key 250.
      {"\"Storage\" reads the server table", "MSSQL", 250, "'2021-03-15 07:30:00", "'2021-03-15 08:30:00", "Storage",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The dialect changes from case to case, so each pass sets up its own installation beside the
    // fixture's and has to load the history into it again.
    tavtest::TestInstallation install(c.dbType);
    ASSERT_TRUE(tavtest::LoadLoggedHistory());
    PlaybackAnalyzer analyzer;
    analyzer.m_iDeviceKey = c.key;
    analyzer.m_strCfgTime = c.cfgTime;
    EXPECT_EQ(c.same, analyzer.IsSameConfiguration(c.other, c.deviceType));
    // The server form takes no device type, so it can be held against the general form only where
    // that type is empty.
    if (std::string(c.deviceType).empty()) {
      EXPECT_EQ(c.same, analyzer.IsSameServerConfiguration(c.other));
    }
  }
}

// A lookup the database fails is no proof of sameness, also for two times that would compare
// equal.
TEST_F(LoggedHistoryTest, AFailingDatabaseAnswersNotTheSame) {
  PlaybackAnalyzer analyzer;
  analyzer.m_iDeviceKey = 150;
  analyzer.m_strCfgTime = "'2021-03-15 12:00:00";
  // One comparison makes two lookups, one for each time, and either failure alone must give false.
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    // The first or the second lookup fails.
    platform::database::ScopedFaultPlan plan;
    platform::database::FaultPlan::Fail(platform::database::FaultPoint::Statement, failing);
    EXPECT_FALSE(analyzer.IsSameServerConfiguration("'2021-03-15 08:00:00"));
  }
  // The plan ended with the loop body, so the same analyzer and times now compare as equal. This
  // shows that the false answers came from the failures and not from the data.
  EXPECT_TRUE(analyzer.IsSameServerConfiguration("'2021-03-15 08:00:00"));
  EXPECT_NE(std::string::npos, m_install.LogText().find("ExecuteForFieldValue"));
}

}  // namespace
