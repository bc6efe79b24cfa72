/*
 * Checks how CPUSubsystem loads processors and logical processor nodes over SNMP, samples them and
 * turns the samples into a status, message and report lines. FixtureServer talks to a simulator
 * agent, while ScriptedServer plays an agent through a fake whose rows each test writes before
 * loading. The order under test is LoadConfig, CollectMetrics, KeepLastGoodValues or
 * UseLastGoodValues, then SampleMetrics and AnalyzePerformance. Boundary tests skip the agent
 * reads and put samples straight into the attributes. ProcessorConfig descriptions and the
 * configuration tree line are tested without an agent.
 */
#include "engine/components/cpu_subsystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/framework/agent_version_info.h"
#include "engine/framework/performance_status.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/snmpsim_environment.h"

namespace {

using Fake = tavtest::FakeSnmpManager;

const char* kCpuAgent = "10.0.0.7";
const char* kCpuCommunity = "public";
// The two table prefixes stop before the column number, so a cell is prefix, column, dot, row. The
// operating system prefixes below already contain their column and need just the row.
const std::string kCpuTable = ".1.3.6.1.4.1.32473.1.2.2.1.1.";
const std::string kCacheTable = ".1.3.6.1.4.1.32473.1.2.2.3.1.";
const std::string kWinNames = ".1.3.6.1.4.1.32473.19.2.3.2.1.2.";
const std::string kWinInterrupts = ".1.3.6.1.4.1.32473.19.2.3.2.1.3.";
const std::string kWinBusy = ".1.3.6.1.4.1.32473.19.2.3.2.1.4.";
const std::string kLinuxNames = ".1.3.6.1.4.1.32473.23.2.3.2.1.2.";

// One row of test input. The flag level3 decides under which cache level AddCpu files cacheKB.
struct Cpu {
  const char* name;
  int mhz;
  int fsb;
  int cacheKB;
  bool level3;
};

// A server agent played by the fake: the processor table, the operating system's processor
// names with busy and interrupt values, and the Windows queue and context switches.
struct AgentScript {
  // Held by reference, so the fake must outlive the script. Several scripts may share one fake, as
  // each writes under its own agent.
  Fake& fake;
  std::string agent;

  void Int(const std::string& oid, int v) { fake.SetInteger(agent, kCpuCommunity, oid, v); }
  // Rows count from 0, while columns 2 and 9 hold the row plus one. That is why a processor loaded
  // from row 2 is expected in slot 3.
  void AddCpu(int row, const Cpu& c) {
    const std::string n = "." + std::to_string(row);
    Int(kCpuTable + "1" + n, row);
    Int(kCpuTable + "2" + n, row + 1);
    fake.SetText(agent, kCpuCommunity, kCpuTable + "3" + n, c.name);
    Int(kCpuTable + "4" + n, c.mhz);
    Int(kCpuTable + "5" + n, 7);
    Int(kCpuTable + "6" + n, 2);
    Int(kCpuTable + "7" + n, c.fsb);
    Int(kCpuTable + "9" + n, row + 1);
    // Cache rows are indexed by processor row and then cache level, so ".1.2" is the level-2 cache
    // of row 1.
    Int(kCacheTable + "2" + n + ".2", 2);
    // With a level-3 cache the level-2 row gets a fixed 256 and cacheKB moves to the level-3 row.
    // A load that took the lower level would then show 256 instead of, say, 1024.
    Int(kCacheTable + "3" + n + ".2", c.level3 ? 256 : c.cacheKB);
    if (c.level3) {
      Int(kCacheTable + "2" + n + ".3", 3);
      Int(kCacheTable + "3" + n + ".3", c.cacheKB);
    }
  }
  void AddCpus(const std::vector<Cpu>& cpus) {
    for (size_t i = 0; i < cpus.size(); ++i) AddCpu(static_cast<int>(i), cpus[i]);
  }
  // Windows processor rows 1..n named "0".."n-1", then "_Total".
  void AddWindowsNodes(int n, int busy = 10) {
    for (int i = 1; i <= n; ++i) {
      fake.SetText(agent, kCpuCommunity, kWinNames + std::to_string(i), std::to_string(i - 1));
      fake.SetGauge(agent, kCpuCommunity, kWinInterrupts + std::to_string(i), 100);
      fake.SetGauge(agent, kCpuCommunity, kWinBusy + std::to_string(i), busy);
    }
    // The closing row has a name but no busy or interrupt value. It must end the walk, because
    // reading it as a processor would find nothing to sample.
    fake.SetText(agent, kCpuCommunity, kWinNames + std::to_string(n + 1), "_Total");
    // Queue and context switches are single values outside the processor rows. They are set here
    // so that a script with Windows nodes can give a complete collection.
    fake.SetGauge(agent, kCpuCommunity, CPUSubsystem::kWindowsProcessorQueueOid, 1);
    fake.SetGauge(agent, kCpuCommunity, CPUSubsystem::kWindowsContextSwitchesOid, 500);
  }
};

class ScriptedServer : public ::testing::Test {
 protected:
  // m_use and m_script are built from m_fake, so the members must stay declared in this order: C++
  // initialises them by declaration, not by the order of this list.
  ScriptedServer() : m_use(m_fake), m_script{m_fake, kCpuAgent} {
    m_fake.AddAgent(kCpuAgent, kCpuCommunity);
    // Type 17 makes the load read the Windows names, and 14 the Linux ones. Another value, such as
    // 0, gives no utilization nodes.
    m_info.SetOsType(17);
  }
  // A session to a fresh agent of the fake.
  void Open(SnmpSession& session, const std::string& agent) {
    // The agent must already have been added to the fake. The constructor does this for the
    // default agent, and tests with one agent per case do it themselves.
    session.SetAgent(agent);
    session.SetCommunity(kCpuCommunity);
    m_fake.SetText(agent, kCpuCommunity, ".1.3.6.1.4.1.32473.2.2.4.2.0", "Model");
    ASSERT_TRUE(session.OpenSession());
  }
  // The session opens before the test body writes its rows. That works because the processor rows
  // are needed first when LoadConfig walks them.
  void SetUp() override { Open(m_session, kCpuAgent); }
  void TearDown() override { m_session.CloseSession(); }
  // Call this after the script is filled, since the load takes the processors and nodes as they
  // are at that moment.
  void Load(CPUSubsystem& cpu) {
    cpu.SetModel("Model");
    ASSERT_TRUE(cpu.LoadConfig(m_session, &m_info));
  }

  Fake m_fake;
  tavtest::ScopedSnmpManager m_use;
  AgentScript m_script;
  SnmpSession m_session;
  AgentVersionInfo m_info;
};

class FixtureServer : public ::testing::Test {
 protected:
  // Opens the session and loads m_cpu, so a test starts with a loaded subsystem. The community
  // picks the data set and osType must match it. Without a simulator agent the test fails rather
  // than being skipped.
  void Open(const char* community, int osType) {
    const std::string agent = tavtest::SnmpsimAgent();
    ASSERT_FALSE(agent.empty());
    m_session.SetAgent(agent);
    m_session.SetCommunity(community);
    ASSERT_TRUE(m_session.OpenSession());
    m_info.SetOsType(osType);
    m_cpu.SetModel("Kelvador QZ410 V4");
    ASSERT_TRUE(m_cpu.LoadConfig(m_session, &m_info));
  }
  void TearDown() override { m_session.CloseSession(); }

  SnmpSession m_session;
  AgentVersionInfo m_info;
  CPUSubsystem m_cpu;
};

TEST_F(FixtureServer, WindowsProcessorsNodesAndTexts) {
  Open("server-win", 17);
  // The refused second load leaves the first result in place, and the checks below depend on that.
  // Reset is what makes the object accept a load again.
  EXPECT_FALSE(m_cpu.LoadConfig(m_session, &m_info));  // loaded already

  // The empty slot (row 2) is not recorded; the second processor has a level-3 cache.
  ASSERT_EQ(2, m_cpu.GetProcessorCount());
  // GetProcessor takes a position in the list without gaps, from 0 to the count minus one, not a
  // row of the agent. Outside that range it returns null on both sides.
  EXPECT_EQ(nullptr, m_cpu.GetProcessor(2));
  EXPECT_EQ(nullptr, m_cpu.GetProcessor(-1));
  const ProcessorConfig& first = *m_cpu.GetProcessor(0);
  EXPECT_EQ(0, first.GetProcessorId());
  EXPECT_EQ(1, first.GetSlot());
  EXPECT_EQ(1, first.GetSocket());
  EXPECT_EQ("Corvan", first.GetName());
  EXPECT_EQ(3000, first.GetMHz());
  EXPECT_EQ(4, first.GetStep());
  EXPECT_EQ(800, first.GetFsbSpeed());
  EXPECT_EQ(2, first.GetProcessorStatus());
  EXPECT_EQ(2, first.GetCacheLevel());
  EXPECT_EQ(1024u, first.GetCacheKB());
  const ProcessorConfig& second = *m_cpu.GetProcessor(1);
  EXPECT_EQ(2, second.GetSocket());
  EXPECT_EQ(3, second.GetCacheLevel());
  EXPECT_EQ(4096u, second.GetCacheKB());

  // Four logical processors; "_Total" ends the table.
  ASSERT_EQ(4, m_cpu.GetUtilizationNodeCount());
  // A node's index is its row in the agent's table. It starts at 1 here, although positions in the
  // node list start at 0.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(i + 1, m_cpu.GetUtilizationNode(i)->GetIndex());
  // These are the two server-wide values, queue and context switches. Busy and interrupts are held
  // by the nodes and are not part of this list.
  EXPECT_EQ(2u, m_cpu.GetSampledAttributes().size());

  // The two processors differ in cache level and size: one text for both.
  EXPECT_EQ(CPUSubsystem::kIssueDifferentCacheLevels | CPUSubsystem::kIssueDifferentCacheSizes,
            m_cpu.GetConfigIssueFlags());
  TextLines lines;
  EXPECT_TRUE(m_cpu.WriteStaticAnalysis(lines));
  // Neighbouring literals without a comma join into one string, so this list has four lines, the
  // processor count and its period being one of them.
  EXPECT_EQ((TextLines{
                "<!=CSST_Processor0=RUXMSG>*Processors<!/CSST_Processor0>",
                "<b>2<!=CSST_Processor_Detected=RUXMSG> processor(s)</b> detected<!/CSST_Processor_Detected>"
                "<!=CSST_Period=RUXMSG>.<!/CSST_Period>",
                "<!=CSST_Diff_Cache_Size=RUXMSG>Configured processors have different cache sizes.<!/CSST_Diff_Cache_Size>",
                "<br>"}),
            lines);

  lines.clear();
  m_cpu.WriteConfigText(lines);
  // The cache sizes 1024 and 4096 KB come out as 1 and 4 MByte, and 3000 MHz as 3.0-GHz. The
  // markup is compared in full here, as the description table below strips it.
  EXPECT_EQ((TextLines{
                "<!=CSST_Processor_Support=RUXMSG>*Processor Support<!/CSST_Processor_Support>",
                "2<!=CSST_Physical_Processor_Conf=RUXMSG> Physical Processor(s) configured.<!/CSST_Physical_Processor_Conf>",
                "<br>",
                "<!=CSST_Processor1=RUXMSG>*Processors (<!/CSST_Processor1>2<!=CSST_Processor2=RUXMSG>)<!/CSST_Processor2>",
                "Corvan 3.0<!=PRO_GHz=RUXMSG>-GHz<!/PRO_GHz><!=PRO_With=RUXMSG> with <!/PRO_With>1"
                "<!=PRO_MB_Cache_Level=RUXMSG> MByte L<!/PRO_MB_Cache_Level>2<!=PRO_Cache=RUXMSG> Cache<!/PRO_Cache>",
                "Corvan MP 3.0<!=PRO_GHz=RUXMSG>-GHz<!/PRO_GHz><!=PRO_With=RUXMSG> with <!/PRO_With>4"
                "<!=PRO_MB_Cache_Level=RUXMSG> MByte L<!/PRO_MB_Cache_Level>3<!=PRO_Cache=RUXMSG> Cache<!/PRO_Cache>"}),
            lines);

  // One sample: busy 35, 20, 15, 10 and interrupts 120, 80, 60, 40.
  m_cpu.SetAnalysisSamples(5);
  // Collection stores the raw values of each node, and SampleMetrics then derives the server-wide
  // figures from them. Keeping the good values in between gives a later partial collection
  // something to fall back on.
  ASSERT_TRUE(m_cpu.CollectMetrics(m_session));
  EXPECT_TRUE(m_cpu.CollectedAll());
  m_cpu.KeepLastGoodValues();
  EXPECT_TRUE(m_cpu.SampleMetrics());
  EXPECT_DOUBLE_EQ(2, m_cpu.GetProcessorQueue().GetCurrent());
  EXPECT_DOUBLE_EQ(1500, m_cpu.GetContextSwitches().GetCurrent());
  // The busiest is the largest of the four, 35. The average is (35 + 20 + 15 + 10) / 4 = 20, and
  // interrupts are a sum: 120 + 80 + 60 + 40 = 300.
  EXPECT_DOUBLE_EQ(35, m_cpu.GetBusiestUtilization().GetCurrent());
  EXPECT_DOUBLE_EQ(20, m_cpu.GetAverageUtilization().GetCurrent());
  EXPECT_DOUBLE_EQ(300, m_cpu.GetInterrupts().GetCurrent());
  // The getter returns the text built by this call, so the formatting has to come first.
  m_cpu.FormatIndividualProcessorBusy();
  EXPECT_EQ("35#20#15#10", m_cpu.GetIndividualProcessorBusy());
  // Analysis succeeds on a loaded subsystem even with too few samples. One of five leaves the
  // status unknown with message 1000.
  EXPECT_TRUE(m_cpu.AnalyzePerformance());
  EXPECT_EQ(StatusUnknown, m_cpu.GetPerformance());
  EXPECT_EQ(1000, m_cpu.GetMessageId());

  // Display: switches, interrupts, busiest, average, then each processor's busy value.
  const auto& shown = m_cpu.GetDisplayMetrics();
  // Four server-wide metrics and one entry for each of the four nodes. The entries are pointers to
  // the subsystem's own attributes, hence the comparison of addresses below.
  ASSERT_EQ(8u, shown.size());
  EXPECT_EQ(&m_cpu.GetContextSwitches(), shown[0]);
  EXPECT_EQ(&m_cpu.GetAverageUtilization(), shown[3]);
  EXPECT_EQ("<!=CSST_PROCESSOR_BUSY1=RUXMSG>  Processor (<!/CSST_PROCESSOR_BUSY1>4"
            "<!=CSST_PROCESSOR_BUSY2=RUXMSG>) Busy%<!/CSST_PROCESSOR_BUSY2>",
            shown[7]->GetName());
}

TEST_F(FixtureServer, LinuxSkipsTheTotalRowAndSamplesNoQueue) {
  Open("server-linux", 14);
  EXPECT_EQ(2, m_cpu.GetProcessorCount());
  ASSERT_EQ(3, m_cpu.GetUtilizationNodeCount());
  // The total is row 1 of this table, so the first node carries index 2. Its identifiers must end
  // in that row number and not in its list position.
  EXPECT_EQ(2, m_cpu.GetUtilizationNode(0)->GetIndex());
  EXPECT_EQ(".1.3.6.1.4.1.32473.23.2.3.2.1.4.2", m_cpu.GetUtilizationNode(0)->GetBusy().GetOid());
  ASSERT_EQ(1u, m_cpu.GetSampledAttributes().size());
  EXPECT_EQ(CPUSubsystem::kLinuxContextSwitchesOid, m_cpu.GetSampledAttributes()[0]->GetOid());

  m_cpu.SetAnalysisSamples(5);
  ASSERT_TRUE(m_cpu.CollectMetrics(m_session));
  // A queue sample is stored even though there is no queue identifier to read, so SampleMetrics
  // has a current value of 0 to work with.
  EXPECT_EQ(1, m_cpu.GetProcessorQueue().GetStoredCount());  // the 0 the agent cannot give
  m_cpu.KeepLastGoodValues();
  m_cpu.SampleMetrics();
  EXPECT_DOUBLE_EQ(0, m_cpu.GetProcessorQueue().GetCurrent());
  EXPECT_DOUBLE_EQ(900, m_cpu.GetContextSwitches().GetCurrent());
  EXPECT_DOUBLE_EQ(50, m_cpu.GetBusiestUtilization().GetCurrent());
  EXPECT_DOUBLE_EQ(40, m_cpu.GetAverageUtilization().GetCurrent());
  EXPECT_DOUBLE_EQ(180, m_cpu.GetInterrupts().GetCurrent());
}

TEST(ProcessorConfig, Descriptions) {
  struct Case {
    const char* name;
    int mhz;
    unsigned cacheKB;
    int level;
    const char* want;  // markup left out
  };
  // From 1000 MHz the speed is given in GHz, without trailing zeros but with at least one decimal:
  // 3000 gives 3.0, 2660 gives 2.66 and 1005 gives 1.005. A cache that divides evenly by 1024 is
  // given in MByte, so 1536 stays in KByte while 65536 becomes 64 MByte. The name "Other" is
  // dropped, and the IPF entry with cache level 0 has no cache part.
  const Case cases[] = {
      {"CPU-A", 3000, 1024, 2, "CPU-A 3.0-GHz with 1 MByte L2 Cache"},
      {"CPU-A", 2660, 1024, 2, "CPU-A 2.66-GHz with 1 MByte L2 Cache"},
      {"CPU-A", 1050, 1024, 2, "CPU-A 1.05-GHz with 1 MByte L2 Cache"},
      {"CPU-A", 1133, 1024, 2, "CPU-A 1.133-GHz with 1 MByte L2 Cache"},
      {"CPU-A", 1005, 1024, 2, "CPU-A 1.005-GHz with 1 MByte L2 Cache"},
      {"CPU-A", 2400, 1024, 2, "CPU-A 2.4-GHz with 1 MByte L2 Cache"},
      {"CPU-A", 800, 512, 3, "CPU-A 800-MHz with 512 KByte L3 Cache"},
      {"CPU-A", 3000, 0, 2, "CPU-A 3.0-GHz with 0 MByte L2 Cache"},
      {"Other", 3000, 1536, 2, "3.0-GHz with 1536 KByte L2 Cache"},
      {"IPF 2", 1500, 0, 0, "IPF 2 1.5-GHz"},
      // A 16-bit cache size would wrap to 0 here.
      {"CPU-B", 3200, 65536, 3, "CPU-B 3.2-GHz with 64 MByte L3 Cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.mhz));
    ProcessorConfig p;
    p.SetName(c.name);
    p.SetMHz(c.mhz);
    p.SetCacheKB(c.cacheKB);
    p.SetCacheLevel(static_cast<uint16_t>(c.level));
    std::string text = p.GetDescription();
    for (const char* mark : {"<!=PRO_GHz=RUXMSG>", "<!/PRO_GHz>", "<!=PRO_MHz=RUXMSG>", "<!/PRO_MHz>",
                             "<!=PRO_With=RUXMSG>", "<!/PRO_With>", "<!=PRO_MB_Cache_Level=RUXMSG>",
                             "<!/PRO_MB_Cache_Level>", "<!=PRO_KB_Cache_Level=RUXMSG>",
                             "<!/PRO_KB_Cache_Level>", "<!=PRO_Cache=RUXMSG>", "<!/PRO_Cache>"}) {
      // Removes each occurrence of a known mark. Other markup would stay in the text and fail the
      // comparison.
      for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, std::string(mark).size());
    }
    EXPECT_EQ(c.want, text);
  }
}

TEST_F(ScriptedServer, ProcessorWalkSkipsEmptySlotsAndKeepsIpfWithoutCache) {
  // The empty slot's name has a double blank and a tab, and the row must be skipped all the same.
  m_script.AddCpus({{"Corvan", 3000, 0, 1024, false}, {"Empty  CPU\tSlot", 0, 0, 0, false},
                    {"IPF Corvan", 1500, 0, 0, false}});
  // An IPF processor has no cache rows at all: none are read for it.
  m_fake.Remove(kCpuAgent, kCpuCommunity, kCacheTable + "2.2.2");
  // AddCpu writes a level-2 row for each processor, so the two cells of row 2 are taken out again.
  // A failed read would empty the whole processor list, so the count of 2 below shows that they
  // were not asked for.
  m_fake.Remove(kCpuAgent, kCpuCommunity, kCacheTable + "3.2.2");
  m_script.AddWindowsNodes(2);
  CPUSubsystem cpu;
  Load(cpu);
  ASSERT_EQ(2, cpu.GetProcessorCount());
  EXPECT_EQ("IPF Corvan", cpu.GetProcessor(1)->GetName());
  EXPECT_EQ(0, cpu.GetProcessor(1)->GetCacheLevel());
  EXPECT_EQ(0u, cpu.GetProcessor(1)->GetCacheKB());
  EXPECT_EQ(3, cpu.GetProcessor(1)->GetSlot());  // row 2 of the agent's table
}

TEST_F(ScriptedServer, FailedProcessorWalkStillLoads) {
  m_script.AddCpus({{"Corvan", 3000, 800, 1024, false}, {"Corvan", 3000, 800, 1024, false}});
  m_fake.Remove(kCpuAgent, kCpuCommunity, kCpuTable + "7.1");  // second row lacks its bus speed
  m_script.AddWindowsNodes(2);
  CPUSubsystem cpu;
  Load(cpu);
  // One missing cell discards the complete first row too, so no half-read list is kept. The nodes
  // are walked separately and survive, and the load counts as done.
  EXPECT_EQ(0, cpu.GetProcessorCount());
  EXPECT_EQ(2, cpu.GetUtilizationNodeCount());
  EXPECT_FALSE(cpu.IsReloadNeeded());
  TextLines lines;
  // A finished load with no processors still gives a report with a count of 0. The text about
  // missing CPU information belongs to a subsystem that is not loaded.
  EXPECT_TRUE(cpu.WriteStaticAnalysis(lines));
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("<b>0<!=CSST_Processor_Detected=RUXMSG> processor(s)</b> detected<!/CSST_Processor_Detected>"
            "<!=CSST_Period=RUXMSG>.<!/CSST_Period>",
            lines[1]);
  EXPECT_EQ("<!=CSST_No_Multi_Processor=RUXMSG>No multi-processor configuration issues identified.<!/CSST_No_Multi_Processor>",
            lines[2]);
}

TEST_F(ScriptedServer, UtilizationTables) {
  struct Case {
    const char* name;
    int osType;
    std::vector<std::string> names;
    std::vector<int> wantIndexes;
  };
  const Case cases[] = {
      {"Windows stops at _Total", 17, {"0", "1", "_Total", "2"}, {1, 2}},
      {"Linux skips Total", 14, {"Total", "0", "1"}, {2, 3}},
      {"another system has none", 0, {"0", "1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The third case writes its names to the Windows column, so rows do exist and the empty result
    // comes from the system type alone.
    const std::string& column = c.osType == 14 ? kLinuxNames : kWinNames;
    for (size_t i = 0; i < c.names.size(); ++i)
      m_fake.SetText(kCpuAgent, kCpuCommunity, column + std::to_string(i + 1), c.names[i]);
    // A text right after the column is not a processor name.
    m_fake.SetText(kCpuAgent, kCpuCommunity, ".1.3.6.1.4.1.32473.23.2.3.2.1.3.1", "x");
    // The Linux table has no closing row, so its walk runs on into the next column. It must notice
    // the changed prefix, or "x" would be taken for one more processor.
    m_fake.SetText(kCpuAgent, kCpuCommunity, ".1.3.6.1.4.1.32473.19.2.3.2.1.3.1", "x");
    m_info.SetOsType(c.osType);
    // A new object for each case, because a loaded one refuses to load again.
    CPUSubsystem cpu;
    Load(cpu);
    std::vector<int> indexes;
    for (int i = 0; i < cpu.GetUtilizationNodeCount(); ++i) indexes.push_back(cpu.GetUtilizationNode(i)->GetIndex());
    EXPECT_EQ(c.wantIndexes, indexes);
    // Clears this case's names so that the next case, which may have fewer rows, does not find
    // leftovers.
    for (size_t i = 0; i < c.names.size(); ++i) m_fake.Remove(kCpuAgent, kCpuCommunity, column + std::to_string(i + 1));
  }
}

TEST_F(ScriptedServer, ConfigIssueFlagsWithoutHyperThreading) {
  struct Case {
    const char* name;
    std::vector<Cpu> cpus;
    int nodes;
    uint32_t want;
  };
  // The expected flags are plain numbers, which pins the bit values as well as the conditions. In
  // the cache level case both sizes are 1024, one at level 2 and one at level 3, so 0x8 appears
  // without 0x10. Two processors with a single node give 0x20.
  const Case cases[] = {
      {"equal pair", {{"A", 3000, 800, 1024, false}, {"A", 3000, 800, 1024, false}}, 2, 0},
      {"speeds", {{"A", 2400, 800, 1024, false}, {"A", 2800, 800, 1024, false}}, 2, 0x1},
      {"bus speeds", {{"A", 3000, 533, 1024, false}, {"A", 3000, 800, 1024, false}}, 2, 0x4},
      {"cache size", {{"A", 3000, 800, 512, false}, {"A", 3000, 800, 1024, false}}, 2, 0x10},
      {"cache level", {{"A", 3000, 800, 1024, false}, {"A", 3000, 800, 1024, true}}, 2, 0x8},
      {"processor unused", {{"A", 3000, 800, 1024, false}, {"A", 3000, 800, 1024, false}}, 1, 0x20},
      {"single", {{"A", 3000, 800, 1024, false}}, 1, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own agent, since a second script on the same one would mix its rows with
    // those of the case before.
    AgentScript script{m_fake, "10.0.1." + std::to_string(++n)};
    m_fake.AddAgent(script.agent, kCpuCommunity);
    script.AddCpus(c.cpus);
    script.AddWindowsNodes(c.nodes);
    SnmpSession session;
    Open(session, script.agent);
    CPUSubsystem cpu;
    cpu.SetModel("Model");
    ASSERT_TRUE(cpu.LoadConfig(session, &m_info));
    EXPECT_EQ(c.want, cpu.GetConfigIssueFlags());
    session.CloseSession();
  }
}

TEST_F(ScriptedServer, CollectionOutcomes) {
  struct Case {
    const char* name;
    std::vector<std::string> failing;  // identifiers that time out
    // The return value is false just for a partial collection. Both a complete and an empty one
    // return true, so callers need the three outcome queries to tell them apart.
    bool want;
    bool all, partially, none;
  };
  const std::string busy2 = kWinBusy + "2", intr1 = kWinInterrupts + "1", intr2 = kWinInterrupts + "2";
  const Case cases[] = {
      {"everything", {}, true, true, false, false},
      {"queue missing", {CPUSubsystem::kWindowsProcessorQueueOid}, false, false, true, false},
      {"one processor value", {intr1}, false, false, true, false},
      {"one processor", {busy2, intr2}, false, false, true, false},
      {"every processor", {kWinBusy + "1", intr1, busy2, intr2}, false, false, true, false},
      {"nothing",
       {CPUSubsystem::kWindowsProcessorQueueOid, CPUSubsystem::kWindowsContextSwitchesOid, kWinBusy + "1",
        intr1, busy2, intr2},
       true, false, false, true},
  };
  m_script.AddCpus({{"Corvan", 3000, 800, 1024, false}});
  m_script.AddWindowsNodes(2, 40);
  CPUSubsystem cpu;
  Load(cpu);
  // The same object runs through the cases, so the outcome of one collection must not stick to the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& oid : c.failing) m_fake.FailRequests(kCpuAgent, oid, 1);
    m_fake.ClearRecords();
    EXPECT_EQ(c.want, cpu.CollectMetrics(m_session));
    EXPECT_EQ(c.all, cpu.CollectedAll());
    EXPECT_EQ(c.partially, cpu.CollectedPartially());
    EXPECT_EQ(c.none, cpu.CollectedNone());
    // Takes the failure off again, so that it cannot reach the following case.
    for (const auto& oid : c.failing) m_fake.FailRequests(kCpuAgent, oid, 0);
  }
  // A processor that gave one of its values ends the collection: the next is not read.
  m_fake.FailRequests(kCpuAgent, intr1, 1);
  m_fake.ClearRecords();
  cpu.CollectMetrics(m_session);
  // The second node's busy value would be read after the first node. Its absence from the
  // requests, cleared just before, shows that the loop stopped.
  for (const auto& r : m_fake.Requests()) EXPECT_NE(busy2, r.oid);
}

TEST_F(ScriptedServer, LastGoodValuesCarryAPartialSample) {
  m_script.AddCpus({{"Corvan", 3000, 800, 1024, false}});
  m_script.AddWindowsNodes(1, 40);
  CPUSubsystem cpu;
  Load(cpu);
  ASSERT_TRUE(cpu.CollectMetrics(m_session));
  cpu.KeepLastGoodValues();
  // The new busy value of 90 can be read, but the interrupts of the same node fail. The checks
  // expect 40 and 100, so old and new readings are not mixed in one sample.
  m_fake.SetGauge(kCpuAgent, kCpuCommunity, kWinBusy + "1", 90);
  m_fake.FailRequests(kCpuAgent, kWinInterrupts + "1", 1);
  EXPECT_FALSE(cpu.CollectMetrics(m_session));
  cpu.UseLastGoodValues();
  cpu.SampleMetrics();
  EXPECT_DOUBLE_EQ(40, cpu.GetBusiestUtilization().GetCurrent());
  EXPECT_DOUBLE_EQ(100, cpu.GetInterrupts().GetCurrent());
  // Two rounds leave two samples: the value carried over takes the place of the partial one and is
  // not added to it.
  EXPECT_EQ(2, cpu.GetUtilizationNode(0)->GetBusy().GetStoredCount());
}

TEST_F(ScriptedServer, SampleTruncatesBusyAndInterrupts) {
  m_script.AddCpus({{"Corvan", 3000, 800, 1024, false}});
  m_script.AddWindowsNodes(3);
  CPUSubsystem cpu;
  Load(cpu);
  // Busy values are cut before averaging: 50.9 and 20.2 count as 50 and 20. Cutting the interrupt
  // total once at the end would give 21 from 21.2, but the running sum is cut at each step and
  // gives 20.
  const double busy[] = {50.9, 20.2, 0};
  const double interrupts[] = {10.6, 10.6, 0};
  for (int i = 0; i < 3; ++i) {
    cpu.GetUtilizationNode(i)->GetBusy().AddSample(busy[i]);
    cpu.GetUtilizationNode(i)->GetInterrupts().AddSample(interrupts[i]);
  }
  EXPECT_TRUE(cpu.SampleMetrics());
  EXPECT_DOUBLE_EQ(50, cpu.GetBusiestUtilization().GetCurrent());
  EXPECT_DOUBLE_EQ(70.0 / 3, cpu.GetAverageUtilization().GetCurrent());  // (50 + 20 + 0) / 3
  EXPECT_DOUBLE_EQ(20, cpu.GetInterrupts().GetCurrent());  // 10, then 20.6 cut to 20
  // Nothing here calls CountSample, so SampleMetrics itself counts the sample for this subsystem.
  EXPECT_EQ(1, cpu.GetSamplesCollected());

  const double shown[] = {12.7, 0, 99.99};
  for (int i = 0; i < 3; ++i) cpu.GetUtilizationNode(i)->GetBusy().AddSample(shown[i]);
  // Uses the newest sample of each node, cut to a whole number: 99.99 shows as 99, and an idle
  // processor still gets its 0.
  cpu.FormatIndividualProcessorBusy();
  EXPECT_EQ("12#0#99", cpu.GetIndividualProcessorBusy());
}

TEST_F(ScriptedServer, AnalysisBoundaries) {
  struct Case {
    const char* name;
    int nodes;
    double a1, a2;  // average utilisation samples
    double b1, b2;  // busiest utilisation samples
    int status, message, action;
  };
  // With one node the average is judged, with two the busiest: up to 75 is normal, up to 90 minor,
  // above that major. The judged value is the mean of both samples, so 90 and 91 give 90.5 and are
  // just over. For two nodes above 90 the average then picks the message: 75.5 gives 1030 and 60
  // gives 1033. An average of 99 does not matter while the busiest stays at 75.
  const Case cases[] = {
      {"one, 75", 1, 75, 75, 0, 0, StatusNormal, 1012, 0},
      {"one, 90", 1, 90, 90, 0, 0, StatusMinor, 1021, 0},
      {"one, 90.5", 1, 90, 91, 0, 0, StatusMajor, 1030, 1030},
      {"two, busiest 75", 2, 99, 99, 75, 75, StatusNormal, 1012, 0},
      {"two, busiest 75.5", 2, 10, 10, 75, 76, StatusMinor, 1022, 0},
      {"two, busiest 90", 2, 10, 10, 90, 90, StatusMinor, 1022, 0},
      {"two, busiest 95, average 75.5", 2, 75, 76, 95, 95, StatusMajor, 1030, 1030},
      {"two, busiest 95, average 60", 2, 60, 60, 95, 95, StatusMajor, 1033, 1033},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentScript script{m_fake, "10.0.2." + std::to_string(++n)};
    m_fake.AddAgent(script.agent, kCpuCommunity);
    // Every case has two processors, so it is the node count that switches between the two rules.
    script.AddCpus({{"Corvan", 3000, 800, 1024, false}, {"Corvan", 3000, 800, 1024, false}});
    script.AddWindowsNodes(c.nodes);
    SnmpSession session;
    Open(session, script.agent);
    CPUSubsystem cpu;
    ASSERT_TRUE(cpu.LoadConfig(session, &m_info));
    // Analysis works on stored samples, so the session is no longer needed.
    session.CloseSession();
    cpu.SetAnalysisSamples(2);
    cpu.GetAverageUtilization().AddSample(c.a1);
    cpu.GetBusiestUtilization().AddSample(c.b1);
    // Samples added by hand bypass SampleMetrics, so they have to be counted by hand too.
    cpu.CountSample();
    EXPECT_TRUE(cpu.AnalyzePerformance());
    EXPECT_EQ(1000, cpu.GetMessageId());  // one sample of two
    cpu.GetAverageUtilization().AddSample(c.a2);
    cpu.GetBusiestUtilization().AddSample(c.b2);
    cpu.CountSample();
    EXPECT_TRUE(cpu.AnalyzePerformance());
    EXPECT_EQ(c.status, cpu.GetPerformance());
    EXPECT_EQ(c.message, cpu.GetMessageId());
    EXPECT_EQ(c.action, cpu.GetActionId());
  }
}

TEST_F(ScriptedServer, ResetDropsTheLoadAndItsDisplayedProcessors) {
  m_script.AddCpus({{"Corvan", 3000, 800, 1024, false}});
  m_script.AddWindowsNodes(2);
  CPUSubsystem cpu;
  Load(cpu);
  // Four server-wide metrics plus two nodes. Reset must also drop the node entries from this list,
  // as they point into the nodes it removes.
  ASSERT_EQ(6u, cpu.GetDisplayMetrics().size());
  cpu.Reset();
  EXPECT_TRUE(cpu.IsReloadNeeded());
  EXPECT_EQ(0, cpu.GetProcessorCount());
  EXPECT_EQ(0, cpu.GetUtilizationNodeCount());
  // The page lines must not reach the processors just dropped.
  TextLines lines;
  cpu.WriteStatusDetails(lines);
  EXPECT_TRUE(lines.empty());
  // CollectMetrics may return true when nothing was collected, so the check rules out a complete
  // collection rather than a true result.
  EXPECT_FALSE(cpu.CollectMetrics(m_session) && cpu.CollectedAll());
  // Without a load the analysis itself fails with the no-data message. A loaded subsystem that is
  // merely short of samples succeeds with message 1000.
  EXPECT_FALSE(cpu.AnalyzePerformance());
  EXPECT_EQ(StatusUnknown, cpu.GetPerformance());
  EXPECT_EQ(kMessageNoData, cpu.GetMessageId());
  lines.clear();
  EXPECT_FALSE(cpu.WriteStaticAnalysis(lines));
  EXPECT_EQ((TextLines{"<!=CSST_Processor0=RUXMSG>*Processors<!/CSST_Processor0>",
                       "<!=CSST_CPU_Infomation=RUXMSG>CPU information could not be collected from the "
                       "Lumerak Management agent.<!/CSST_CPU_Infomation>"}),
            lines);
  // Loaded again on request.
  ASSERT_TRUE(cpu.LoadConfig(m_session, &m_info));
  // One processor and not two: the new load starts from an empty list.
  EXPECT_EQ(1, cpu.GetProcessorCount());
}

TEST(CPUSubsystemTree, PlacesItselfBelowTheServer) {
  CPUSubsystem cpu;
  // A null file is refused with false, with no attempt to write.
  EXPECT_FALSE(cpu.WriteConfigTree(nullptr));
  EXPECT_EQ("Server", cpu.GetParentKey());
  EXPECT_EQ("CPU", cpu.GetNodeKey());
  EXPECT_EQ(1, cpu.GetDepth());
  FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  EXPECT_TRUE(cpu.WriteConfigTree(file));
  // A stream open for update must be repositioned between writing and reading.
  std::rewind(file);
  char line[256] = {};
  ASSERT_NE(nullptr, std::fgets(line, sizeof line, file));
  std::fclose(file);
  // Searching backwards from position 0 can match just at the start, which makes this a prefix
  // test.
  EXPECT_EQ(0, std::string(line).rfind("\"Server\", 1, \"CPU\", \"", 0)) << line;
  EXPECT_NE(std::string::npos, std::string(line).find("Processors"));
  EXPECT_NE(std::string::npos, std::string(line).find(", 0, CPU \n"));
}

}  // namespace
