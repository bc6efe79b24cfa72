// The network-storage enclosure read from the Windows fixture server's agent (enclosures at
// storage indexes 1 and 10), revalidated against the variant agent file, its life on the
// injected clock, and its storage-list row on the test installation's catalog.
#include "engine/storage/fibre/ns_encl.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/framework/agent_version_info.h"
#include "engine/storage/fibre/ns_array.h"
#include "engine/storage/fibre/ns_cntlr.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_phy_drive.h"
#include "engine/storage/fibre/ns_scsi_bus.h"
#include "platform/clock/clock.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/test_installation.h"

namespace {

constexpr int kEnclOs = AgentVersionInfo::kOsWindows;
constexpr const char* kSerialOid = ".1.3.6.1.4.1.32473.8.2.2.1.1.3.1";
constexpr const char* kNameOid = ".1.3.6.1.4.1.32473.8.2.2.1.1.4.1";
constexpr std::time_t kStart = 1128330000;

// Holds the registry's lock for a scope.
struct RegistryLock {
  RegistryLock() { GetNSEnclosureRegistry().GetLock().Lock(); }
  ~RegistryLock() { GetNSEnclosureRegistry().GetLock().Unlock(); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
};

std::vector<int> Slots(const NSEncl& e) {
  std::vector<int> v;
  for (int i = 0; i < e.GetControllerCount(); ++i) v.push_back(e.GetController(i)->GetSlot());
  return v;
}

std::string ArrayLetters(const NSEncl& e) {
  std::string s;
  for (int i = 0; i < e.GetLogicalDriveCount(); ++i) s += e.GetLogicalDrive(i)->GetArrayLetter();
  return s;
}

std::vector<int> DriveIdsOf(const DriveArray& a) {
  std::vector<int> v;
  for (int i = 0; i < a.GetPhysicalDriveCount(); ++i) v.push_back(a.GetPhysicalDrive(i)->GetDriveIndex());
  return v;
}

TEST(NSEnclDiscovery, ReadsEachEnclosureOfTheAgentApart) {
  tavtest::TestInstallation install;
  install.WriteBaseFile("htm/.keep", "");  // the tree file's folder, where the keys are given
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Serve("server-win", kEnclOs));

  NSEncl one;
  ASSERT_TRUE(one.Initialize(agent.session, 1));
  EXPECT_EQ(NSEncl::kStateInitialized, one.GetState());
  EXPECT_EQ("NSE-SER-0001", one.GetSerial());
  EXPECT_EQ("Lab Enclosure A", one.GetName());
  EXPECT_EQ("TVE Fabric Storage Enclosure 300", one.GetModelName());
  EXPECT_EQ("TVE FSE-300", one.GetNodeName());
  EXPECT_FALSE(one.GetConfigTime().empty());

  // Enclosure 10 has a controller in slot 1, two buses and one drive of its own: none of
  // them shows here.
  EXPECT_EQ((std::vector<int>{3, 4}), Slots(one));
  EXPECT_EQ(NSCntlr::kRoleActive, one.GetController(0)->GetControllerRole());
  EXPECT_EQ(NSCntlr::kRoleStandby, one.GetController(1)->GetControllerRole());
  EXPECT_EQ(3, one.GetRedundancyMode());
  ASSERT_EQ(1, one.GetScsiBusCount());
  ASSERT_EQ(5, one.GetPhysicalDriveCount());
  ASSERT_EQ(3, one.GetLogicalDriveCount());

  // The first two logical drives begin with drive 1 and share array A; the third is B.
  ASSERT_EQ(2, one.GetDriveArrayCount());
  EXPECT_EQ("AAB", ArrayLetters(one));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), DriveIdsOf(*one.GetDriveArray(0)));
  EXPECT_EQ((std::vector<int>{4}), DriveIdsOf(*one.GetDriveArray(1)));
  EXPECT_EQ(2, one.GetDriveArray(0)->GetLogicalDriveCount());
  EXPECT_EQ(3, one.GetLogicalDrive(1)->GetDiskCount());
  EXPECT_EQ(1, one.GetLogicalDrive(2)->GetDiskCount());

  // Every drive sits on bus 1; the drive with status 2 is in no array.
  NSScsiBus* bus = one.GetScsiBus(0);
  EXPECT_EQ(5, bus->GetDriveCount());
  EXPECT_EQ(bus, one.GetPhysicalDrive(4)->GetBus());
  EXPECT_EQ(1, one.CountUnassignedDrives());
  EXPECT_FALSE(one.GetPhysicalDrive(4)->IsInArray());
  // The two-word model with trailing blanks is looked up by its last word.
  EXPECT_EQ("KTX036U3LP", one.GetPhysicalDrive(0)->GetModelNumber());

  // Node keys and pre-order numbers.
  EXPECT_EQ("NSEncl-AC-1", one.GetController(1)->GetNodeKey());
  EXPECT_EQ("NSEncl-AR-1", one.GetDriveArray(1)->GetNodeKey());
  EXPECT_EQ("NSEncl-AR-0-LD-1", one.GetLogicalDrive(1)->GetNodeKey());
  EXPECT_EQ("NSEncl-SB-0-HD-4", one.GetPhysicalDrive(4)->GetNodeKey());
  EXPECT_EQ(1, one.GetNodeSeq());
  EXPECT_EQ(4, one.GetDriveArray(0)->GetNodeSeq());  // after the enclosure and two controllers

  NSEncl ten;
  ASSERT_TRUE(ten.Initialize(agent.session, 10));
  EXPECT_EQ("NSE-SER-0010", ten.GetSerial());
  EXPECT_EQ((std::vector<int>{1}), Slots(ten));
  EXPECT_EQ(2, ten.GetRedundancyMode());
  EXPECT_EQ(2, ten.GetScsiBusCount());
  EXPECT_EQ(1, ten.GetPhysicalDriveCount());
  EXPECT_EQ(1, ten.GetLogicalDriveCount());
}

TEST(NSEnclDiscovery, LastWordStart) {
  struct Case {
    const char* text;
    size_t start;
  } cases[] = {{"", 0}, {"   ", 0}, {"X", 0}, {"ONE", 0}, {"TVD KTX036", 4}, {"TVD  KTX036   ", 5}, {" A", 1}};
  for (const Case& c : cases) EXPECT_EQ(c.start, NSEncl::LastWordStart(c.text)) << '"' << c.text << '"';
}

// The enclosure of the base file, then the session switched to the variant file.
class NSEnclRevalidation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_agent.Serve("server-win", kEnclOs));
    ASSERT_TRUE(m_one.Initialize(m_agent.session, 1));
    ASSERT_TRUE(m_ten.Initialize(m_agent.session, 10));
  }
  void UseVariant() {
    m_agent.session.CloseSession();
    m_agent.session.SetCommunity("ns-encl-variant");
    ASSERT_TRUE(m_agent.session.OpenSession());
  }
  SnmpSession& Session() { return m_agent.session; }

  tavtest::TestInstallation m_install;
  tavtest::StorageTestAgent m_agent;
  NSEncl m_one;
  NSEncl m_ten;
};

TEST_F(NSEnclRevalidation, AnUnchangedAgentChangesNothing) {
  // Drives 4 and 5 ("TVD KTX072U3LP", a model of two part numbers) keep the whole text at
  // discovery; the first revalidation cuts it to its last word, once.
  EXPECT_EQ("TVD KTX072U3LP", m_one.GetPhysicalDrive(3)->GetModelNumber());
  EXPECT_EQ(uint32_t{kValueChanged | kIdentityChanged}, m_one.RevalidatePhysicalDrives(Session(), 1));
  EXPECT_EQ("KTX072U3LP", m_one.GetPhysicalDrive(3)->GetModelNumber());
  EXPECT_EQ("KTX072U3LP", m_one.GetPhysicalDrive(4)->GetModelNumber());
  EXPECT_EQ(uint32_t{kValueChanged | kIdentityChanged}, m_ten.RevalidatePhysicalDrives(Session(), 10));
  // Then nothing, the two-word model with trailing blanks (drive 1) included.
  EXPECT_EQ(0u, m_one.RevalidatePhysicalDrives(Session(), 1));
  const std::string cfgTime = m_one.GetConfigTime();
  EXPECT_FALSE(m_one.InValidateConfig(Session(), 1));
  EXPECT_EQ(NSEncl::kStateInitialized, m_one.GetState());
  EXPECT_EQ(cfgTime, m_one.GetConfigTime());
  EXPECT_FALSE(m_ten.InValidateConfig(Session(), 10));
}

TEST_F(NSEnclRevalidation, ControllerStatusCountsOnlyToOrFromTwo) {
  UseVariant();
  // The variant moves slot 3 from 2 to 3 and slot 4 from 3 to 4.
  EXPECT_EQ(uint32_t{kValueChanged}, m_one.RevalidateControllers(Session(), 1));
  EXPECT_EQ(4, m_one.GetController(1)->GetControllerStatus());  // stored even without a flag
  m_one.GetController(1)->SetControllerStatus(3);
  EXPECT_EQ(0u, m_one.RevalidateControllers(Session(), 1));  // 3 to 4 alone
}

TEST_F(NSEnclRevalidation, LogicalDriveStatusAndDriveLists) {
  UseVariant();
  // Drive 3's list goes from 04 to 05 (and its cache status changes): a reload, and the
  // cache status is never compared.
  EXPECT_TRUE(m_one.RevalidateLogicalDrives(Session(), 1) & kReloadNeeded);
  NSLgclDrive* third = m_one.GetLogicalDrive(2);
  EXPECT_EQ(3, third->GetCacheStatus());
  EXPECT_EQ((std::vector<int32_t>{4}), third->GetMemberDriveIndexes());

  // With the third drive's list and cache as the variant has them: drive 1 going from 2 to
  // 10 is no change, drive 2 going from 2 to 3 is one.
  third->GetMemberDriveIndexes() = {5};
  third->SetCacheStatus(2);
  m_one.GetLogicalDrive(1)->SetDriveStatus(3);
  EXPECT_EQ(0u, m_one.RevalidateLogicalDrives(Session(), 1));
  m_one.GetLogicalDrive(0)->SetDriveStatus(2);
  m_one.GetLogicalDrive(1)->SetDriveStatus(2);
  EXPECT_EQ(uint32_t{kValueChanged}, m_one.RevalidateLogicalDrives(Session(), 1));
}

TEST_F(NSEnclRevalidation, RowsAddedOrRemovedReload) {
  UseVariant();
  EXPECT_EQ(uint32_t{kReloadNeeded}, m_ten.RevalidateControllers(Session(), 10));  // slot 5 added
  EXPECT_EQ(uint32_t{kReloadNeeded}, m_ten.RevalidateScsiBuses(Session(), 10));   // bus 2 gone
  EXPECT_EQ(0u, m_one.RevalidateScsiBuses(Session(), 1));
}

TEST_F(NSEnclRevalidation, ATransferRateChangeIsReportedOnce) {
  m_one.RevalidatePhysicalDrives(Session(), 1);  // the models' one-time cut to their last word
  UseVariant();
  EXPECT_EQ(uint32_t{kValueChanged}, m_one.RevalidatePhysicalDrives(Session(), 1));
  EXPECT_EQ(80, m_one.GetPhysicalDrive(1)->GetTransferRate());
  EXPECT_EQ(0u, m_one.RevalidatePhysicalDrives(Session(), 1));
}

TEST_F(NSEnclRevalidation, ChangesInPlaceRefreshTheConfigurationAndAReloadWaits) {
  platform::clock::ScopedFixedTime clock(kStart);
  m_one.RefreshConfig();
  const std::string before = m_one.GetConfigTime();
  UseVariant();
  clock.Advance(1);
  // The logical drives' reload wins over the changes in place.
  EXPECT_TRUE(m_one.InValidateConfig(Session(), 1));
  EXPECT_EQ(NSEncl::kStateWaiting, m_one.GetState());
  EXPECT_EQ(0, m_one.GetControllerCount());

  // Enclosure 10 of the variant only changes rows: also a reload.
  EXPECT_TRUE(m_ten.InValidateConfig(Session(), 10));
  EXPECT_NE(before, m_one.GetConfigTime());
}

// The fixture played by the scripted agent, so that reads can be made to fail.
class NSEnclLife : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_agent.Play(m_fake, kAgent, "server-win.snmprec", kEnclOs)); }
  static constexpr const char* kAgent = "10.0.0.34";

  tavtest::TestInstallation m_install;
  tavtest::FakeSnmpManager m_fake;
  tavtest::ScopedSnmpManager m_use{m_fake};
  tavtest::StorageTestAgent m_agent;
  platform::clock::ScopedFixedTime m_clock{kStart};
};

TEST_F(NSEnclLife, ATwoWordModelWithoutATableRowTakesItsLastWordOnce) {
  m_fake.SetText(kAgent, "public", ".1.3.6.1.4.1.32473.16.2.5.1.1.3.1.5", "VENDOR QX146800  ");
  NSEncl e;
  ASSERT_TRUE(e.Initialize(m_agent.session, 1));
  NSPhyDrive* drive = e.GetPhysicalDrive(4);
  EXPECT_EQ(0u, drive->GetModelNumber().rfind("VENDOR QX146800", 0));  // looked up whole, as read

  EXPECT_EQ(uint32_t{kValueChanged | kIdentityChanged}, e.RevalidatePhysicalDrives(m_agent.session, 1));
  EXPECT_EQ("QX146800", drive->GetModelNumber());
  StatementList rows;
  ASSERT_TRUE(drive->WriteConfigRow(3, e.GetConfigTime(), rows));
  ASSERT_EQ(1u, rows.size());
  EXPECT_NE(std::string::npos, rows[0].find(",'QX146800',")) << rows[0];
  EXPECT_EQ(0u, e.RevalidatePhysicalDrives(m_agent.session, 1));
  EXPECT_EQ("QX146800", drive->GetModelNumber());
}

TEST_F(NSEnclLife, AFirstInitializeThatFailsRegistersNothing) {
  NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
  RegistryLock lock;
  const int before = registry.GetCount();
  m_fake.Remove(kAgent, "public", kSerialOid);
  EXPECT_EQ(nullptr, registry.CreateAndAdd(m_agent.session, 1));
  EXPECT_EQ(before, registry.GetCount());
}

TEST_F(NSEnclLife, AFailedDiscoveryWaitsExactlyARetryInterval) {
  m_fake.Remove(kAgent, "public", ".1.3.6.1.4.1.32473.16.2.2.1.1.5.1.4");  // slot 4's status
  NSEncl e;
  EXPECT_FALSE(e.Initialize(m_agent.session, 1));
  EXPECT_EQ(NSEncl::kStateWaiting, e.GetState());
  EXPECT_EQ(kStart + 60, e.GetRetryTime());
  EXPECT_EQ(0, e.GetControllerCount());  // the slot read before the failure is gone too
  m_clock.Advance(59);
  EXPECT_FALSE(e.NeedsInitialize());
  m_clock.Advance(1);
  EXPECT_TRUE(e.NeedsInitialize());
  EXPECT_EQ(NSEncl::kStateNew, e.GetState());
}

TEST_F(NSEnclLife, AnUnreadableIdentityLeavesItDueAtOnce) {
  NSEncl e;
  m_fake.Remove(kAgent, "public", kNameOid);
  EXPECT_FALSE(e.Initialize(m_agent.session, 1));
  EXPECT_EQ(NSEncl::kStateNew, e.GetState());
  EXPECT_TRUE(e.NeedsInitialize());
}

TEST_F(NSEnclLife, ANameChangeIsLoggedAndReloadsAMinuteLater) {
  NSEncl e;
  ASSERT_TRUE(e.Initialize(m_agent.session, 1));
  m_fake.SetText(kAgent, "public", kNameOid, "Lab Enclosure Z");
  EXPECT_TRUE(e.InValidateConfig(m_agent.session, 1));
  EXPECT_NE(std::string::npos, m_install.LogText().find("NSEncl::DetectCfgChanges - Name Changed"));
  EXPECT_EQ("Lab Enclosure A", e.GetName());  // taken by the reload
  m_clock.Advance(59);
  EXPECT_FALSE(e.NeedsInitialize());
  m_clock.Advance(1);
  ASSERT_TRUE(e.NeedsInitialize());
  ASSERT_TRUE(e.Initialize(m_agent.session, 1));
  EXPECT_EQ("Lab Enclosure Z", e.GetName());
  EXPECT_EQ(2, e.GetDriveArrayCount());
}

TEST_F(NSEnclLife, AnUnreadableNameReloadsToo) {
  NSEncl e;
  ASSERT_TRUE(e.Initialize(m_agent.session, 1));
  m_fake.Remove(kAgent, "public", kNameOid);
  EXPECT_TRUE(e.InValidateConfig(m_agent.session, 1));
  EXPECT_NE(std::string::npos, m_install.LogText().find("NSEncl::InValidateConfig SNMPGet failed"));
}

std::vector<std::string> StorageRows() {
  return tavtest::ProductRows(
      "SELECT TAV_Device_Key, Serial_Number, Name, Model_Name, Analysis_Samples, Log_Statistics, Perf_Status "
      "FROM TAV_Licensed_Storage ORDER BY TAV_Device_Key",
      {"TAV_Device_Key", "Serial_Number", "Name", "Model_Name", "Analysis_Samples", "Log_Statistics", "Perf_Status"});
}

TEST_F(NSEnclLife, StorageListRowIsMadeOnceAndItsSettingsAreRead) {
  ASSERT_TRUE(tavtest::RunProductStatements({"INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial) "
                                             "VALUES (41, 'SRV-41')"}));
  NSEncl e;
  ASSERT_TRUE(e.Initialize(m_agent.session, 1));
  EXPECT_EQ((std::vector<std::string>{"42|NSE-SER-0001|Lab Enclosure A|TVE Fabric Storage Enclosure 300|5|0|0"}),
            StorageRows());
  EXPECT_EQ(42, e.GetDeviceKey());
  EXPECT_FALSE(e.IsLogStatistics());
  std::string sampleTime = "x";
  EXPECT_FALSE(e.GetLinkedSampleTime(sampleTime));
  EXPECT_EQ("", sampleTime);

  // The storage-settings page changes the row; the next initialisation reads it, and no
  // second row is made.
  ASSERT_TRUE(tavtest::RunProductStatements(
      {"UPDATE TAV_Licensed_Storage SET Analysis_Samples = 9, Log_Statistics = 1"}));
  NSEncl again;
  ASSERT_TRUE(again.Initialize(m_agent.session, 1));
  EXPECT_EQ(1u, StorageRows().size());
  EXPECT_EQ(42, again.GetDeviceKey());
  EXPECT_EQ(9, again.GetAnalysisSamples());
  again.RefreshConfig();  // passes the window down to the components found since
  EXPECT_EQ(9, again.GetController(0)->GetAnalysisSamples());
  EXPECT_TRUE(again.IsLogStatistics());
}

TEST_F(NSEnclLife, SeveralRowsForTheSerialLeaveItWithoutAKey) {
  ASSERT_TRUE(tavtest::RunProductStatements(
      {"INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Serial_Number, Analysis_Samples, Log_Statistics) "
       "VALUES (7, 'NSE-SER-0001', 9, 1)",
       "INSERT INTO TAV_Licensed_Storage (TAV_Device_Key, Serial_Number, Analysis_Samples, Log_Statistics) "
       "VALUES (8, 'NSE-SER-0001', 9, 1)"}));
  NSEncl e;
  ASSERT_TRUE(e.Initialize(m_agent.session, 1));
  EXPECT_EQ(0, e.GetDeviceKey());
  EXPECT_FALSE(e.IsLogStatistics());
  EXPECT_EQ(2u, StorageRows().size());
}

TEST_F(NSEnclLife, PublishedStatusAndIdentityLandInTheStorageList) {
  NSEncl e;
  ASSERT_TRUE(e.Initialize(m_agent.session, 1));
  e.SetName("Lab 'A'");
  struct Case {
    int own, published;
  } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}};
  for (const Case& c : cases) {
    e.SetStatus(c.own, 0);
    EXPECT_TRUE(e.StoreIdentity());
    EXPECT_TRUE(e.StorePerfStatus());
    EXPECT_EQ((std::vector<std::string>{"1|NSE-SER-0001|Lab 'A'|TVE Fabric Storage Enclosure 300|5|0|" +
                                        std::to_string(c.published)}),
              StorageRows())
        << "own status " << c.own;
  }
}

TEST_F(NSEnclLife, AgentsReportingOneSerialShareOneEnclosure) {
  // A second server whose agent reports the same enclosure.
  constexpr const char* kOther = "10.0.0.35";
  tavtest::StorageTestAgent other;
  ASSERT_TRUE(other.Play(m_fake, kOther, "server-win.snmprec", kEnclOs));

  NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
  RegistryLock lock;
  NSEncl* created = registry.CreateAndAdd(m_agent.session, 1);
  ASSERT_NE(nullptr, created);
  const std::string seenByOther = other.session.GetText(kSerialOid);
  EXPECT_EQ(created, registry.FindBySerial(seenByOther));
  EXPECT_EQ(nullptr, registry.FindBySerial("nse-ser-0001"));
  EXPECT_EQ(nullptr, registry.FindBySerial("NSE-SER-0001 "));
}

TEST(NSEnclShares, ReadyWithoutShares) {
  NSEncl e;
  EXPECT_TRUE(e.AreSharesReady());
  EXPECT_FALSE(e.IsActive());
  e.SetInitialized(true);
  EXPECT_FALSE(e.IsActive());  // no server sees it yet
  e.AddSeeingServer("web-01");
  EXPECT_TRUE(e.IsActive());
}

}  // namespace
