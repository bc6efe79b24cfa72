// The untraced-disk and file-system rows against a product database made from schema/.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/agent_version_info.h"
#include "engine/storage/file_system_subsystem.h"
#include "engine/storage/os_physical_disk_system.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/product_rows.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/fakes/test_installation.h"

namespace {

const char* kRowsAgent = "10.0.0.42";
const char* kRowsCommunity = "public";
const char* kCfgTime = "2006-01-31 10:20:30";
const char* kSampleTime = "2006-01-31 10:25:30";
const std::string kFsTable = ".1.3.6.1.4.1.32473.11.2.4.1.1.";

class StorageRows : public ::testing::Test {
 protected:
  StorageRows() : m_use(m_fake) {}
  void SetUp() override {
    ASSERT_TRUE(m_install.ProductOpened()) << m_install.LogText();
    ASSERT_TRUE(m_agent.Play(m_fake, kRowsAgent, "server-linux.snmprec", AgentVersionInfo::kOsLinux));
  }

  tavtest::TestInstallation m_install;
  tavtest::FakeSnmpManager m_fake;
  tavtest::ScopedSnmpManager m_use;
  tavtest::StorageTestAgent m_agent;
  SnmpSession& m_session = m_agent.session;
  AgentVersionInfo& m_info = m_agent.info;
};

TEST_F(StorageRows, UntracedDisksWriteTheirSampleAndStayUnanalysed) {
  OsPhysicalDiskSystem system;
  ASSERT_TRUE(system.LoadConfig(m_session, &m_info));
  system.GetDisk(0)->SetTraced(true);  // sda claimed; sdb (2) and sdd (3) are not
  system.CreateUntracedDisks();
  ASSERT_EQ(2, system.GetUntracedDiskCount());
  UntracedOsDisk* sdb = system.GetUntracedDisk(0);
  EXPECT_EQ("<!=STO_Disk_SP=RUXMSG>Disk <!/STO_Disk_SP>sdb", sdb->GetNodeName());
  sdb->SetNodeSeq(4);
  system.GetUntracedDisk(1)->SetNodeSeq(5);
  m_fake.SetGauge(kRowsAgent, kRowsCommunity, ".1.3.6.1.4.1.32473.23.2.7.2.1.16.8.48", 0);  // sdd idle:
  m_fake.SetGauge(kRowsAgent, kRowsCommunity, ".1.3.6.1.4.1.32473.23.2.7.2.1.9.8.48", 0);   // no reads
  system.InitializeMetrics();                                                       // or writes
  system.SetAnalysisSamples(3);
  ASSERT_TRUE(system.CollectMetrics(m_session));
  system.SaveCounterBaselines();
  system.SampleMetrics();
  EXPECT_FALSE(sdb->AnalyzePerformance());
  EXPECT_EQ(7u, sdb->GetDisplayMetrics().size());
  EXPECT_DOUBLE_EQ(0.9, sdb->GetDisplayMetrics()[0]->GetCurrent());

  StatementList statements;
  EXPECT_TRUE(system.WriteConfig("42", kCfgTime, statements));
  EXPECT_TRUE(system.WriteMetrics("42", kCfgTime, kSampleTime, statements));
  ASSERT_TRUE(tavtest::RunProductStatements(statements)) << m_install.LogText();
  EXPECT_EQ((std::vector<std::string>{"42|2006-01-31 10:20:30|4|2", "42|2006-01-31 10:20:30|5|3"}),
            tavtest::ProductRows("SELECT * FROM OS_Physical_Disk_Cfg ORDER BY Node_Seq",
                                 {"TAV_Device_Key", "Cfg_Time", "Node_Seq", "OS_Physical_Disk"}));
  // sdb: 0.9 reads at 10 ms and 0.7 writes at 7 ms give a queue of 0.0139.
  EXPECT_EQ((std::vector<std::string>{
                "42|2006-01-31 10:25:30|2|2006-01-31 10:20:30|4|1|0|0|4004|0|0.9|0.7|1|0.5003|10|7|0.0139",
                "42|2006-01-31 10:25:30|3|2006-01-31 10:20:30|5|1|0|0|4004|0|0|0|0|0|0|0|0"}),
            tavtest::ProductRows("SELECT * FROM OS_Physical_Disk_Metrics ORDER BY Node_Seq",
                                 {"TAV_Device_Key", "Sample_Time", "OS_Physical_Disk", "Cfg_Time", "Node_Seq",
                                  "Analyzed_Samples", "Performance", "Subtree_Status", "Message", "Action",
                                  "Reads_Per_Sec", "Writes_Per_Sec", "Read_MBytes_Per_Sec",
                                  "Write_MBytes_Per_Sec", "Millisec_Per_Read", "Millisec_Per_Write",
                                  "Queue_Length"}));
  EXPECT_NE(std::string::npos, sdb->GetStatusMessage().find("cannot be traced"));
}

TEST_F(StorageRows, EveryDiskClaimedWritesNoRows) {
  OsPhysicalDiskSystem system;
  ASSERT_TRUE(system.LoadConfig(m_session, &m_info));
  for (int i = 0; i < system.GetDiskCount(); ++i) system.GetDisk(i)->SetTraced(true);
  system.CreateUntracedDisks();
  EXPECT_TRUE(system.AreAllDisksTraced());
  EXPECT_EQ(0, system.GetUntracedDiskCount());
  StatementList statements;
  system.WriteConfig("42", kCfgTime, statements);
  system.WriteMetrics("42", kCfgTime, kSampleTime, statements);
  EXPECT_TRUE(statements.empty());
}

TEST_F(StorageRows, FileSystemDescriptionsReadBack) {
  // A description holding a NUL byte: the statement gets the part before it.
  m_fake.Set(kRowsAgent, kRowsCommunity, kFsTable + "2.4", tavtest::FakeSnmpManager::Octets(std::string("/mnt\0tail", 9)));
  FileSystemSubsystem fs;
  ASSERT_TRUE(fs.LoadConfig(m_session, &m_info));
  ASSERT_EQ(4, fs.GetFileSystemCount());
  StatementList statements;
  EXPECT_TRUE(fs.WriteConfig("42", kCfgTime, statements));
  ASSERT_TRUE(tavtest::RunProductStatements(statements)) << m_install.LogText();
  EXPECT_EQ((std::vector<std::string>{"42|2006-01-31 10:20:30|1|20000|5000|5120000|1280000|/",
                                      "42|2006-01-31 10:20:30|2|400|399|102400|102144|/home/o'neil",
                                      "42|2006-01-31 10:20:30|3|8000|2000|2048000|512000|/srv/archiv\xe9\x80\xff",
                                      "42|2006-01-31 10:20:30|4|0|0|0|0|/mnt"}),
            tavtest::ProductRows("SELECT * FROM File_System_Cfg ORDER BY File_System",
                                 {"TAV_Device_Key", "Cfg_Time", "File_System", "Total_MBytes", "Used_MBytes",
                                  "Total_Alloc_Units", "Used_Alloc_Units", "Description"}));
}

}  // namespace
