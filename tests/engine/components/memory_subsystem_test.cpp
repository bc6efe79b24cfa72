/*
 * Checks how MemorySubsystem loads memory sizes, resilience settings and the module table over
 * SNMP, words them as report lines and rates sampled paging values. FixtureMemory uses a simulator
 * agent, while ScriptedMemory writes a new fake agent for each script, so cases stay apart. A
 * failed read during LoadConfig leaves nothing loaded, and most later calls then report missing
 * data. After a load, CollectMetrics reads and counts a sample, the last good values are kept or
 * reused, SampleMetrics derives the displayed figures and AnalyzePerformance rates them. The
 * boundary and display tests need no agent and add samples directly.
 */
#include "engine/components/memory_subsystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/agent_version_info.h"
#include "engine/framework/performance_status.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/snmpsim_environment.h"

namespace {

using Fake = tavtest::FakeSnmpManager;

const char* kMemoryCommunity = "public";
// The three columns share one row index, board then socket. The module in socket 2 of board 1 has
// the suffix "1.2" in each of them.
const std::string kBoardColumn = ".1.3.6.1.4.1.32473.2.2.4.5.1.1.";
const std::string kSizeColumn = ".1.3.6.1.4.1.32473.2.2.4.5.1.3.";
const std::string kTypeColumn = ".1.3.6.1.4.1.32473.2.2.4.5.1.4.";

// Removes the system's message markup, leaving the English words.
std::string Plain(std::string text) {
  // Cuts from "<!" to the next ">", which covers opening and closing marks alike, so each mark
  // must be complete. Ordinary tags such as <b> and the &nbsp; entities stay and appear in the
  // expected texts.
  for (size_t at; (at = text.find("<!")) != std::string::npos;) text.erase(at, text.find('>', at) - at + 1);
  return text;
}

TextLines Plain(const TextLines& lines) {
  TextLines out;
  for (const auto& l : lines) out.push_back(Plain(l));
  return out;
}

// The size is signed here but written to the agent as unsigned. A value above the signed range is
// passed by its bit pattern: 4294966272 is stored as -1024 and converted back on writing.
struct Module {
  int board, socket;
  int32_t kb;
  int type;
};

// A server agent played by the fake: memory sizes, resilient memory and the module table.
class ScriptedMemory : public ::testing::Test {
 protected:
  // Windows is the default system, which decides the paging values that are sampled. Tests for
  // another system set their own type.
  ScriptedMemory() : m_use(m_fake) { m_info.SetOsType(17); }

  // A fresh agent for each script, so that cases do not see each other's rows.
  std::string NewAgent(int osMemory, int mode, int flags, const std::vector<Module>& modules) {
    // The counter belongs to the fixture and rises with each call, so two scripts in one test
    // never share an agent.
    const std::string agent = "10.0.3." + std::to_string(++m_iAgents);
    m_fake.AddAgent(agent, kMemoryCommunity);
    m_fake.SetText(agent, kMemoryCommunity, ".1.3.6.1.4.1.32473.2.2.4.2.0", "Model");
    m_fake.SetInteger(agent, kMemoryCommunity, MemorySubsystem::kOsMemoryOid, osMemory);
    m_fake.SetInteger(agent, kMemoryCommunity, MemorySubsystem::kResilientModeOid, mode);
    m_fake.SetInteger(agent, kMemoryCommunity, MemorySubsystem::kCapabilityFlagsOid, flags);
    // An empty list writes no rows, which stands for a server whose module table is empty. Loading
    // it still succeeds, with no modules.
    for (const auto& m : modules) {
      const std::string suffix = std::to_string(m.board) + "." + std::to_string(m.socket);
      m_fake.SetInteger(agent, kMemoryCommunity, kBoardColumn + suffix, m.board);
      m_fake.SetGauge(agent, kMemoryCommunity, kSizeColumn + suffix, static_cast<uint32_t>(m.kb));
      m_fake.SetInteger(agent, kMemoryCommunity, kTypeColumn + suffix, m.type);
    }
    return agent;
  }
  // False means that either the session or the load failed. The session is closed before
  // returning, so whatever a test checks afterwards comes from values the subsystem has stored.
  bool Load(MemorySubsystem& memory, const std::string& agent) {
    SnmpSession session;
    session.SetAgent(agent);
    session.SetCommunity(kMemoryCommunity);
    if (!session.OpenSession()) return false;
    bool loaded = memory.LoadConfig(session, &m_info);
    session.CloseSession();
    return loaded;
  }

  // m_use is built from m_fake and must stay declared after it. Members are destroyed in reverse
  // order, so the fake is still there when m_use goes.
  Fake m_fake;
  tavtest::ScopedSnmpManager m_use;
  AgentVersionInfo m_info;
  int m_iAgents = 0;
};

class FixtureMemory : public ::testing::Test {
 protected:
  // Loads m_memory as well, so a test begins with a loaded subsystem. Five analysis samples are
  // asked for, so the single one taken by these tests is too few for a rating.
  void Open(const char* community, int osType) {
    const std::string agent = tavtest::SnmpsimAgent();
    ASSERT_FALSE(agent.empty());
    m_session.SetAgent(agent);
    m_session.SetCommunity(community);
    ASSERT_TRUE(m_session.OpenSession());
    m_info.SetOsType(osType);
    ASSERT_TRUE(m_memory.LoadConfig(m_session, &m_info));
    m_memory.SetAnalysisSamples(5);
  }
  void TearDown() override { m_session.CloseSession(); }

  SnmpSession m_session;
  AgentVersionInfo m_info;
  MemorySubsystem m_memory;
};

TEST_F(FixtureMemory, WindowsModulesTextsAndOneSample) {
  Open("server-win", 17);
  // The refused load must leave the modules of the first one untouched, as the checks below read
  // them.
  EXPECT_FALSE(m_memory.LoadConfig(m_session, &m_info));  // loaded already

  struct Want {
    int board, socket;
    unsigned size;
    int type;
  };
  // Sizes are in MByte. The last socket has a type code but size 0, and it is the size that makes
  // it count as empty.
  const Want modules[] = {{1, 1, 1024, 8}, {1, 2, 1024, 8}, {2, 1, 1024, 8}, {2, 2, 0, 1}};
  ASSERT_EQ(4, m_memory.GetModuleCount());
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const MemoryModule& m = *m_memory.GetModule(i);
    EXPECT_EQ(modules[i].board, m.GetBoard());
    EXPECT_EQ(modules[i].socket, m.GetModuleId());
    EXPECT_EQ(modules[i].size, m.GetSize());
    EXPECT_EQ(modules[i].type, m.GetTypeCode());
  }
  // The sum of the modules, 3 * 1024. The operating system's figure is read separately and may be
  // lower, here by one.
  EXPECT_EQ(3072, m_memory.GetPhysicalMemory());
  EXPECT_EQ(3071, m_memory.GetOsMemory());
  EXPECT_EQ(3, m_memory.GetResilientMode());
  // An empty socket is part of the module count but not of this one, which gives the "3 modules in
  // 4 sockets" of the texts.
  EXPECT_EQ(3, m_memory.CountPopulatedModules());

  TextLines lines;
  m_memory.WriteConfigText(lines);
  // The capability line is put together from single names, with a comma between them and ", and "
  // before the last. A board heading comes before its first socket and is not repeated for the
  // next one. An empty socket shows neither size nor type.
  EXPECT_EQ((TextLines{
                "<!=MSST_System_Memory=RUXMSG>*System Memory<!/MSST_System_Memory>",
                "<!=MSST_This_Server_Supports=RUXMSG>This server supports <!/MSST_This_Server_Supports>"
                "<!=MSST_Single_Board_Mirror=RUXMSG>Single Board Mirrored<!/MSST_Single_Board_Mirror>"
                "<!=MSST_Comma=RUXMSG>, <!/MSST_Comma>"
                "<!=MSST_Online_Spare=RUXMSG>Online Spare<!/MSST_Online_Spare>"
                "<!=MSST_And=RUXMSG>, and <!/MSST_And>"
                "<!=MSST_Advanced_ECC=RUXMSG>Advanced ECC<!/MSST_Advanced_ECC>"
                "<!=MSST_Resilient_Memory=RUXMSG> Resilient Memory.<!/MSST_Resilient_Memory>",
                "<!=MSST_Online_Spare=RUXMSG>Online Spare<!/MSST_Online_Spare>"
                "<!=MSST_Memory_Configure=RUXMSG>&nbsp;Memory configured.<!/MSST_Memory_Configure>",
                "3071<!=MSST_Memory_Address=RUXMSG>&nbsp;MBytes of Memory can be addressed by the Operating "
                "System.<!/MSST_Memory_Address>",
                "3072<!=MSST_Physical_Memory1=RUXMSG>&nbsp;MBytes Physical Memory (<!/MSST_Physical_Memory1>3"
                "<!=MSST_Memory_Modules_In=RUXMSG>&nbsp;memory module(s) in&nbsp;<!/MSST_Memory_Modules_In>4"
                "<!=MSST_Sockets=RUXMSG>&nbsp;sockets)<!/MSST_Sockets>",
                "<br>",
                "<!=MSST_Memory_Board_in_Slot=RUXMSG>*Memory Board in Slot&nbsp;<!/MSST_Memory_Board_in_Slot>1",
                "<!=MSST_Socket=RUXMSG>Socket <!/MSST_Socket>1: 1024<!=MSST_MB=RUXMSG> MByte <!/MSST_MB>dimm",
                "<!=MSST_Socket=RUXMSG>Socket <!/MSST_Socket>2: 1024<!=MSST_MB=RUXMSG> MByte <!/MSST_MB>dimm",
                "<br>",
                "<!=MSST_Memory_Board_in_Slot=RUXMSG>*Memory Board in Slot&nbsp;<!/MSST_Memory_Board_in_Slot>2",
                "<!=MSST_Socket=RUXMSG>Socket <!/MSST_Socket>1: 1024<!=MSST_MB=RUXMSG> MByte <!/MSST_MB>dimm",
                "<!=MSST_Socket=RUXMSG>Socket <!/MSST_Socket>2: <!=MSST_Empty=RUXMSG>(empty)<!/MSST_Empty>"}),
            lines);

  lines.clear();
  EXPECT_TRUE(m_memory.WriteStaticAnalysis(lines));
  EXPECT_EQ((TextLines{"*Memory", "<b>3 memory module(s)</b> in 4 memory sockets.",
                       "No memory configuration issues identified.", "<br>"}),
            Plain(lines));
  // The list above was compared without markup, so this line is checked once more with it.
  EXPECT_EQ("<b>3<!=MSST_Memory_Modules=RUXMSG> memory module(s)</b> in <!/MSST_Memory_Modules>4"
            "<!=MSST_Memory_Sockets=RUXMSG> memory sockets.<!/MSST_Memory_Sockets>",
            lines[1]);
  lines.clear();
  m_memory.WriteInventorySummary(lines);
  EXPECT_EQ((TextLines{"3072<!=MSST_Physical_Memory2=RUXMSG>&nbsp;MBytes Physical Memory<!/MSST_Physical_Memory2>"
                       "<!=MSST_With=RUXMSG>&nbsp;with&nbsp;<!/MSST_With>"
                       "<!=MSST_Online_Spare=RUXMSG>Online Spare<!/MSST_Online_Spare>"
                       "<!=MSST_Memory_Resiliency=RUXMSG>&nbsp;Memory Resiliency<!/MSST_Memory_Resiliency>"}),
            lines);

  // One sample: 1048576 KB available, 4000 page reads per 1000 s, 3 pages input of 250 faults.
  ASSERT_EQ(4u, m_memory.GetSampledAttributes().size());
  // This subsystem counts the sample while collecting, as the check before SampleMetrics shows.
  // The CPU subsystem counts it in SampleMetrics.
  ASSERT_TRUE(m_memory.CollectMetrics(m_session));
  EXPECT_TRUE(m_memory.CollectedAll());
  EXPECT_EQ(1, m_memory.GetSamplesCollected());
  m_memory.KeepLastGoodValues();
  EXPECT_TRUE(m_memory.SampleMetrics());
  // Derived from the raw values: 1048576 KB / 1024 = 1024 MByte, and 4000 / 1000 = 4 reads per
  // second.
  EXPECT_DOUBLE_EQ(1024, m_memory.GetAvailableMBytes().GetCurrent());
  EXPECT_DOUBLE_EQ(4, m_memory.GetPageReads().GetCurrent());
  EXPECT_DOUBLE_EQ(250, m_memory.GetPageFaults().GetCurrent());
  // Pages input as a percentage of page faults: 3 / 250 * 100 = 1.2.
  EXPECT_DOUBLE_EQ(1.2, m_memory.GetHardPageFaults().GetCurrent());
  EXPECT_TRUE(m_memory.AnalyzePerformance());
  EXPECT_EQ(2000, m_memory.GetMessageId());  // one sample of five

}

TEST_F(FixtureMemory, LinuxMergesSwapInsAndMajorFaults) {
  Open("server-linux", 14);
  EXPECT_EQ(4, m_memory.GetModuleCount());
  EXPECT_EQ(3072, m_memory.GetPhysicalMemory());
  EXPECT_EQ(3040, m_memory.GetOsMemory());
  TextLines lines;
  m_memory.WriteConfigText(lines);
  ASSERT_LE(3u, lines.size());
  EXPECT_EQ("This server supports Advanced ECC Resilient Memory.", Plain(lines[1]));
  // Here Advanced ECC is supported but not set up. The configuration text then says so, and the
  // inventory line below leaves out the resilience part.
  EXPECT_EQ("Memory Resiliency not configured.", Plain(lines[2]));
  lines.clear();
  m_memory.WriteInventorySummary(lines);
  EXPECT_EQ((TextLines{"3072&nbsp;MBytes Physical Memory"}), Plain(lines));

  // Pages input 3, page reads 4, page faults 10 and 5 more major faults.
  ASSERT_EQ(5u, m_memory.GetSampledAttributes().size());
  ASSERT_TRUE(m_memory.CollectMetrics(m_session));
  m_memory.KeepLastGoodValues();
  // Linux spreads two of the figures over separate counters, so there are five sampled values
  // instead of four, and SampleMetrics merges them: 3 + 4 = 7 page reads and 10 + 5 = 15 page
  // faults.
  ASSERT_TRUE(m_memory.SampleMetrics());
  EXPECT_DOUBLE_EQ(512, m_memory.GetAvailableMBytes().GetCurrent());
  // This is 3 pages of 10 faults, the count before the 5 major faults are added. Merging first
  // would give 3 of 15, or 20.
  EXPECT_DOUBLE_EQ(30, m_memory.GetHardPageFaults().GetCurrent());
  EXPECT_DOUBLE_EQ(7, m_memory.GetPageReads().GetCurrent());
  // The merged figure is also written back into the history, so averages over stored samples agree
  // with the current value.
  EXPECT_DOUBLE_EQ(7, m_memory.GetPageReads().GetSample(0));
  EXPECT_DOUBLE_EQ(15, m_memory.GetPageFaults().GetCurrent());
  EXPECT_DOUBLE_EQ(15, m_memory.GetPageFaults().GetSample(0));
  EXPECT_EQ(1, m_memory.GetPageFaults().GetStoredCount());  // replaced, not added
}

TEST_F(ScriptedMemory, CapabilitySentences) {
  // The flags say what the server can do, and the mode says what is set up. The two are
  // independent: mode 3 with flags 0x02 still reads as no support.
  struct Case {
    int flags, mode;
    const char* modes;    // the capability line
    const char* config;   // the configured line; empty when not supported
    const char* summary;
  };
  // The flags are bits: 0x01 parity, 0x04 Advanced ECC, 0x08 single board, 0x10 hot pluggable
  // mirrored, 0x20 online spare. So 0x2d is 0x20 + 0x08 + 0x04 + 0x01 and names four modes, while
  // 0x02 alone names none. The sentence has its own order, not that of the bits: for 0x18 the 0x10
  // mode comes first. Mode 4 counts as not configured, even where Advanced ECC is supported.
  const Case cases[] = {
      {0x02, 3, "This system does not support Resilient Memory.", "", "0&nbsp;MBytes Physical Memory"},
      {0x18, 6, "This server supports Hot Pluggable Mirrored, and Single Board Mirrored Resilient Memory.",
       "Single Board Mirrored&nbsp;Memory configured.",
       "0&nbsp;MBytes Physical Memory&nbsp;with&nbsp;Single Board Mirrored&nbsp;Memory Resiliency"},
      {0x21, 3, "This server supports Hot Pluggable Parity, and Online Spare Resilient Memory.",
       "Online Spare&nbsp;Memory configured.",
       "0&nbsp;MBytes Physical Memory&nbsp;with&nbsp;Online Spare&nbsp;Memory Resiliency"},
      {0x2d, 8,
       "This server supports Hot Pluggable Parity, Single Board Mirrored, Online Spare, and Advanced ECC "
       "Resilient Memory.",
       "Parity (XOR)&nbsp;Memory configured.",
       "0&nbsp;MBytes Physical Memory&nbsp;with&nbsp;Parity (XOR)&nbsp;Memory Resiliency"},
      {0x10, 7, "This server supports Hot Pluggable Mirrored Resilient Memory.",
       "Dual Board Mirrored&nbsp;Memory configured.",
       "0&nbsp;MBytes Physical Memory&nbsp;with&nbsp;Dual Board Mirrored&nbsp;Memory Resiliency"},
      {0x04, 4, "This server supports Advanced ECC Resilient Memory.", "Memory Resiliency not configured.",
       "0&nbsp;MBytes Physical Memory"},
      {0x04, 5, "This server supports Advanced ECC Resilient Memory.", "Advanced ECC&nbsp;Memory configured.",
       "0&nbsp;MBytes Physical Memory&nbsp;with&nbsp;Advanced ECC&nbsp;Memory Resiliency"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modes);
    MemorySubsystem memory;
    ASSERT_TRUE(Load(memory, NewAgent(1, c.mode, c.flags, {})));
    // Asked directly, the subsystem words a missing capability too. The configuration text leaves
    // that sentence out.
    EXPECT_EQ(c.modes, Plain(memory.DescribeSupportedModes()));
    TextLines lines;
    memory.WriteConfigText(lines);
    // OS memory 1 gives no addressing line; no module gives no board lines.
    TextLines want = {"*System Memory"};
    // An empty text marks a server without support, for which both the capability and the
    // configured line are missing.
    if (*c.config) {
      want.push_back(c.modes);
      want.push_back(c.config);
    }
    // With no modules the totals are still written, as zeros.
    want.push_back("0&nbsp;MBytes Physical Memory (0&nbsp;memory module(s) in&nbsp;0&nbsp;sockets)");
    EXPECT_EQ(want, Plain(lines));
    lines.clear();
    memory.WriteInventorySummary(lines);
    EXPECT_EQ((TextLines{c.summary}), Plain(lines));
  }
  EXPECT_EQ("<!=MSST_Comma=RUXMSG>, <!/MSST_Comma>", MemorySubsystem::ListSeparator(false, false));
  EXPECT_EQ("", MemorySubsystem::ListSeparator(true, true));
}

TEST_F(ScriptedMemory, ModuleSizesTypesAndRows) {
  struct Case {
    int32_t kb;
    int type;
    unsigned wantMB;
    const char* wantLine;
  };
  // KByte are divided by 1024 and the rest is dropped, so 1023 KB gives 0 and reads as an empty
  // socket. The type keeps its low 16 bits, so 0x10003 is looked up as 3. A code without a name of
  // its own, such as 12, gives "Unknown". The largest size, 4294966272 / 1024, is 4194303.
  const Case cases[] = {
      {524288, 8, 512, "Socket 1: 512 MByte dimm"},
      {1023, 8, 0, "Socket 1: (empty)"},
      {2097152, 1, 2048, "Socket 1: 2048 MByte other"},
      {1048576, 12, 1024, "Socket 1: 1024 MByte Unknown"},
      {1048576, 0x10003, 1024, "Socket 1: 1024 MByte tvxSingleWidthModule"},  // a 16-bit code
      // 64 GB: a 16-bit size would wrap to 0 and show the socket empty.
      {67108864, 10, 65536, "Socket 1: 65536 MByte rimm"},
      // Sizes are read as unsigned 32-bit KB.
      {static_cast<int32_t>(4294966272u), 11, 4194303, "Socket 1: 4194303 MByte srimm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantLine);
    MemorySubsystem memory;
    ASSERT_TRUE(Load(memory, NewAgent(4096, 0, 0, {{3, 1, c.kb, c.type}})));
    ASSERT_EQ(1, memory.GetModuleCount());
    EXPECT_EQ(c.wantMB, memory.GetModule(0)->GetSize());
    // With a single module the total equals its size, so this also shows that the sum does not
    // wrap for large modules.
    EXPECT_EQ(static_cast<int32_t>(c.wantMB), memory.GetPhysicalMemory());
    TextLines lines;
    memory.WriteConfigText(lines);
    // The module line is the last one and its board heading stands right before it. No break line
    // follows the final board.
    EXPECT_EQ(c.wantLine, Plain(lines.back()));
    EXPECT_EQ("*Memory Board in Slot&nbsp;3", Plain(lines[lines.size() - 2]));
  }
}

TEST_F(ScriptedMemory, AFailedReadFailsTheWholeLoad) {
  const std::string agent =
      NewAgent(4096, 3, 1, {{1, 1, 1048576, 8}, {1, 2, 1048576, 8}, {2, 1, 1048576, 8}});
  // Just the type of the second module is missing. The first has been read in full by then and the
  // third would be readable.
  m_fake.Remove(agent, kMemoryCommunity, kTypeColumn + "1.2");
  MemorySubsystem memory;
  EXPECT_FALSE(Load(memory, agent));
  // The subsystem still asks for a load and has dropped the first module as well, so a report
  // cannot show a partial total. This is stricter than the CPU subsystem, which counts as loaded
  // after a failed processor walk.
  EXPECT_TRUE(memory.IsReloadNeeded());
  EXPECT_EQ(0, memory.GetModuleCount());
  TextLines lines;
  EXPECT_FALSE(memory.WriteStaticAnalysis(lines));
  EXPECT_EQ((TextLines{"*Memory", "Memory information could not be collected from the Lumerak Management agent."}),
            Plain(lines));
  EXPECT_FALSE(memory.AnalyzePerformance());
  EXPECT_EQ(kMessageNoData, memory.GetMessageId());
  // Every step that needs a loaded configuration returns false, so a caller can tell this from a
  // sample without values.
  EXPECT_FALSE(memory.SampleMetrics());

  // The same with an agent that lacks the capability flags.
  const std::string other = NewAgent(4096, 3, 1, {{1, 1, 1048576, 8}});
  m_fake.Remove(other, kMemoryCommunity, MemorySubsystem::kCapabilityFlagsOid);
  EXPECT_FALSE(Load(memory, other));
  EXPECT_EQ(0, memory.GetModuleCount());
  m_fake.SetInteger(other, kMemoryCommunity, MemorySubsystem::kCapabilityFlagsOid, 1);
  // The same object loads once the value is there, because a failed load does not count as loaded.
  // The single module shows that the failed attempt left no entry behind.
  EXPECT_TRUE(Load(memory, other));
  EXPECT_EQ(1, memory.GetModuleCount());
}

TEST(MemoryAnalysis, Boundaries) {
  struct Case {
    double a, b, c;  // Available MBytes, Page Reads/Sec, %Hard Page Faults
    int status, message, action;
  };
  // The rows sit on both sides of the limits: 19 and 20 MByte available, 7 and 7.5 page reads, 20
  // and 21 percent hard faults. With 5 page reads the result is normal, even with 10 MByte and 90
  // percent. At 25 percent and at most 7 reads, 20 MByte is minor and 19 is major. The action is
  // not always the message number: 2032 shares action 2031.
  const Case cases[] = {
      {10, 5, 90, StatusNormal, 2010, 0},
      {10, 7, 15, StatusNormal, 2011, 0},
      {19, 7, 20, StatusMinor, 2020, 0},
      {20, 7, 25, StatusMinor, 2021, 0},
      {19, 6, 25, StatusMajor, 2030, 2030},
      {20, 7.5, 20, StatusMinor, 2022, 0},
      {19, 7.5, 20, StatusMajor, 2031, 2031},
      {20, 7.5, 21, StatusMinor, 2023, 0},
      {10, 7.5, 25, StatusMajor, 2032, 2031},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(c.c));
    MemorySubsystem memory;
    // Marks the object as loaded without an agent. Otherwise the analysis would stop at the
    // no-data message.
    memory.SetReloadNeeded(false);
    memory.SetAnalysisSamples(2);
    // Too few samples is not a failure: the call succeeds with message 2000.
    EXPECT_TRUE(memory.AnalyzePerformance());
    EXPECT_EQ(2000, memory.GetMessageId());
    for (int i = 0; i < 2; ++i) {
      memory.GetAvailableMBytes().AddSample(c.a);
      memory.GetPageReads().AddSample(c.b);
      memory.GetHardPageFaults().AddSample(c.c);
      // Samples added by hand bypass CollectMetrics, so each round is counted here. Both rounds
      // add the same numbers, which makes the mean equal to the value in the table.
      memory.CountSample();
    }
    EXPECT_TRUE(memory.AnalyzePerformance());
    EXPECT_EQ(c.status, memory.GetPerformance());
    EXPECT_EQ(c.message, memory.GetMessageId());
    EXPECT_EQ(c.action, memory.GetActionId());
  }
}

TEST_F(ScriptedMemory, CollectionOutcomesAndLastGoodValues) {
  const std::string agent = NewAgent(4096, 0, 0, {{1, 1, 1048576, 8}});
  // These values give 204800 / 1024 = 200 MByte, 6000 / 1000 = 6 reads per second and 30 of 100
  // faults, or 30 percent.
  m_fake.SetGauge(agent, kMemoryCommunity, MemorySubsystem::kWindowsAvailableOid, 204800);
  m_fake.SetGauge(agent, kMemoryCommunity, MemorySubsystem::kWindowsPageReadsOid, 6000);
  m_fake.SetGauge(agent, kMemoryCommunity, MemorySubsystem::kWindowsPagesInputOid, 30);
  m_fake.SetGauge(agent, kMemoryCommunity, MemorySubsystem::kWindowsPageFaultsOid, 100);
  MemorySubsystem memory;
  ASSERT_TRUE(Load(memory, agent));
  memory.SetAnalysisSamples(2);
  SnmpSession session;
  session.SetAgent(agent);
  session.SetCommunity(kMemoryCommunity);
  ASSERT_TRUE(session.OpenSession());

  ASSERT_TRUE(memory.CollectMetrics(session));
  // Must follow a complete collection, since these are the values that stand in for the partial
  // one below.
  memory.KeepLastGoodValues();
  memory.SampleMetrics();
  EXPECT_DOUBLE_EQ(30, memory.GetHardPageFaults().GetCurrent());

  // Page reads missing: a partial sample made of the last good values.
  m_fake.SetGauge(agent, kMemoryCommunity, MemorySubsystem::kWindowsAvailableOid, 1024);
  m_fake.FailRequests(agent, MemorySubsystem::kWindowsPageReadsOid, 1);
  // The available memory can still be read and would give 1 MByte. The later check for 200 shows
  // that the whole sample falls back, not just the missing value.
  EXPECT_FALSE(memory.CollectMetrics(session));
  EXPECT_TRUE(memory.CollectedPartially());
  EXPECT_EQ(1, memory.GetSamplesCollected());  // a partial sample is not counted
  memory.UseLastGoodValues();
  memory.SampleMetrics();
  EXPECT_DOUBLE_EQ(200, memory.GetAvailableMBytes().GetCurrent());
  EXPECT_DOUBLE_EQ(6, memory.GetPageReads().GetCurrent());
  // The substituted sample is stored although the round is not counted, so the history can hold
  // more samples than the counter says.
  EXPECT_EQ(2, memory.GetAvailableMBytes().GetStoredCount());

  // No value at all: nothing to analyse, but no failure either.
  m_fake.FailRequests(agent, "", 4);
  // True covers both a complete and an empty collection, so a caller has to ask CollectedNone
  // before using the result.
  EXPECT_TRUE(memory.CollectMetrics(session));
  EXPECT_TRUE(memory.CollectedNone());
  EXPECT_EQ(1, memory.GetSamplesCollected());
  session.CloseSession();

  // An operating system that is neither: nothing is sampled, the node stays unknown.
  AgentVersionInfo other;
  other.SetOsType(9);
  MemorySubsystem unknown;
  SnmpSession session2;
  session2.SetAgent(agent);
  session2.SetCommunity(kMemoryCommunity);
  ASSERT_TRUE(session2.OpenSession());
  // The load succeeds on the same agent, as sizes and modules do not depend on the system type.
  // Just the sampled values do.
  ASSERT_TRUE(unknown.LoadConfig(session2, &other));
  EXPECT_TRUE(unknown.GetSampledAttributes().empty());
  unknown.SetAnalysisSamples(2);
  // Three rounds are more than the two samples asked for, so the status below stays unknown for
  // lack of values and not for lack of rounds.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(unknown.CollectMetrics(session2));
    EXPECT_TRUE(unknown.CollectedNone());
    EXPECT_TRUE(unknown.SampleMetrics());
  }
  EXPECT_TRUE(unknown.AnalyzePerformance());
  EXPECT_EQ(StatusUnknown, unknown.GetPerformance());
  EXPECT_EQ(2000, unknown.GetMessageId());
  session2.CloseSession();
}

TEST(MemoryDisplay, ScalesAndTree) {
  MemorySubsystem memory;
  // Loading is left out here, so the display list has to be set up by hand.
  memory.InitializeMetrics();
  memory.SetAnalysisSamples(5);
  const auto& shown = memory.GetDisplayMetrics();
  ASSERT_EQ(5u, shown.size());
  EXPECT_EQ(&memory.GetAvailableMBytes(), shown[0]);
  EXPECT_EQ(&memory.GetHardPageFaults(), shown[4]);
  // A peak of 0.5 asks for a scale of 100; three of the five are held at 1.
  const char* want[] = {"100", "1", "100", "1", "1"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // The scale follows the stored samples, so each metric needs a value before its factor is
    // asked for.
    shown[i]->AddSample(0.5);
    std::string text;
    shown[i]->GetScaleFactor(text);
    EXPECT_EQ(want[i], text);
  }
  EXPECT_FALSE(memory.WriteConfigTree(nullptr));
  EXPECT_EQ("Server", memory.GetParentKey());
  EXPECT_EQ("MEM", memory.GetNodeKey());
  EXPECT_EQ(1, memory.GetDepth());
  // Memory raises no configuration flags here, in line with the report sentence that no issues
  // were identified.
  EXPECT_EQ(0u, memory.GetConfigIssueFlags());
}

}  // namespace
