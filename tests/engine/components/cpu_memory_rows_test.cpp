// The processor and memory nodes against a product database made from schema/: the model
// limits of Supported_Servers, the Processor_Cfg and Memory_Module_Cfg rows, and the texts
// of every message and action id the two nodes set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/cpu_subsystem.h"
#include "engine/components/memory_subsystem.h"
#include "engine/framework/agent_version_info.h"
#include "foundation/ado_record_set.h"
#include "foundation/rux_database_interface.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/snmpsim_environment.h"
#include "tests/fakes/test_installation.h"

namespace {

using tavtest::TestInstallation;

const char* kRowsCommunity = "public";
// The table prefixes end in a dot, so a column number, and then the row index, can be appended
// directly.
const std::string kRowsCpuTable = ".1.3.6.1.4.1.32473.1.2.2.1.1.";
const std::string kRowsCacheTable = ".1.3.6.1.4.1.32473.1.2.2.3.1.";
const std::string kRowsWinNames = ".1.3.6.1.4.1.32473.19.2.3.2.1.2.";
// The configuration rows must return this text unchanged in both database dialects.
const char* kCfgTime = "2006-01-31 10:20:30";

// Shares one session and one version record among the tests that read the simulator. Each test
// calls Open itself, because the community and system type differ from case to case.
class FixtureRows : public ::testing::Test {
 protected:
  // The community selects which server's data the agent answers with. The system type is set by
  // hand and must match it: 17 goes with the Windows data and 14 with the Linux data. The function
  // returns void because the ASSERT macros need that.
  void Open(const char* community, int osType) {
    const std::string agent = tavtest::SnmpsimAgent();
    ASSERT_FALSE(agent.empty());
    m_session.SetAgent(agent);
    m_session.SetCommunity(community);
    ASSERT_TRUE(m_session.OpenSession());
    m_info.SetOsType(osType);
  }
  // Closes the session when an ASSERT ends a test early; after a test that ran through, it is a
  // second close.
  void TearDown() override { m_session.CloseSession(); }

  SnmpSession m_session;
  AgentVersionInfo m_info;
};

// Two processors with hyper-threading should give four logical ones. The Windows data shows four,
// so hyper-threading is reported as enabled. The Linux data shows three, which adds flag 0x40
// (0x18 becomes 0x58) and the line about unused cores, and the text no longer says whether it is
// enabled.
TEST_F(FixtureRows, HyperThreadingOfTheFixtureServer) {
  TestInstallation install;
  struct Case {
    const char* community;
    int osType;
    int nodes;
    uint32_t flags;
    const char* hyperThreading;
    std::vector<std::string> issues;
  };
  const std::string cache = "<!=CSST_Diff_Cache_Size=RUXMSG>Configured processors have different cache sizes.<!/CSST_Diff_Cache_Size>";
  const Case cases[] = {
      {"server-win", 17, 4, 0x18,
       "<!=CSST_hyperthreading_enabled=RUXMSG> hyperthreading (enabled).<!/CSST_hyperthreading_enabled>", {cache}},
      {"server-linux", 14, 3, 0x58, "<!=CSST_hyperthreading=RUXMSG> hyperthreading.<!/CSST_hyperthreading>",
       {"<!=CSST_Unused_Cores=RUXMSG>Hyperthreading is enabled, but the Operating System cannot access some of "
        "the processor cores.<!/CSST_Unused_Cores>",
        cache}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.community);
    Open(c.community, c.osType);
    CPUSubsystem cpu;
    cpu.SetModel("Kelvador QZ410 V4");
    ASSERT_TRUE(cpu.LoadConfig(m_session, &m_info));
    // The session is closed before any check, so the limits and texts below must come from what
    // LoadConfig stored in the node.
    m_session.CloseSession();
    EXPECT_EQ(2, cpu.GetMaxProcessors());
    EXPECT_TRUE(cpu.IsHyperThreadingSupported());
    EXPECT_EQ(4, cpu.GetExpectedLogicalProcessors());
    EXPECT_EQ(c.nodes, cpu.GetUtilizationNodeCount());
    EXPECT_EQ(c.flags, cpu.GetConfigIssueFlags());

    TextLines lines;
    cpu.WriteConfigText(lines);
    ASSERT_LE(3u, lines.size());
    EXPECT_EQ("<!=CSST_The=RUXMSG>The <!/CSST_The>Kelvador QZ410 V4<!=CSST_Supports=RUXMSG> supports <!/CSST_Supports>"
              "<!=CSST_UpTo=RUXMSG> up to <!/CSST_UpTo>2<!=CSST_Physical_Processors=RUXMSG> Physical Processors "
              "(<!/CSST_Physical_Processors>2<!=CSST_Configured=RUXMSG> configured).<!/CSST_Configured>",
              lines[1]);
    EXPECT_EQ(std::string("<!=CSST_The=RUXMSG>The <!/CSST_The>Kelvador QZ410 V4<!=CSST_Supports=RUXMSG> supports "
                          "<!/CSST_Supports>") + c.hyperThreading,
              lines[2]);

    // The analysis is compared as a whole list, so the configuration lines must be gone first.
    lines.clear();
    EXPECT_TRUE(cpu.WriteStaticAnalysis(lines));
    TextLines want = {"<!=CSST_Processor0=RUXMSG>*Processors<!/CSST_Processor0>",
                      "<b>2<!=CSST_Processor_Detected=RUXMSG> processor(s)</b> detected<!/CSST_Processor_Detected>"
                      "<!=CSST_Space_Paren=RUXMSG> (<!/CSST_Space_Paren>2<!=CSST_Supported=RUXMSG> supported)"
                      "<!/CSST_Supported><!=CSST_Period=RUXMSG>.<!/CSST_Period>"};
    // The issue lines come between the processor count and the closing break, in the order the
    // case lists them.
    want.insert(want.end(), c.issues.begin(), c.issues.end());
    want.push_back("<br>");
    EXPECT_EQ(want, lines);
  }
}

// A scripted Windows agent with `cpus` equal processors and `nodes` logical ones.
std::string ScriptServer(tavtest::FakeSnmpManager& fake, const std::string& agent, int cpus, int nodes,
                         const std::string& firstName = "Corvan") {
  // Processor rows count from 0 and logical ones from 1. A cache row is indexed by processor row
  // and then by 2, so the cache of the first processor ends in 3.0.2; a test can set that same OID
  // afterwards to change the size. Only the first processor takes firstName.
  fake.AddAgent(agent, kRowsCommunity);
  fake.SetText(agent, kRowsCommunity, ".1.3.6.1.4.1.32473.2.2.4.2.0", "Model");
  for (int row = 0; row < cpus; ++row) {
    const std::string n = "." + std::to_string(row);
    for (const char* column : {"1", "2", "9"}) fake.SetInteger(agent, kRowsCommunity, kRowsCpuTable + column + n, row);
    fake.SetText(agent, kRowsCommunity, kRowsCpuTable + "3" + n, row == 0 ? firstName : "Corvan");
    fake.SetInteger(agent, kRowsCommunity, kRowsCpuTable + "4" + n, 3000);
    for (const char* column : {"5", "6", "7"}) fake.SetInteger(agent, kRowsCommunity, kRowsCpuTable + column + n, 1);
    fake.SetInteger(agent, kRowsCommunity, kRowsCacheTable + "3" + n + ".2", 1024);
  }
  for (int i = 1; i <= nodes; ++i) fake.SetText(agent, kRowsCommunity, kRowsWinNames + std::to_string(i), std::to_string(i));
  return agent;
}

// Runs the model lookup and the hyper-threading decision on scripted servers. The model name is
// the database key, so the cases include names with quotes, a name with two rows and a name with
// none.
TEST(CPUModelLimits, HyperThreadingCasesAndModelKeys) {
  // Three rows are added to this installation's database. The count of 5 checked at the end covers
  // them and two that were there before.
  TestInstallation install;
  // A model whose name holds a quote, and one with two rows (no single answer).
  ASSERT_TRUE(tavtest::RunProductStatements(
      {"INSERT INTO Supported_Servers (Model_Name, Max_Processors, Hyper_Threading_Support) VALUES ('Q''Varro 8', 8, 0)",
       "INSERT INTO Supported_Servers (Model_Name, Max_Processors, Hyper_Threading_Support) VALUES ('Twice', 4, 1)",
       "INSERT INTO Supported_Servers (Model_Name, Max_Processors, Hyper_Threading_Support) VALUES ('Twice', 4, 1)"}));
  struct Case {
    const char* name;
    const char* model;
    int cpus, nodes;
    int max;
    uint32_t flags;
    const char* lastLine;  // the hyper-threading line, or the count line without one
  };
  // With hyper-threading supported, four processors should show eight logical ones. Eight reads as
  // enabled and four as disabled; six fits neither, so it sets 0x40 and the text gives no state.
  // Without hyper-threading, one logical processor for two physical ones sets 0x20. A model with
  // two rows or none has a maximum of 0, and its count line then names no limit.
  const Case cases[] = {
      {"four, eight logical", "Kelvador QZ410 V4", 4, 8, 2, 0,
       "<!=CSST_hyperthreading_enabled=RUXMSG> hyperthreading (enabled).<!/CSST_hyperthreading_enabled>"},
      {"four, hyper-threading off", "Kelvador QZ410 V4", 4, 4, 2, 0,
       "<!=CSST_hyperthreading_disabled=RUXMSG> hyperthreading (disabled).<!/CSST_hyperthreading_disabled>"},
      {"four, six logical", "Kelvador QZ410 V4", 4, 6, 2, 0x40,
       "<!=CSST_hyperthreading=RUXMSG> hyperthreading.<!/CSST_hyperthreading>"},
      {"quoted model name", "Q'Varro 8", 2, 1, 8, 0x20, "configured).<!/CSST_Configured>"},
      {"model with two rows", "Twice", 2, 2, 0, 0, "Physical Processor(s) configured.<!/CSST_Physical_Processor_Conf>"},
      {"unknown model", "Model 'X' ; DROP TABLE Supported_Servers", 2, 1, 0, 0x20,
       "Physical Processor(s) configured.<!/CSST_Physical_Processor_Conf>"},
  };
  tavtest::FakeSnmpManager fake;
  // Declared after the fake, so it is destroyed before the fake it refers to.
  tavtest::ScopedSnmpManager use(fake);
  AgentVersionInfo info;
  info.SetOsType(17);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnmpSession session;
    // Every case gets its own address. On a shared one, the rows of a four-processor case would
    // still be there for the two-processor case after it.
    session.SetAgent(ScriptServer(fake, "10.0.4." + std::to_string(++n), c.cpus, c.nodes));
    session.SetCommunity(kRowsCommunity);
    ASSERT_TRUE(session.OpenSession());
    CPUSubsystem cpu;
    cpu.SetModel(c.model);
    ASSERT_TRUE(cpu.LoadConfig(session, &info));
    session.CloseSession();
    EXPECT_EQ(c.max, cpu.GetMaxProcessors());
    EXPECT_EQ(c.flags, cpu.GetConfigIssueFlags());
    TextLines lines;
    cpu.WriteConfigText(lines);
    // The wanted line is followed by two lines plus one for each processor, so with four
    // processors it is the seventh from the end.
    const std::string& last = lines[lines.size() - 3 - c.cpus];
    // Only the end of the line is compared, as the start repeats the model name; the full line is
    // printed on failure.
    EXPECT_EQ(c.lastLine, last.substr(last.size() - std::string(c.lastLine).size())) << last;
  }
  // The name that tried to end the statement only missed its row.
  EXPECT_EQ(5, RUXDatabaseInterface().ExecuteForIntValue("SELECT count(*) AS n FROM Supported_Servers", "n"));
}

// Writes the same server's configuration through each database dialect and reads it back, so both
// must accept the statements and return identical text.
TEST_F(FixtureRows, ConfigurationRowsInBothDialects) {
  for (const char* dbType : {"MSSQL", "Oracle"}) {
    SCOPED_TRACE(dbType);
    TestInstallation install(dbType);
    const std::string logBefore = install.LogText();  // the global open's own lines
    Open("server-win", 17);
    CPUSubsystem cpu;
    cpu.SetModel("Kelvador QZ410 V4");
    ASSERT_TRUE(cpu.LoadConfig(m_session, &m_info));
    MemorySubsystem memory;
    ASSERT_TRUE(memory.LoadConfig(m_session, &m_info));
    m_session.CloseSession();

    StatementList statements;
    EXPECT_TRUE(cpu.WriteConfig("42", kCfgTime, statements));
    EXPECT_TRUE(memory.WriteConfig("42", kCfgTime, statements));
    // Two processors and four memory modules. The count is checked before the statements run, so a
    // missing one shows up here and not as a missing row.
    ASSERT_EQ(6u, statements.size());
    ASSERT_TRUE(tavtest::RunProductStatements(statements)) << install.LogText();

    // Each row is its column values joined by a bar, in the order of the column list. The
    // descriptions are taken from the loaded processors, so this checks that they are stored
    // unchanged, not how they are worded.
    EXPECT_EQ((std::vector<std::string>{
                  "42|2006-01-31 10:20:30|0|1|1|Corvan|3000|4|800|2|1024|" + cpu.GetProcessor(0)->GetDescription(),
                  "42|2006-01-31 10:20:30|1|2|2|Corvan MP|3000|4|800|3|4096|" + cpu.GetProcessor(1)->GetDescription()}),
              tavtest::ProductRows("SELECT * FROM Processor_Cfg ORDER BY Processor_Id",
                   {"TAV_Device_Key", "Cfg_Time", "Processor_Id", "Slot", "Socket", "Name", "MHz", "Step",
                    "FSB_Speed", "Cache_Level", "Cache_KB", "Description"}));
    // The last module has 0 MB and type 1, and it still gets a row.
    EXPECT_EQ((std::vector<std::string>{"42|2006-01-31 10:20:30|1|1|1024|8", "42|2006-01-31 10:20:30|1|2|1024|8",
                                        "42|2006-01-31 10:20:30|2|1|1024|8", "42|2006-01-31 10:20:30|2|2|0|1"}),
              tavtest::ProductRows("SELECT * FROM Memory_Module_Cfg ORDER BY Board, Module_Id",
                   {"TAV_Device_Key", "Cfg_Time", "Board", "Module_Id", "MBytes", "Type"}));
    // An unchanged log shows that loading, writing and reading back reported nothing in this
    // dialect.
    EXPECT_EQ(logBefore, install.LogText());
  }
}

// Follows a quoted processor name and large sizes from the agent through the generated statements
// to the stored rows. Quotes left unescaped would break the INSERT, and sizes cut to 16 bits would
// come back as 0.
TEST(CPUMemoryRows, QuotedNamesAndLargeSizesReadBack) {
  TestInstallation install;
  tavtest::FakeSnmpManager fake;
  tavtest::ScopedSnmpManager use(fake);
  const std::string agent = ScriptServer(fake, "10.0.5.1", 1, 1, "Corvan 'X' O'Brien");
  // 64 MB of cache and a 64 GB module: sizes a 16-bit field would wrap to 0.
  fake.SetInteger(agent, kRowsCommunity, kRowsCacheTable + "3.0.2", 65536);
  fake.SetInteger(agent, kRowsCommunity, MemorySubsystem::kOsMemoryOid, 65536);
  fake.SetInteger(agent, kRowsCommunity, MemorySubsystem::kResilientModeOid, 0);
  fake.SetInteger(agent, kRowsCommunity, MemorySubsystem::kCapabilityFlagsOid, 0);
  // The module OIDs end in board 0 and module 1, the same pair the stored row is expected to hold.
  fake.SetInteger(agent, kRowsCommunity, ".1.3.6.1.4.1.32473.2.2.4.5.1.1.0.1", 0);
  // The agent's figure is 1024 times the stored one: 67108864 / 1024 = 65536 MB, or 64 GB.
  fake.SetGauge(agent, kRowsCommunity, ".1.3.6.1.4.1.32473.2.2.4.5.1.3.0.1", 67108864);
  fake.SetInteger(agent, kRowsCommunity, ".1.3.6.1.4.1.32473.2.2.4.5.1.4.0.1", 8);
  AgentVersionInfo info;
  info.SetOsType(17);
  SnmpSession session;
  session.SetAgent(agent);
  session.SetCommunity(kRowsCommunity);
  ASSERT_TRUE(session.OpenSession());
  CPUSubsystem cpu;
  cpu.SetModel("Model");
  ASSERT_TRUE(cpu.LoadConfig(session, &info));
  MemorySubsystem memory;
  ASSERT_TRUE(memory.LoadConfig(session, &info));
  session.CloseSession();

  StatementList statements;
  cpu.WriteConfig("7", kCfgTime, statements);
  memory.WriteConfig("7", kCfgTime, statements);
  ASSERT_TRUE(tavtest::RunProductStatements(statements)) << install.LogText();
  std::vector<std::string> cpuRows =
      tavtest::ProductRows("SELECT Name, Cache_KB, Description FROM Processor_Cfg WHERE TAV_Device_Key = 7", {"Name", "Cache_KB", "Description"});
  // The checks below read the first row, so the test must stop if there is none.
  ASSERT_EQ(1u, cpuRows.size());
  EXPECT_EQ("Corvan 'X' O'Brien|65536|" + cpu.GetProcessor(0)->GetDescription(), cpuRows[0]);
  // The description gives the cache in megabytes: 65536 KB / 1024 = 64.
  EXPECT_NE(std::string::npos, cpuRows[0].find(">64<!=PRO_MB_Cache_Level"));
  EXPECT_EQ((std::vector<std::string>{"0|1|65536"}),
            tavtest::ProductRows("SELECT Board, Module_Id, MBytes FROM Memory_Module_Cfg WHERE TAV_Device_Key = 7",
                 {"Board", "Module_Id", "MBytes"}));
}

// Looks up each id in the product database, because an id without a row would leave its message
// with no text.
TEST(CPUMemoryRows, EveryMessageAndActionHasItsText) {
  TestInstallation install;
  // The ids are listed by hand, so one that a node starts to set has to be added here to be
  // covered.
  const int messages[] = {1000, 1012, 1021, 1022, 1030, 1033, 2000, 2010, 2011, 2020,
                          2021, 2022, 2023, 2030, 2031, 2032};
  // Actions have their own table but share numbers with messages: each id here is also in the list
  // above, and it needs a text in both tables.
  const int actions[] = {1030, 1033, 2030, 2031};
  // The trace names the failing id. A row with an empty text would pass the lookup, which is why
  // the text is checked separately.
  for (int id : messages) {
    SCOPED_TRACE(id);
    std::string text;
    EXPECT_TRUE(RUXDatabaseInterface().ExecuteForFieldValue(
        "SELECT Message FROM Analysis_Message WHERE Message_Id = " + std::to_string(id), "Message", text));
    EXPECT_FALSE(text.empty());
  }
  for (int id : actions) {
    SCOPED_TRACE(id);
    std::string text;
    EXPECT_TRUE(RUXDatabaseInterface().ExecuteForFieldValue(
        "SELECT Message FROM Action_Message WHERE Message_Id = " + std::to_string(id), "Message", text));
    EXPECT_FALSE(text.empty());
  }
}

}  // namespace
