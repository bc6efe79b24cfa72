// The storage node inside a monitored server: its disks in the tree and the metrics row, its
// status over the analysis window, and a server whose agent reports no storage at all.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/storage_subsystem.h"
#include "tests/engine/server/server_fixture.h"

namespace servertest {
namespace {

TEST(ManagedServerStorage, FixtureDisksFeedTheStorageNode) {
  const std::string agent = tavtest::SnmpsimAgent();
  ASSERT_FALSE(agent.empty());
  ServerScenario s(agent);
  ASSERT_TRUE(s.Load()) << s.Log();
  StorageSubsystem& storage = s.server->GetStorageSubsystem();
  // The untraced disk, the SCSI adapter, three array controllers, the IDE controller, three
  // fibre-channel adapters (the model-5 one stays out) and the fibre array.
  ASSERT_EQ(10, storage.GetChildCount());
  EXPECT_EQ("Storage-UD-0", storage.GetChild(0)->GetNodeKey());

  TextLines analysis;
  storage.WriteStaticAnalysis(analysis);
  ASSERT_GE(analysis.size(), 2u);
  EXPECT_EQ("<!=STOSST_Not_Traced_Support_Storage=RUXMSG>One or more Windows Physical Disks cannot be traced to "
            "the supporting storage.<!/STOSST_Not_Traced_Support_Storage>",
            analysis[1]);

  // The daily estimate counts the storage root's bytes with the PCI and network nodes'.
  EXPECT_LT(0, storage.GetBytesPerSample());
  EXPECT_EQ(int64_t{s.server->GetPCISubsystem().GetBytesPerSample() + s.server->GetNICSubsystem().GetBytesPerSample() +
                    storage.GetBytesPerSample()} * (86400 / s.server->GetSampleSeconds()),
            s.server->GetDailyDataBytes());

  s.SampleNow();
  ASSERT_EQ(StateOk, s.server->GetState()) << s.Log();
  EXPECT_EQ(0, storage.GetPerformance());
  EXPECT_EQ(4003, storage.GetMessageId());  // few samples, disks not traced, a failed drive
  for (int i = 0; i < 4; ++i) s.SampleNow();
  EXPECT_EQ(1, storage.GetPerformance());
  EXPECT_EQ(4011, storage.GetMessageId());

  // The fixture's disks: (2500 + 1500 + 1200 + 800 + 400 + 300 + 150 + 100 + 50 + 40) / 1000
  // transfers and (3 + 1 + 1.5 + 0.6 + 0.5 + 0.25 + 0.2 + 0.09 + 0.08 + 0.03) MBytes per second.
  const std::vector<std::string> transfers =
      Column("SELECT Storage_Transfers_Per_Sec FROM Server_Metrics", "Storage_Transfers_Per_Sec");
  const std::vector<std::string> mbytes =
      Column("SELECT Storage_MBytes_Per_Sec FROM Server_Metrics", "Storage_MBytes_Per_Sec");
  ASSERT_EQ(5u, transfers.size());
  for (size_t i = 0; i < transfers.size(); ++i) {
    EXPECT_DOUBLE_EQ(7.04, std::stod(transfers[i]));
    EXPECT_DOUBLE_EQ(7.25, std::stod(mbytes[i]));
  }
  // Disk 20480017 is the one disk no storage element claims.
  EXPECT_EQ(1 * 5, Count("OS_Physical_Disk_Metrics"));
  EXPECT_EQ(1, Count("OS_Physical_Disk_Cfg"));
  EXPECT_EQ(5, Count("ATA_Disk_Metrics"));
  EXPECT_EQ(4, Count("File_System_Cfg"));
}

// The scripted agent playing the Windows fixture without its disk, file-system, SCSI, array and IDE tables.
TEST(ManagedServerStorage, ServerWithoutStorageReachesGoodSamples) {
  ServerScenario s;
  std::ifstream data(FixtureFile("agents/server-win.snmprec"));
  for (std::string line; std::getline(data, line);) {
    const std::string oid = "." + line.substr(0, line.find('|'));
    if (oid.rfind(".1.3.6.1.4.1.32473.19.2.7.", 0) == 0 || oid.rfind(".1.3.6.1.4.1.32473.11.2.4.", 0) == 0 ||
        oid.rfind(".1.3.6.1.4.1.32473.5.2.", 0) == 0 || oid.rfind(".1.3.6.1.4.1.32473.3.2.", 0) == 0 ||
        oid.rfind(".1.3.6.1.4.1.32473.8.2.", 0) == 0 || oid.rfind(".1.3.6.1.4.1.32473.14.", 0) == 0 ||
        oid.rfind(".1.3.6.1.4.1.32473.16.2.", 0) == 0)
      s.fake.Remove(kFakeAgent, kCommunity, oid);
  }
  ASSERT_TRUE(s.Load()) << s.Log();
  StorageSubsystem& storage = s.server->GetStorageSubsystem();
  // Only the two functions of the dual-port board in slot 1, which the adapter factory
  // recognises among the PCI records now that no adapter of the agent claims them.
  ASSERT_EQ(2, storage.GetChildCount());
  EXPECT_EQ("HBA", storage.GetChild(0)->GetTypeName());
  EXPECT_EQ("HBA", storage.GetChild(1)->GetTypeName());
  for (int i = 0; i < 5; ++i) {
    s.SampleNow();
    ASSERT_EQ(StateOk, s.server->GetState()) << s.Log();
  }
  EXPECT_EQ(5, Count("Server_Metrics"));
  EXPECT_EQ(1, storage.GetPerformance());
  EXPECT_EQ(4011, storage.GetMessageId());
  EXPECT_EQ(0, Count("OS_Physical_Disk_Metrics"));
}

}  // namespace
}  // namespace servertest
