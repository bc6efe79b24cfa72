// The network-storage enclosure's tree file, texts, sampling and analysis, and its rows on
// the test installation's catalog, for the enclosure at storage index 1 of the Windows
// fixture server's agent.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/framework/agent_version_info.h"
#include "engine/storage/fibre/ns_array.h"
#include "engine/storage/fibre/ns_cntlr.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_phy_drive.h"
#include "engine/storage/fibre/ns_scsi_bus.h"
#include "engine/storage/fibre/ns_server_share.h"
#include "platform/database/catalog_folder.h"
#include "platform/database/fault_plan.h"
#include "platform/database/handle_pool.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/read_only_file.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"
#include "tests/fakes/text_count.h"

namespace {

// Drives one loaded enclosure the way the servers would and compares what it leaves behind with
// expected text and rows. Tests hand samples to shares, call SampleMetrics and then
// AnalyzePerformance, and read the outcome from the getters, the tree file, the log or the
// catalog. The order matters: an analysis needs a fresh sample, and a sample needs one pending
// from each share. NSEnclRows owns the shares and the installation; NSEnclLogged adds logging, so
// that an analysis also stores configuration and metrics rows. A configuration is stored once per
// configuration time, which is why several tests set that time by hand.
constexpr int kRowsOs = AgentVersionInfo::kOsWindows;

std::string Fixture(const std::string& name) { return std::string(TAV_FIXTURES_DIR) + "/" + name; }

// The fixture enclosure, loaded, with the shares that the servers' drives would own.
class NSEnclRows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder must exist before the load: the tree file is written there, and without it no
    // node key is given.
    m_install.WriteBaseFile("htm/.keep", "");
    ASSERT_TRUE(m_agent.Serve("server-win", kRowsOs));
    ASSERT_TRUE(m_encl.Initialize(m_agent.session, 1));
  }
  // The shares are released while the enclosure, the agent and the installation are still alive.
  void TearDown() override { m_shares.clear(); }

  // Asking again for the same server and drive may return a share already held here. Comparing
  // pointers first keeps one object from ending up in two unique_ptrs, which would delete it
  // twice.
  NSServerShare* Share(const std::string& serial, int32_t index) {
    NSServerShare* share = m_encl.GetServerShare(serial, index);
    for (auto& s : m_shares)
      if (s.get() == share) return share;
    m_shares.emplace_back(share);
    return share;
  }
  // Built from the current name, so after SetName this points to another file, which exists only
  // once the tree is written again.
  std::string TreeFile() { return NSEncl::ConfigTreeFilePath(m_encl.GetName(), m_encl.GetSerial()); }

  tavtest::TestInstallation m_install;
  tavtest::StorageTestAgent m_agent;
  NSEncl m_encl;
  std::vector<std::unique_ptr<NSServerShare>> m_shares;
};

TEST_F(NSEnclRows, TreeFileLineForLineAndReadBackWithTwoBlanks) {
  NSServerShare* share = Share("SRV-0001", m_encl.GetLogicalDrive(0)->GetNumber());
  share->SetDisplayName("web-01: Disk 2");
  m_encl.AddServerName("web-01");  // refreshes: the share joins the tree
  EXPECT_EQ(tavtest::ReadFile(Fixture("engine/ns-encl-tree.txt")), tavtest::ReadFile(TreeFile()));
  // The key counts from 0 along the path: drive array 0, its logical drive 0, that drive's share
  // 0.
  EXPECT_EQ("NSEncl-AR-0-LD-0-SS-0", share->GetNodeKey());

  std::string text;
  ASSERT_TRUE(m_encl.ReadTreeFile(text));
  EXPECT_EQ(0u, text.find("\"\",  0, \"NSEncl\",  \"TVE FSE-300\",  0, FIBREARRAY  \n\"NSEncl\", 1, ")) << text;

  // Every stored line ends with two blanks and a line feed, whatever its length; an
  // unterminated last line loses its last character as the others lose their line feed.
  const std::string longLine(700, 'x');
  std::FILE* f = std::fopen(TreeFile().c_str(), "w");
  std::fputs(("a \n" + longLine + " \nlast").c_str(), f);
  std::fclose(f);
  ASSERT_TRUE(m_encl.ReadTreeFile(text));
  // The last character of each line gives way to a blank and a line feed: "a " plus its line feed
  // gains a second blank, while "last" gives up its t.
  EXPECT_EQ("a  \n" + longLine + "  \nlas \n", text);
  std::remove(TreeFile().c_str());
  text = "kept";
  // A missing file returns false and leaves the caller's string alone; the preset "kept" would
  // show it being cleared.
  EXPECT_FALSE(m_encl.ReadTreeFile(text));
  EXPECT_EQ("kept", text);
}

TEST_F(NSEnclRows, ANameWithSeparatorsAndQuotesKeepsTheTreeFileInHtm) {
  // The file name is derived from this name, so its slashes and its step to the parent folder
  // could lead the path out of htm.
  m_encl.SetName("../rack \"7\"/shelf");
  ASSERT_TRUE(m_encl.WriteConfigTree(nullptr));
  const std::string path = TreeFile();
  // Everything up to the last slash must be exactly the htm folder, which holds only if the name
  // contributed no slash of its own.
  EXPECT_EQ(m_install.BaseFolder() + "/htm/", path.substr(0, path.rfind('/') + 1));
  std::string text;
  EXPECT_TRUE(m_encl.ReadTreeFile(text));
  EXPECT_EQ(0u, text.find("\"\",  0, \"NSEncl\",  ")) << text;
}

TEST(NSEnclTreeFile, WithoutItsFolderNoKeyChanges) {
  tavtest::TestInstallation install;  // no htm folder
  NSEncl e("ENC-1");
  e.SetNodeKey("before");
  // The write fails before keys are handed out, so a failed refresh leaves the earlier keys in
  // force.
  EXPECT_FALSE(e.WriteConfigTree(nullptr));
  EXPECT_EQ("before", e.GetNodeKey());
}

// A server sample of the given reads per second (4 ms each).
ReadWriteSample ReadsWithMbytes(double perSecond) {
  // The MBytes follow from the rate: 50 reads per second carry 0.5 MBytes per second, 150 carry
  // 1.5.
  ReadWriteSample s;
  s.SetReadWrite(perSecond, 0, perSecond / 100, 0, 4, 0);
  return s;
}

TEST_F(NSEnclRows, SamplesOnceBothSharesArePendingAndAnalysesOncePerSample) {
  const int32_t index = m_encl.GetLogicalDrive(0)->GetNumber();
  NSServerShare* one = Share("SRV-0001", index);
  // The same drive index as the first share, so that one logical drive has to add up two servers.
  NSServerShare* two = Share("SRV-0002", index);
  m_encl.SetAnalysisSamples(5);
  // Two shares are expected. The size is unsigned, so an empty list would wrap to a huge number
  // and fail too.
  EXPECT_EQ(1u, m_encl.GetLogicalDrive(0)->GetShares().size() - 1);

  one->AddServerSample(ReadsWithMbytes(50));
  m_encl.NoteServerInterval(60);
  // Only the first share has a sample pending. The refused call must not use it up, since the sum
  // below still needs its 50 reads.
  EXPECT_FALSE(m_encl.SampleMetrics());
  two->AddServerSample(ReadsWithMbytes(150));
  m_encl.NoteServerInterval(300);
  ASSERT_TRUE(m_encl.SampleMetrics());
  // 50 reads from the first server plus 150 from the second.
  EXPECT_DOUBLE_EQ(200, m_encl.GetTransfersMetric().GetCurrent());
  EXPECT_DOUBLE_EQ(4, m_encl.GetMillisecPerTransferMetric().GetCurrent());
  // By Little's law, 200 transfers per second times 0.004 seconds each keep 0.8 requests in flight
  // on average.
  EXPECT_DOUBLE_EQ(0.8, m_encl.GetQueueLengthMetric().GetCurrent());

  EXPECT_TRUE(m_encl.AnalyzePerformance());
  EXPECT_FALSE(m_encl.AnalyzePerformance());  // one analysis per sample
  EXPECT_EQ(300, m_encl.GetSampleSeconds());
  // Three more cycles bring the total to four, one short of the window of five set above.
  for (int i = 0; i < 3; ++i) {
    one->AddServerSample(ReadsWithMbytes(50));
    two->AddServerSample(ReadsWithMbytes(150));
    ASSERT_TRUE(m_encl.SampleMetrics());
    ASSERT_TRUE(m_encl.AnalyzePerformance());
  }
  // The 300 noted earlier does not carry over into cycles in which no interval is noted.
  EXPECT_EQ(5, m_encl.GetSampleSeconds());  // nobody reported in the last cycle
  // 4 of 5 samples: not analysed yet, whatever the children say.
  EXPECT_EQ(0, m_encl.GetPerformance());
  EXPECT_EQ(NSEncl::kMsgNotAnalyzed, m_encl.GetMessageId());
}

TEST(NSEnclSampling, WithoutSharesEveryCallSamplesButOnlyOnceLoaded) {
  tavtest::TestInstallation install;
  NSEncl e("ENC-1");
  EXPECT_FALSE(e.SampleMetrics());
  // The flag alone takes the place of a load here; no agent is read. With no shares there is
  // nothing to wait for, so repeated calls succeed.
  e.SetInitialized(true);
  EXPECT_TRUE(e.SampleMetrics());
  EXPECT_TRUE(e.SampleMetrics());
}

TEST_F(NSEnclRows, StatusFromTheChildrenWithTheMessageForInvalidOnes) {
  m_encl.SetAnalysisSamples(2);
  // Works out from the fixture itself which message form to expect, looking at buses and arrays
  // only, since controllers and logical drives do not affect the form.
  auto allValid = [this] {
    bool valid = true;
    for (int i = 0; i < m_encl.GetScsiBusCount(); ++i) valid = valid && m_encl.GetScsiBus(i)->IsValid();
    for (int i = 0; i < m_encl.GetDriveArrayCount(); ++i) valid = valid && m_encl.GetDriveArray(i)->IsValid();
    return valid;
  };
  ASSERT_TRUE(m_encl.SampleMetrics());
  ASSERT_TRUE(m_encl.AnalyzePerformance());
  // Each message has a second form, numbered one higher, for when a bus or an array is invalid.
  // One sample of two leaves the enclosure not analysed.
  EXPECT_EQ(allValid() ? NSEncl::kMsgNotAnalyzed : NSEncl::kMsgNotAnalyzed + 1, m_encl.GetMessageId());
  // The second sample fills the window of two, so the status goes from 0 to 1.
  ASSERT_TRUE(m_encl.SampleMetrics());
  ASSERT_TRUE(m_encl.AnalyzePerformance());
  EXPECT_EQ(1, m_encl.GetPerformance());
  EXPECT_EQ(allValid() ? NSEncl::kMsgNormal : NSEncl::kMsgNormal + 1, m_encl.GetMessageId());
  // An invalid bus gives the second form.
  m_encl.GetScsiBus(0)->SetValid(false);
  ASSERT_TRUE(m_encl.SampleMetrics());
  ASSERT_TRUE(m_encl.AnalyzePerformance());
  EXPECT_EQ(NSEncl::kMsgNormal + 1, m_encl.GetMessageId());
  // The status reaches the storage list even though logging is off in this fixture.
  EXPECT_EQ((std::vector<std::string>{"1"}),
            tavtest::ProductRows("SELECT Perf_Status FROM TAV_Licensed_Storage", {"Perf_Status"}));
}

// The configuration and metrics rows of the enclosure with logging on.
class NSEnclLogged : public NSEnclRows {
 protected:
  void SetUp() override {
    NSEnclRows::SetUp();
    // Has to follow the load, because Initialize reads the logging setting from the enclosure's
    // storage-list row and would overwrite it.
    m_encl.SetLogStatistics(true);
    // Rows are stored under the device key, and with key 0 none are written, so the tests below
    // would have nothing to look at.
    ASSERT_NE(0, m_encl.GetDeviceKey());
  }
  // The analysis is skipped when no sample was taken, so a false result can come from either step.
  bool Cycle() { return m_encl.SampleMetrics() && m_encl.AnalyzePerformance(); }
  // The times have a fixed width, so sorting them as text is sorting by time and back() is the
  // newest configuration.
  std::vector<std::string> CfgRows() {
    return tavtest::ProductRows(
        "SELECT Enclosure_Name, Changes_Detected, Cfg_Time, Changes_Detected_Time FROM NS_Enclosure_Cfg ORDER BY "
        "Cfg_Time",
        {"Enclosure_Name", "Changes_Detected", "Cfg_Time", "Changes_Detected_Time"});
  }
};

TEST_F(NSEnclLogged, ChangesDetectedAgainstTheLastStoredConfiguration) {
  m_encl.SetConfigTime("2024-05-01 10:00:00");
  ASSERT_TRUE(Cycle());
  m_encl.SetConfigTime("2024-05-01 11:00:00");  // the same tree and name
  ASSERT_TRUE(Cycle());
  m_encl.SetName("Lab 'B'");  // a new name, and so a new tree file
  // The new name moves the tree file's path, so the tree has to be written there before the next
  // configuration is compared.
  ASSERT_TRUE(m_encl.WriteConfigTree(nullptr));
  m_encl.SetConfigTime("2024-05-01 12:00:00");
  ASSERT_TRUE(Cycle());
  // The second row finds nothing changed and keeps 10:00 as the time of the last change. The third
  // has 2, the name alone, and takes its own time.
  EXPECT_EQ((std::vector<std::string>{
                "Lab Enclosure A|0|2024-05-01 10:00:00|2024-05-01 10:00:00",
                "Lab Enclosure A|0|2024-05-01 11:00:00|2024-05-01 10:00:00",
                "Lab 'B'|2|2024-05-01 12:00:00|2024-05-01 12:00:00",
            }),
            CfgRows());
  // An earlier row of another schema version is not compared with.
  ASSERT_TRUE(tavtest::RunProductStatements({"UPDATE NS_Enclosure_Cfg SET Schema_Version = 2"}));
  m_encl.SetName("Lab C");
  m_encl.SetConfigTime("2024-05-01 13:00:00");
  ASSERT_TRUE(Cycle());
  // The name did change, but with no comparable row left the configuration counts as a first one:
  // no changes, and its own time as the time of change.
  EXPECT_EQ("Lab C|0|2024-05-01 13:00:00|2024-05-01 13:00:00", CfgRows().back());
  // One metrics row for each of the four cycles, whether or not the configuration changed.
  EXPECT_EQ(4u, tavtest::ProductRows("SELECT Sample_Time FROM NS_Enclosure_Metrics", {"Sample_Time"}).size());
}

TEST_F(NSEnclLogged, NodeRowsInPreOrderWithoutIssuesAsNull) {
  ASSERT_TRUE(Cycle());
  const std::vector<std::string> rows = tavtest::ProductRows(
      "SELECT Node_Seq, Node_Id, COALESCE(Cfg_Issues, 'NULL') AS Issues FROM Node_Cfg ORDER BY rowid",
      {"Node_Seq", "Node_Id", "Issues"});
  // One enclosure, two controllers, two arrays, three logical drives, one bus and five physical
  // drives make 14.
  ASSERT_EQ(14u, rows.size());
  // Compared without its issues column, because the enclosure itself does have an issue: one of
  // its drives is in no array.
  EXPECT_EQ("1|NSEncl|", rows[0].substr(0, 9));
  EXPECT_EQ("2|NSEncl-AC-0|NULL", rows[1]);
  // Pre-order puts the enclosure at 1, the controllers at 2 and 3 and the first array at 4, so
  // that array's first logical drive is 5.
  EXPECT_EQ("5|NSEncl-AR-0-LD-0|NULL", rows[4]);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(std::to_string(i + 1) + "|", rows[i].substr(0, rows[i].find('|') + 1));
}

TEST_F(NSEnclLogged, AFailedCommitWritesTheConfigurationAgainNextTime) {
  {
    // The fault lasts only for this block, so the cycle after it can commit.
    platform::database::ScopedFaultPlan plan;
    platform::database::FaultPlan::Fail(platform::database::FaultPoint::Commit, 1);
    ASSERT_TRUE(m_encl.SampleMetrics());
    EXPECT_TRUE(m_encl.AnalyzePerformance());  // the analysis stands whatever the rows did
  }
  // The time is recorded only after a successful commit; still empty, it makes the next analysis
  // store the configuration again.
  EXPECT_EQ("", m_encl.GetLastWrittenConfigTime());
  EXPECT_TRUE(CfgRows().empty());
  ASSERT_TRUE(Cycle());
  EXPECT_EQ(1u, CfgRows().size());
  EXPECT_EQ(m_encl.GetConfigTime(), m_encl.GetLastWrittenConfigTime());
  // A single row, from the second cycle: the metrics of the failed one were lost with its commit
  // and are not written later.
  EXPECT_EQ((std::vector<std::string>{"NULL"}),
            tavtest::ProductRows("SELECT COALESCE(Changed_From_Status, 'NULL') AS C FROM NS_Enclosure_Metrics", {"C"}));
}

TEST_F(NSEnclLogged, WithoutADeviceKeyOnlyTheLogLine) {
  NSEncl e("ENC-NOKEY");
  e.SetName("No Key");
  e.SetLogStatistics(true);
  // This enclosure was never loaded and so has key 0. The call still returns true: a missing key
  // is logged, not reported as a failure.
  EXPECT_TRUE(e.WriteToDatabase());
  EXPECT_NE(std::string::npos, m_install.LogText().find("Attempted to write storage with Device Key 0"));
  EXPECT_TRUE(CfgRows().empty());
}

// Through a read-only spell the enclosure's writes are tried at every analysis: the storage
// list's row and the static analysis log their statement at the first refusal only and the
// count once stored, the rows one line for the spell; all are written once it is over.
TEST_F(NSEnclLogged, AReadOnlySpellLogsEachRefusedWriteOnce) {
  constexpr int kCycles = 12;
  // Marks the end of the log so far, so that lines from the fixture's own load are not counted.
  const size_t before = m_install.LogText().size();
  auto logged = [&](const std::string& part) { return tavtest::CountOf(m_install.LogText().substr(before), part); };
  const std::string file = platform::database::FindCatalogFile(m_install.CatalogFolder(), "TAV_v3_0");
  tavtest::ReadOnlyFile catalog(file);
  // File permissions do not bind every user, root for one; the writes would then succeed and the
  // test would prove nothing.
  if (!catalog.Holds()) GTEST_SKIP() << "this thread writes read-only files";
  // A pooled connection opened while the file was writable could go on writing, so the pool is
  // emptied to force new ones.
  platform::database::HandlePool::Clear();
  ASSERT_TRUE(m_encl.Initialize(m_agent.session, 1));  // its static analysis now refused
  // The load just above read the logging setting from the list row again, so it has to be switched
  // back on.
  m_encl.SetLogStatistics(true);
  for (int i = 0; i < kCycles; ++i) ASSERT_TRUE(Cycle());
  EXPECT_EQ(1u, logged("UPDATE TAV_Licensed_Storage SET Name")) << m_install.LogText();
  EXPECT_EQ(1u, logged("UPDATE TAV_Licensed_Storage SET Perf_Status"));
  EXPECT_EQ(1u, logged("UPDATE Latest_Static_Analysis SET"));
  EXPECT_EQ(1u, logged("Samples not written: the catalog is read-only"));
  EXPECT_EQ(0u, logged("BeginTransaction failed.")) << m_install.LogText();
  EXPECT_EQ(0u, logged("stored after"));
  EXPECT_TRUE(CfgRows().empty());

  catalog.MakeWritable();
  ASSERT_TRUE(Cycle());
  const std::string times = std::to_string(kCycles) + " failed attempts";
  EXPECT_EQ(1u, logged("TAV_Licensed_Storage name and model stored after " + times)) << m_install.LogText();
  EXPECT_EQ(1u, logged("TAV_Licensed_Storage Perf_Status stored after " + times));
  // 13 attempts: one by the Initialize during the spell and one by each of the 12 cycles.
  EXPECT_EQ(1u, logged("Latest_Static_Analysis stored after " + std::to_string(kCycles + 1) + " failed attempts"));
  EXPECT_EQ(1u, CfgRows().size());
  // The configuration is still current and gets stored, but the metrics of the 12 refused cycles
  // are not made up for; only the new cycle has a row.
  EXPECT_EQ(1u, tavtest::ProductRows("SELECT Sample_Time FROM NS_Enclosure_Metrics", {"Sample_Time"}).size());
  EXPECT_EQ((std::vector<std::string>{"Lab Enclosure A"}),
            tavtest::ProductRows("SELECT Name FROM TAV_Licensed_Storage", {"Name"}));

  // A later spell logs its own first refusal again.
  ASSERT_EQ(0, chmod(file.c_str(), 0444));
  platform::database::HandlePool::Clear();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Cycle());
  // The count runs from the start of the test: one line for the first spell and one for the
  // second, despite its two cycles.
  EXPECT_EQ(2u, logged("Samples not written: the catalog is read-only")) << m_install.LogText();
  catalog.MakeWritable();
}

TEST_F(NSEnclLogged, StaticAnalysisInsertedThenUpdatedKeepingTheSerial) {
  std::vector<std::string> rows = tavtest::ProductRows(
      "SELECT Server_Serial, Static_Analysis FROM Latest_Static_Analysis", {"Server_Serial", "Static_Analysis"});
  ASSERT_EQ(1u, rows.size());  // stored by the load
  // A marker that only an update in place can preserve; deleting the row and inserting it anew
  // would lose it.
  ASSERT_TRUE(tavtest::RunProductStatements({"UPDATE Latest_Static_Analysis SET Server_Serial = 'kept'"}));
  m_encl.SetName("Lab 'Q'");
  EXPECT_TRUE(m_encl.StoreStaticAnalysis());
  rows = tavtest::ProductRows("SELECT Server_Serial, Static_Analysis FROM Latest_Static_Analysis",
                              {"Server_Serial", "Static_Analysis"});
  ASSERT_EQ(1u, rows.size());
  // The part up to the first bar is the serial column. The name's single quotes must come back
  // unchanged from the SQL statement.
  EXPECT_EQ(0u, rows[0].find("kept|$\"<!=STO_Name_Colon=RUXMSG>Name: <!/STO_Name_Colon><b>Lab 'Q'</b>\"|")) << rows[0];
}

TEST_F(NSEnclLogged, ChangesDetectedByTreeNameOrBoth) {
  // The changes add up as bits: 1 for the tree, 2 for the name, so 3 in the third step, where both
  // differ from the row before. The last step changes nothing and keeps 12:00 as its time of
  // change.
  struct Step {
    const char* cfgTime;
    const char* name;      // the enclosure's name from this step on
    const char* newShare;  // a server whose share joins the tree, or null
    int changes;
    const char* changesTime;
  } steps[] = {
      {"2024-05-01 10:00:00", "Lab Enclosure A", nullptr, 0, "2024-05-01 10:00:00"},
      {"2024-05-01 11:00:00", "Lab Enclosure A", "SRV-0001", 1, "2024-05-01 11:00:00"},
      {"2024-05-01 12:00:00", "Lab 'B'", "SRV-0002", 3, "2024-05-01 12:00:00"},
      {"2024-05-01 13:00:00", "Lab 'B'", nullptr, 0, "2024-05-01 12:00:00"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.cfgTime);
    m_encl.SetName(s.name);
    if (s.newShare != nullptr) Share(s.newShare, m_encl.GetLogicalDrive(0)->GetNumber());
    ASSERT_TRUE(m_encl.WriteConfigTree(nullptr));
    // Each share needs a sample pending, those from earlier steps included, or SampleMetrics would
    // refuse.
    for (auto& share : m_shares) share->AddServerSample(ReadsWithMbytes(10));
    ASSERT_TRUE(m_encl.SampleMetrics());  // a new share refreshes the tree file here
    // Set after sampling, because the refresh done there for a new share gives the configuration a
    // time of its own, which would replace the step's.
    m_encl.SetConfigTime(s.cfgTime);
    ASSERT_TRUE(m_encl.AnalyzePerformance());
    EXPECT_EQ(std::string(s.name) + "|" + std::to_string(s.changes) + "|" + s.cfgTime + "|" + s.changesTime,
              CfgRows().back());
  }
}

// Logging switched on while a configuration is current: the next analysis stores that
// configuration before its first metrics row, which refers to it.
TEST_F(NSEnclRows, LoggingSwitchedOnWritesTheCurrentConfigurationFirst) {
  auto cycle = [this] { return m_encl.SampleMetrics() && m_encl.AnalyzePerformance(); };
  auto rows = [](const char* table) {
    return tavtest::ProductRows(std::string("SELECT Cfg_Time FROM ") + table, {"Cfg_Time"});
  };
  // With logging off the analysis succeeds but stores nothing, so the configuration is still
  // unwritten when logging starts.
  ASSERT_TRUE(cycle());
  EXPECT_TRUE(rows("NS_Enclosure_Cfg").empty());
  EXPECT_TRUE(rows("NS_Enclosure_Metrics").empty());
  m_encl.SetLogStatistics(true);
  ASSERT_TRUE(cycle());
  ASSERT_TRUE(cycle());
  const std::vector<std::string> cfg{m_encl.GetConfigTime()};
  EXPECT_EQ(cfg, rows("NS_Enclosure_Cfg"));
  // Two cycles give two metrics rows, both pointing to the one configuration row by its time.
  EXPECT_EQ((std::vector<std::string>{cfg[0], cfg[0]}), rows("NS_Enclosure_Metrics"));
  EXPECT_EQ(m_encl.GetConfigTime(), m_encl.GetLastWrittenConfigTime());
}

}  // namespace
