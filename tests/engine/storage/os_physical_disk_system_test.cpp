#include "engine/storage/os_physical_disk_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/framework/agent_version_info.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/engine/storage/storage_test_agent.h"

namespace {

using Fake = tavtest::FakeSnmpManager;

const char* kDiskAgent = "10.0.0.40";
const char* kDiskCommunity = "public";
const std::string kWinTable = ".1.3.6.1.4.1.32473.19.2.7.2.1.";
const std::string kLinuxTable = ".1.3.6.1.4.1.32473.23.2.7.2.1.";
const int kDiskWindowsServer = 17;

struct Disk {
  int number;
  std::string name, suffix;
  bool operator==(const Disk& o) const { return number == o.number && name == o.name && suffix == o.suffix; }
};
std::ostream& operator<<(std::ostream& os, const Disk& d) {
  return os << d.number << " '" << d.name << "' " << d.suffix;
}

std::vector<Disk> Disks(const OsPhysicalDiskSystem& system) {
  std::vector<Disk> disks;
  for (int i = 0; i < system.GetDiskCount(); ++i) {
    OsPhysicalDisk* d = system.GetDisk(i);
    disks.push_back({d->GetDiskNumber(), d->GetDiskName(), d->GetInstanceSuffix()});
  }
  return disks;
}

// The fixture servers (tests/fixtures/agents) served by the simulator.
TEST(OsPhysicalDiskFixture, DisksValuesAndTexts) {
  struct Case {
    const char* community;
    int osType;
    std::vector<Disk> disks;
    std::string reads0ReadOid;  // the first disk's reads counter
    int valuesDisk;             // the disk whose values are checked after the divisors
    double reads, readMBytes, msPerRead;
    std::string matchKey0;
    const char* header;
  };
  const Case cases[] = {
      // Walk order, index values as numbers and suffixes; the "_Total" row creates nothing.
      {"server-win", kDiskWindowsServer,
       {{3, "3 G:", "3"}, {0, "0 C:", "0"}, {1, "1 D: E:", "1"}, {20480017, "20480017 H:", "20480017"},
        {2, "2 F:", "2"}, {4, "4 I:", "4"}, {5, "5 J:", "5"}, {6, "6 K:", "6"}},
       kWinTable + "8.3", 1, 2.5, 3.0, 12.5, "3",  // "0 C:": 2500, 3000000, 125 raw
       "<!=OSDSST_Windows_Physical_Disks=RUXMSG>*Windows Physical Disks (<!/OSDSST_Windows_Physical_Disks>8)"},
      // Numbers by position; the row of empty name takes none.
      {"server-linux", AgentVersionInfo::kOsLinux,
       {{1, "sda", "8.0"}, {2, "sdb", "8.16"}, {3, "sdd", "8.48"}},
       kLinuxTable + "16.8.0", 0, 2.5, 2.0, 12.5, "sda",  // sda: 3906 raw read MBytes
       "<!=OSDSST_Linux_Physical_Disks=RUXMSG>*Linux Physical Disks (<!/OSDSST_Linux_Physical_Disks>3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.community);
    tavtest::StorageTestAgent served;
    ASSERT_TRUE(served.Serve(c.community, c.osType));
    SnmpSession& session = served.session;
    OsPhysicalDiskSystem system;
    ASSERT_TRUE(system.LoadConfig(session, &served.info));
    EXPECT_EQ(c.disks, Disks(system));
    EXPECT_FALSE(system.IsReloadNeeded());
    EXPECT_EQ(c.matchKey0, system.GetDisk(0)->GetMatchKey());

    system.InitializeMetrics();
    ASSERT_EQ(6u, system.GetDisk(0)->GetSampledAttributes().size());
    EXPECT_EQ(c.reads0ReadOid, system.GetDisk(0)->GetSampledAttributes()[0]->GetOid());
    ASSERT_TRUE(system.CollectMetrics(session));
    EXPECT_TRUE(system.CollectedAll());
    system.SaveCounterBaselines();
    system.SampleMetrics();
    const ReadWriteSample& s = system.GetDisk(c.valuesDisk)->GetSample();
    EXPECT_DOUBLE_EQ(c.reads, s.GetReads());
    EXPECT_DOUBLE_EQ(c.readMBytes, s.GetReadMBytes());
    EXPECT_DOUBLE_EQ(c.msPerRead, s.GetMillisecPerRead());

    // The first disk claimed, the others not.
    system.GetDisk(0)->SetTraced(true);
    system.GetDisk(0)->SetMappedTo("Logical Drive 1");
    EXPECT_FALSE(system.AreAllDisksTraced());
    system.CreateUntracedDisks();
    EXPECT_EQ(system.GetDiskCount() - 1, system.GetUntracedDiskCount());
    TextLines lines;
    system.WriteDiskList(lines);
    ASSERT_EQ(c.disks.size() + 1, lines.size());
    EXPECT_EQ(c.header, lines[0]);
    EXPECT_EQ("<!=OSDSST_Disk=RUXMSG>Disk <!/OSDSST_Disk> <b>" + c.disks[0].name +
                  "</b><!=OSDSST_Is_mapped_To=RUXMSG> is mapped to <!/OSDSST_Is_mapped_To>Logical Drive 1",
              lines[1]);
    EXPECT_EQ("<!=OSDSST_Disk=RUXMSG>Disk <!/OSDSST_Disk> <b>" + c.disks[1].name +
                  "</b><!=OSDSST_Cannot_Be_Traced=RUXMSG> cannot be traced to the supporting "
                  "hardware.<!/OSDSST_Cannot_Be_Traced>",
              lines[2]);
  }
}

// The Linux fixture played by the scripted agent, for reads that fail and replies that do
// not move on.
class OsDiskScenario : public ::testing::Test {
 protected:
  OsDiskScenario() : m_use(m_fake) {}
  void SetUp() override {
    ASSERT_TRUE(m_agent.Play(m_fake, kDiskAgent, "server-linux.snmprec", AgentVersionInfo::kOsLinux));
  }
  void Load() {
    ASSERT_TRUE(m_system.LoadConfig(m_session, &m_info));
    ASSERT_EQ(3, m_system.GetDiskCount());
    m_system.InitializeMetrics();
  }
  // Requests recorded since the last ClearRecords for identifiers ending in `suffix`.
  int Reads(const std::string& suffix) {
    int n = 0;
    for (const auto& r : m_fake.Requests())
      if (r.oid.size() > suffix.size() && r.oid.compare(r.oid.size() - suffix.size(), suffix.size(), suffix) == 0) ++n;
    return n;
  }

  Fake m_fake;
  tavtest::ScopedSnmpManager m_use;
  tavtest::StorageTestAgent m_agent;
  SnmpSession& m_session = m_agent.session;
  AgentVersionInfo& m_info = m_agent.info;
  OsPhysicalDiskSystem m_system;
};

TEST_F(OsDiskScenario, APartlyReadDiskEndsTheCollection) {
  Load();
  m_fake.ClearRecords();
  m_fake.FailRequests(kDiskAgent, kLinuxTable + "17.8.16", 1);  // the second disk's read MBytes
  EXPECT_FALSE(m_system.CollectMetrics(m_session));
  EXPECT_TRUE(m_system.CollectedPartially());
  EXPECT_EQ(0, Reads(".8.48"));  // the third disk is not read
  EXPECT_GT(Reads(".8.0"), 0);
}

TEST_F(OsDiskScenario, AfterAPartialCollectionEveryDiskKeepsItsWholeLastGoodSample) {
  Load();
  ASSERT_TRUE(m_system.CollectMetrics(m_session));
  m_system.SaveCounterBaselines();
  m_system.SampleMetrics();
  ASSERT_DOUBLE_EQ(2.5, m_system.GetDisk(0)->GetSample().GetReads());
  std::vector<ReadWriteSample> good;
  for (int i = 0; i < 3; ++i) good.push_back(m_system.GetDisk(i)->GetSample());
  const double goodTransfers = m_system.GetTotalSample().GetTransfers();

  // Each step is the server's after a partial collection: the baseline samples, then the
  // sampling. Every counter of every disk moves on between the steps, and one disk's walk
  // fails at its third counter.
  struct Step {
    const char* name;
    const char* partlyRead;
  };
  const Step steps[] = {{"second disk read in part, the first read whole", "8.16"},
                        {"then the first disk read in part, none after it", "8.0"}};
  uint32_t moved = 5000;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (const char* disk : {"8.0", "8.16", "8.48"})
      for (int column : {16, 9, 17, 10, 15, 8})
        m_fake.SetGauge(kDiskAgent, kDiskCommunity, kLinuxTable + std::to_string(column) + "." + disk, ++moved);
    m_fake.FailRequests(kDiskAgent, kLinuxTable + "17." + step.partlyRead, 1);
    EXPECT_FALSE(m_system.CollectMetrics(m_session));
    ASSERT_TRUE(m_system.CollectedPartially());
    m_system.ComputeDiskSamples();
    m_system.SampleMetrics();
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const ReadWriteSample& now = m_system.GetDisk(i)->GetSample();
      EXPECT_DOUBLE_EQ(good[i].GetReads(), now.GetReads());
      EXPECT_DOUBLE_EQ(good[i].GetWrites(), now.GetWrites());
      EXPECT_DOUBLE_EQ(good[i].GetReadMBytes(), now.GetReadMBytes());
      EXPECT_DOUBLE_EQ(good[i].GetMillisecPerRead(), now.GetMillisecPerRead());
      EXPECT_DOUBLE_EQ(good[i].GetMillisecPerWrite(), now.GetMillisecPerWrite());
    }
    EXPECT_DOUBLE_EQ(goodTransfers, m_system.GetTotalSample().GetTransfers());
  }

  // A complete collection takes the values read again.
  ASSERT_TRUE(m_system.CollectMetrics(m_session));
  m_system.SaveCounterBaselines();
  m_system.SampleMetrics();
  EXPECT_LT(5.0, m_system.GetDisk(0)->GetSample().GetReads());
}

TEST_F(OsDiskScenario, CollectionOutcomes) {
  // No disks: false with the partial flag clear.
  OsPhysicalDiskSystem empty;
  AgentVersionInfo other;  // neither Windows nor Linux: no walk at all
  ASSERT_TRUE(empty.LoadConfig(m_session, &other));
  EXPECT_EQ(0, empty.GetDiskCount());
  EXPECT_TRUE(empty.AreAllDisksTraced());
  EXPECT_FALSE(empty.CollectMetrics(m_session));
  EXPECT_FALSE(empty.CollectedPartially());

  // Every disk unread: none collected, not partial.
  Load();
  m_fake.FailRequests(kDiskAgent, "", 1000);
  EXPECT_FALSE(m_system.CollectMetrics(m_session));
  EXPECT_FALSE(m_system.CollectedPartially());
  EXPECT_TRUE(m_system.CollectedNone());
}

TEST_F(OsDiskScenario, FailedReadFailsTheLoadAndKeepsTheReloadFlag) {
  m_fake.SetText(kDiskAgent, kDiskCommunity, kLinuxTable + "2.8.16", "not a number");
  EXPECT_FALSE(m_system.LoadConfig(m_session, &m_info));
  EXPECT_EQ(1, m_system.GetDiskCount());  // the disk read before stays
  EXPECT_TRUE(m_system.IsReloadNeeded());
  // A loaded system does not load again until it is reset.
  m_fake.SetInteger(kDiskAgent, kDiskCommunity, kLinuxTable + "2.8.16", 2);
  ASSERT_TRUE(m_system.LoadConfig(m_session, &m_info));
  EXPECT_FALSE(m_system.LoadConfig(m_session, &m_info));
  EXPECT_EQ(3, m_system.GetDiskCount());
}

// Column 10 right after column 1 is no row of column 1: a walk comparing the texts would
// take it for one and fail on the row's name.
TEST(OsDiskWalk, EndsAtAColumnWhoseTextStartsTheSame) {
  Fake fake;
  tavtest::ScopedSnmpManager use(fake);
  fake.SetInteger(kDiskAgent, kDiskCommunity, ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);  // answers the open's probe
  fake.SetGauge(kDiskAgent, kDiskCommunity, kWinTable + "10.0", 3000000);
  fake.SetGauge(kDiskAgent, kDiskCommunity, kWinTable + "11.0", 1000000);
  SnmpSession session;
  session.SetAgent(kDiskAgent);
  session.SetCommunity(kDiskCommunity);
  ASSERT_TRUE(session.OpenSession());
  AgentVersionInfo info;
  info.SetOsType(kDiskWindowsServer);
  OsPhysicalDiskSystem system;
  EXPECT_TRUE(system.LoadConfig(session, &info));
  EXPECT_EQ(0, system.GetDiskCount());
  session.CloseSession();
}

// An agent that answers a GET-NEXT of one name with that same name again.
class StuckManager : public platform::snmp::Manager {
 public:
  StuckManager(Fake& inner, std::string stuck) : m_inner(inner), m_sStuck(std::move(stuck)) {}
  std::unique_ptr<platform::snmp::ManagerSession> Open(const platform::snmp::OpenParams& p, int* pErr) override {
    auto session = m_inner.Open(p, pErr);
    if (!session) return nullptr;
    return std::make_unique<Session>(std::move(session), m_sStuck);
  }

 private:
  class Session : public platform::snmp::ManagerSession {
   public:
    Session(std::unique_ptr<platform::snmp::ManagerSession> inner, const std::string& stuck)
        : m_inner(std::move(inner)) {
      platform::snmp::ParseOid(stuck, &m_stuck);
    }
    bool Request(platform::snmp::PduKind kind, const platform::snmp::Oid& name, platform::snmp::Reply* pReply,
                 int* pErr) override {
      if (kind == platform::snmp::PduKind::GetNext && name == m_stuck)
        kind = platform::snmp::PduKind::Get;  // answered with the name asked for
      return m_inner->Request(kind, name, pReply, pErr);
    }
    bool Close(int* pErr) override { return m_inner->Close(pErr); }

   private:
    std::unique_ptr<platform::snmp::ManagerSession> m_inner;
    platform::snmp::Oid m_stuck;
  };
  Fake& m_inner;
  std::string m_sStuck;
};

TEST(OsDiskWalk, EndsAtAReplyThatRepeatsTheNameAskedFor) {
  Fake fake;
  StuckManager stuck(fake, kLinuxTable + "1.8.16");
  tavtest::ScopedSnmpManager use(stuck);
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Play(fake, kDiskAgent, "server-linux.snmprec", AgentVersionInfo::kOsLinux));
  OsPhysicalDiskSystem system;
  EXPECT_TRUE(system.LoadConfig(agent.session, &agent.info));
  EXPECT_EQ((std::vector<Disk>{{1, "sda", "8.0"}, {2, "sdb", "8.16"}}), Disks(system));
}

}  // namespace
