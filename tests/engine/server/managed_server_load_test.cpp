/*
 * Checks how a server's configuration is loaded from its SNMP agent and what the load leaves
 * behind: the component tree, the tree file, the inventory text, the next run time and one static
 * analysis row. One test talks to a simulated agent over SNMP, while the others use an in-memory
 * fake whose answers can be changed. Such changes have to come before the load that is meant to
 * read them. Time is passed in explicitly, so due times and stored timestamps can be compared
 * exactly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "tests/engine/server/server_fixture.h"

namespace servertest {
namespace {

// Formats expected times with the same helper for every comparison, so they match stored text
// character for character.
std::string IsoTime(std::time_t t) {
  std::string iso;
  GetTimestampText(t, iso);
  return iso;
}

TEST(ManagedServerLoad, FixtureServerLoadsOverSnmpsim) {
  const std::string agent = tavtest::SnmpsimAgent();
  ASSERT_FALSE(agent.empty());
  ServerScenario s(agent);
  auto& server = s.server;
  ASSERT_TRUE(s.Load()) << s.Log();
  EXPECT_FALSE(server->IsReloadNeeded());
  EXPECT_EQ("Kelvador QZ410 V4", server->GetNodeName());
  EXPECT_EQ("Microsoft Windows Server 2003", server->GetOsName());
  EXPECT_EQ(0, server->GetEnclosureBay());  // no enclosure column on this agent
  EXPECT_EQ("", server->GetEnclosureName());
  EXPECT_EQ(IsoTime(kStart), server->GetConfigTime());

  // The subsystems in their fixed order, numbered in pre-order from the server.
  const char* kKeys[] = {"CPU", "MEM", "NIC", "Storage", "PCISubsystem"};
  // The child count is asserted first because the loop below indexes five children without
  // checking.
  ASSERT_EQ(5, server->GetChildCount());
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(kKeys[i]);
    EXPECT_EQ(kKeys[i], server->GetChild(i)->GetNodeKey());
    EXPECT_EQ("Server", server->GetChild(i)->GetParentKey());
    EXPECT_EQ(1, server->GetChild(i)->GetDepth());
  }
  EXPECT_EQ("Server", server->GetNodeKey());
  EXPECT_EQ(1, server->GetNodeSeq());
  int expected = 1;
  std::vector<GenericObject*> preorder = {server.get()};
  // Each node's children are inserted directly behind it while the loop advances, which turns the
  // list into pre-order without recursion. Indexes are used because inserting can invalidate
  // iterators.
  for (size_t i = 0; i < preorder.size(); ++i) {
    GenericObject* node = preorder[i];
    std::vector<GenericObject*> children;
    for (int c = 0; c < node->GetChildCount(); ++c) children.push_back(node->GetChild(c));
    preorder.insert(preorder.begin() + i + 1, children.begin(), children.end());
  }
  // Sequence numbers must run from 1 without gaps or repeats across the whole tree.
  for (GenericObject* node : preorder) {
    SCOPED_TRACE(node->GetNodeKey());
    EXPECT_EQ(expected++, node->GetNodeSeq());
  }

  // The tree file, line for line, as the tree page and Cfg_Tree read it.
  EXPECT_EQ(tavtest::ReadFile(FixtureFile("engine/server-win-tree.txt")), tavtest::ReadFile(s.TreeFile()));

  // Next run: the overflow check or the sample, whichever comes first.
  int sampleSeconds = server->GetSampleSeconds();
  // With a sample interval of 60 and a safe interval of 40, for example, the next run would be due
  // 40 seconds after the load.
  int safe = server->GetSafePollInterval();
  EXPECT_EQ(kStart + std::min(sampleSeconds, safe), server->GetNextRunTime());

  // The static analysis of the load, whatever the mode.
  EXPECT_EQ(std::vector<std::string>{kSerial},
            Column("SELECT Server_Serial FROM Latest_Static_Analysis WHERE TAV_Device_Key = 7",
                   "Server_Serial"));
}

TEST(ManagedServerLoad, SerialMismatchIsCriticalAndRetriedAMinuteLater) {
  ServerScenario s(kFakeAgent, "OTHER-SERIAL");
  auto& server = s.server;
  EXPECT_FALSE(s.Load());

  EXPECT_NE(std::string::npos,
            s.Log().find("fixture-srv1 - In LoadConfig - Serial Number mismatch: Corvane= OTHER-SERIAL, "
                       "Agent = FX1234SRV1"))
      << s.Log();
  EXPECT_NE(std::string::npos, s.Log().find("Critical Error"));
  // A rejected serial leaves no partial result: no children, no tree file and no analysis row.
  EXPECT_EQ(StateLoadConfigFailed, server->GetState());
  EXPECT_EQ(4, server->GetPerformance());
  EXPECT_EQ(9999, server->GetMessageId());
  EXPECT_TRUE(server->IsReloadNeeded());
  EXPECT_EQ(0, server->GetChildCount());
  EXPECT_FALSE(tavtest::FileExists(s.TreeFile()));
  EXPECT_EQ(kStart + 60, server->GetNextRunTime());
  // The retry time is inclusive: 59 seconds after the failure is too early, 60 is due. Sampling
  // stays off while the load is outstanding.
  EXPECT_FALSE(server->IsDueForLoad(kStart + 59));
  EXPECT_TRUE(server->IsDueForLoad(kStart + 60));
  EXPECT_FALSE(server->IsDueForSample(kStart + 60));
  EXPECT_EQ(0, Count("Latest_Static_Analysis"));
}

TEST(ManagedServerLoad, InventoryNamesTheEnclosureBay) {
  ServerScenario s;
  // The row index carries the bay and the value carries the enclosure name, so index 3 with value
  // E reads as slot 3 of E.
  s.fake.SetText(kFakeAgent, kCommunity, std::string(ManagedServer::kEnclosureColumn) + ".3", "E");
  auto& server = s.server;
  ASSERT_TRUE(s.Load()) << s.Log();
  TextLines lines;
  server->WriteConfigText(lines);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ("<!=DVST_Server_model=RUXMSG>*Server Model<!/DVST_Server_model>", lines[0]);
  EXPECT_EQ("Kelvador QZ410 V4<!=DVST_In_Slot=RUXMSG> in Slot <!/DVST_In_Slot>3<!=DVST_Of=RUXMSG> of "
            "<!/DVST_OF>E<!=DVST_Period=RUXMSG>.<!/DVST_Period>",
            lines[1]);
  EXPECT_EQ("<!=DVST_Serial_Number=RUXMSG>Serial Number: <b><!/DVST_Serial_Number>FX1234SRV1", lines[2]);
  // Windows: the line of the fixture's eight disks closes the inventory.
  EXPECT_EQ("8<!=DVST_Win_Phy_Disk=RUXMSG> Windows Physical Disks<!/DVST_Win_Phy_Disk>", lines.back());
}

TEST(ManagedServerLoad, StaticAnalysisRowIsInsertedOnceThenUpdated) {
  ServerScenario s;
  auto& server = s.server;
  ASSERT_TRUE(s.Load()) << s.Log();
  ASSERT_EQ(1, Count("Latest_Static_Analysis", "TAV_Device_Key = 7"));
  std::vector<std::string> text =
      Column("SELECT Static_Analysis FROM Latest_Static_Analysis WHERE TAV_Device_Key = 7", "Static_Analysis");
  ASSERT_EQ(1u, text.size());
  // Position 0 requires the stored text to begin with these two items; what follows is left open.
  EXPECT_EQ(0u, text[0].find("$\"<!=DVST_Server_Name=RUXMSG>Server Name: <b><!/DVST_Server_Name>fixture-srv1</b>\"|"
                             "$\"<!=DVST_Server_Ip=RUXMSG>Server IP: <b><!/DVST_Server_Ip>10.0.0.1</b>\"|"))
      << text[0];

  // The marker replaces the stored serial. It survives the second load only if the existing row is
  // updated without touching that column, whereas deleting and inserting again would bring the
  // real serial back.
  ASSERT_TRUE(RunSql(true, {"UPDATE Latest_Static_Analysis SET Server_Serial = 'FIRST'"}));
  server->SetReloadNeeded(true);
  s.Cycle(kStart + 100);
  ASSERT_EQ(StateOk, server->GetState()) << s.Log();
  EXPECT_EQ(1, Count("Latest_Static_Analysis", "TAV_Device_Key = 7"));
  EXPECT_EQ(std::vector<std::string>{"FIRST"},
            Column("SELECT Server_Serial FROM Latest_Static_Analysis WHERE TAV_Device_Key = 7", "Server_Serial"));
  EXPECT_EQ(std::vector<std::string>{IsoTime(kStart + 100)},
            Column("SELECT Cfg_Time FROM Latest_Static_Analysis WHERE TAV_Device_Key = 7", "Cfg_Time"));
}

TEST(ManagedServerLoad, TreeFileStaysInHtmAndIsReadInWholeLines) {
  ServerScenario s;
  auto& server = s.server;
  server->SetServerName("../../etc/x");
  // Slashes become underscores and dots stay, so a name that looks like a relative path still
  // yields a single file name inside the htm folder.
  const std::string path = ManagedServer::ConfigTreeFilePath("../../etc/x");
  EXPECT_EQ(s.install.BaseFolder() + "/htm/.._.._etc_x.txt", path);
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  // A line this long would expose a reader that breaks lines at a smaller buffer size.
  const std::string longLine(600, 'x');
  std::fputs(("a\n" + longLine + "\nlast").c_str(), f);
  std::fclose(f);
  std::string text = "unchanged";
  ASSERT_TRUE(server->ReadConfigTreeFile(text));
  // The final character of each line gives way to a space and a newline. That is normally the
  // newline itself, but the unterminated "last" loses its t.
  EXPECT_EQ("a \n" + longLine + " \nlas \n", text);

  server->SetServerName("no-such-server");
  std::remove(ManagedServer::ConfigTreeFilePath("no-such-server").c_str());  // it followed the name
  text = "unchanged";
  // A failed read must leave the caller's string as it was.
  EXPECT_FALSE(server->ReadConfigTreeFile(text));
  EXPECT_EQ("unchanged", text);
}

}  // namespace
}  // namespace servertest
