/*
 * Loads an agent's table of file systems over SNMP and checks the text lines and statements made
 * from it. The first test reads complete Windows and Linux tables from StorageTestAgent; the
 * others put single values into a fake manager to reach the odd cases. LoadConfig needs an open
 * session and decides whether a reload stays needed; the list and the rows are then written from
 * what it stored.
 */
#include "engine/storage/file_system_subsystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/agent_version_info.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/engine/storage/storage_test_agent.h"

namespace {

// Ends in a dot so that a column number and a row suffix can follow directly, as in "2" + ".3".
const std::string kTable = ".1.3.6.1.4.1.32473.11.2.4.1.1.";

// Builds the text behind a file system's name. The percentage is passed in and not calculated, so
// each case states the rounding it expects.
std::string Used(int used, int total, int percent) {
  return " " + std::to_string(used) + "<!=FST_Mb_Of=RUXMSG> MBytes of <!/FST_Mb_Of>" + std::to_string(total) +
         "<!=FST_Mb_Used=RUXMSG> MBytes Used (<!/FST_Mb_Used>" + std::to_string(percent) +
         "<!=FST_Rate=RUXMSG>%).<!/FST_Rate>";
}

TEST(FileSystemFixture, TextLinesOfBothServers) {
  struct Case {
    const char* community;
    int osType;
    std::vector<std::string> lines;
  };
  // The count in the heading includes the entry without a size, although no use is shown for it.
  // Bytes above 0x7f in a description must come through unchanged.
  const Case cases[] = {
      {"server-win", 17,
       {"<!=FSSST_Windows_Logical_Disks=RUXMSG>*Windows Logical Disks (<!/FSSST_Windows_Logical_Disks>4)",
        "<b>C: Label:System</b>" + Used(10000, 40000, 25),
        "<b>D: Label:Sam's Data</b>" + Used(399, 400, 99),  // 99.75 % shows as 99
        "<b>E: Archiv\xe9 \x80\xff</b>" + Used(2000, 8000, 25),
        "<b>F: Label:CD-ROM</b>"}},  // no size: no use
      {"server-linux", AgentVersionInfo::kOsLinux,
       {"<!=FSSST_Linux_Logical_Disks=RUXMSG>*Linux Logical Disks (<!/FSSST_Linux_Logical_Disks>4)",
        "<b>/</b>" + Used(5000, 20000, 25), "<b>/home/o'neil</b>" + Used(399, 400, 99),
        "<b>/srv/archiv\xe9\x80\xff</b>" + Used(2000, 8000, 25), "<b>/media/cdrom</b>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.community);
    tavtest::StorageTestAgent served;
    ASSERT_TRUE(served.Serve(c.community, c.osType));
    FileSystemSubsystem fs;
    ASSERT_TRUE(fs.LoadConfig(served.session, &served.info));
    EXPECT_FALSE(fs.IsReloadNeeded());
    TextLines lines;
    fs.WriteFileSystemList(lines);
    EXPECT_EQ(c.lines, lines);
    // Position 2 is the third entry, with 2000 of 8000 MBytes used. At 256 units per MByte that
    // makes 512000 of 2048000.
    EXPECT_EQ(2048000, fs.GetFileSystem(2)->GetTotalAllocUnits());  // column 6
    EXPECT_EQ(512000, fs.GetFileSystem(2)->GetUsedAllocUnits());                // column 7
  }
}

// Opens a session to a fake agent that has no table at first, so each test adds just the values it
// is about.
class FileSystemScenario : public ::testing::Test {
 protected:
  FileSystemScenario() : m_use(m_fake) {}
  void SetUp() override {
    m_fake.SetInteger(kAgent, "public", ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);  // the open's probe
    m_session.SetAgent(kAgent);
    m_session.SetCommunity("public");
    ASSERT_TRUE(m_session.OpenSession());
  }
  void TearDown() override { m_session.CloseSession(); }
  // Fills the columns of one row except column 1, which holds the index and is left to the tests.
  // Without an entry there the row is not found.
  void Row(int index, const std::string& description, int total, int used) {
    const std::string suffix = "." + std::to_string(index);
    m_fake.SetText(kAgent, "public", kTable + "2" + suffix, description);
    m_fake.SetInteger(kAgent, "public", kTable + "3" + suffix, total);
    m_fake.SetInteger(kAgent, "public", kTable + "4" + suffix, used);
    m_fake.SetInteger(kAgent, "public", kTable + "6" + suffix, total * 8);
    m_fake.SetInteger(kAgent, "public", kTable + "7" + suffix, used * 8);
  }

  static constexpr const char* kAgent = "10.0.0.41";
  // The order of these members matters: m_use is built from m_fake, so m_fake has to be declared
  // first.
  tavtest::FakeSnmpManager m_fake;
  tavtest::ScopedSnmpManager m_use;
  SnmpSession m_session;
  AgentVersionInfo m_info;
};

TEST_F(FileSystemScenario, ColumnsAreReadAtTheIndexTheAgentGives) {
  m_fake.SetInteger(kAgent, "public", kTable + "1.1", 3);  // row 1 names index 3
  Row(3, "C:", 400, 100);
  FileSystemSubsystem fs;
  ASSERT_TRUE(fs.LoadConfig(m_session, &m_info));
  ASSERT_EQ(1, fs.GetFileSystemCount());
  // Column 1 of row 1 holds 3, and the other columns exist only under suffix .3, so reading them
  // at the row number would find nothing.
  EXPECT_EQ(3, fs.GetFileSystem(0)->GetIndex());
  EXPECT_EQ(100, fs.GetFileSystem(0)->GetUsedMBytes());
  // Not a Linux server: the Windows header.
  TextLines lines;
  fs.WriteFileSystemList(lines);
  EXPECT_EQ("<!=FSSST_Windows_Logical_Disks=RUXMSG>*Windows Logical Disks (<!/FSSST_Windows_Logical_Disks>1)",
            lines[0]);
}

TEST_F(FileSystemScenario, FailedReadFailsTheLoadAndKeepsTheRowsRead) {
  m_fake.SetInteger(kAgent, "public", kTable + "1.1", 1);
  m_fake.SetInteger(kAgent, "public", kTable + "1.2", 2);
  Row(1, "C:", 400, 100);
  Row(2, "D:", 400, 100);
  // Replaces the text Row has just stored with a number, so the second row fails after the first
  // was read completely.
  m_fake.SetInteger(kAgent, "public", kTable + "2.2", 7);  // a description that is no text
  FileSystemSubsystem fs;
  EXPECT_FALSE(fs.LoadConfig(m_session, &m_info));
  // The first row stays in the list although the load as a whole failed, and the subsystem goes on
  // asking for a reload.
  EXPECT_EQ(1, fs.GetFileSystemCount());
  EXPECT_TRUE(fs.IsReloadNeeded());
}

TEST_F(FileSystemScenario, AgentWithoutTheTable) {
  FileSystemSubsystem fs;
  // A missing table is no failure: the load succeeds with an empty list, which gives a heading
  // with count 0 and no statements.
  ASSERT_TRUE(fs.LoadConfig(m_session, &m_info));
  TextLines lines;
  fs.WriteFileSystemList(lines);
  EXPECT_EQ((TextLines{"<!=FSSST_Windows_Logical_Disks=RUXMSG>*Windows Logical Disks (<!/FSSST_Windows_Logical_Disks>0)"}),
            lines);
  StatementList rows;
  EXPECT_TRUE(fs.WriteConfig("5", "2006-01-31 10:20:30", rows));
  EXPECT_TRUE(rows.empty());
}

}  // namespace
