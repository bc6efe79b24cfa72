/*
 * Runs ServerStatusTracker against a private installation with its own databases and a loopback
 * event receiver, and checks what an update leaves in the ruxstatus row, the devices timestamp,
 * the monitored-server list and the posted events. The fixture fixes the clock, so a timestamp
 * that stays behind it shows that nothing was published. Tests about changes start from
 * Published(), because a tracker's first successful publication only writes the current status and
 * later updates compare. Events are posted in the background, so PostedEvents() waits for the
 * poster before it reads the receiver.
 */
#include "engine/status/server_status_tracker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "engine/status/event_poster.h"
#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"
#include "platform/clock/clock.h"
#include "platform/web/kluv.h"
#include "tests/engine/status/event_receiver.h"
#include "tests/engine/status/xml_check.h"
#include "tests/fakes/test_installation.h"

namespace {

constexpr std::time_t kT0 = 1700000000;  // 2023-11-14 22:13:20 UTC
// One server has two keys here: this one is used in the devices and ruxstatus tables, kDeviceKey
// in TAV_Monitored_Servers.
constexpr int32_t kCorvaneKey = 42;
constexpr int32_t kDeviceKey = 5;

void Management(const std::string& sql) {
  ZR7DatabaseInterface db;
  // A failed ASSERT leaves only this helper; the calling test records the failure and carries on.
  ASSERT_TRUE(db.ExecuteQuery(sql)) << sql;
}

void Product(const std::string& sql) {
  RUXDatabaseInterface db;
  ASSERT_TRUE(db.OpenConnection());
  // EXPECT rather than ASSERT, so that the connection is closed after a failed statement too.
  EXPECT_TRUE(db.ExecuteQuery(sql)) << sql;
  db.CloseConnection();
}

// devicekey -> perfstatus of every status row.
std::map<int, int> StatusRows() {
  ZR7DatabaseInterface db;
  std::map<int, int> rows;
  if (!db.OpenConnection()) return rows;
  AdoRecordSet rs = db.ExeGetRecordSet("SELECT devicekey, perfstatus FROM ruxstatus");
  for (; !rs.IsEOF(); rs.MoveNext()) rows[rs.GetFieldInt("devicekey")] = rs.GetFieldInt("perfstatus");
  db.CloseConnection();
  return rows;
}

// The devices timestamp of a key; -1 when it has none.
long long DeviceTimestamp(int key) {
  ZR7DatabaseInterface db;
  std::vector<std::string> values;
  db.ExecuteForFieldValue("SELECT timestamp FROM devices WHERE devicekey = " + std::to_string(key), "timestamp",
                          values);
  return values.empty() ? -1 : std::stoll(values.front());
}

// Is_Monitored and Currently_Discovered of the product list row, as "1/1".
std::string MonitoredFlags(int deviceKey) {
  RUXDatabaseInterface db;
  // A flag that its query does not fill in shows as "?", so it cannot pass for a 0 or a 1.
  std::string monitored = "?", discovered = "?";
  std::string where = " FROM TAV_Monitored_Servers WHERE TAV_Device_Key = " + std::to_string(deviceKey);
  db.ExecuteForFieldValue("SELECT Is_Monitored" + where, "Is_Monitored", monitored);
  db.ExecuteForFieldValue("SELECT Currently_Discovered" + where, "Currently_Discovered", discovered);
  return monitored + "/" + discovered;
}

void AddDevice(int key) {
  Management("INSERT INTO devices(devicekey, name) VALUES(" + std::to_string(key) + ", 'srv" + std::to_string(key) +
             "')");
}

SubsystemStatusEntry Entry(const std::string& name, int previous, int current, int messageId = 0) {
  return {name, previous, current, messageId};
}

// A private installation with both databases, the htm folder, an event receiver, the
// server's device row and its monitored-list row, and the clock fixed at kT0.
class ServerStatusTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override { Install(""); }

  // Events go to `eventPort`, else to the test's receiver.
  void Install(const std::string& extraRegistry, int eventPort = 0) {
    // The old installation has to go before the new one is built; the assignment alone would
    // construct the new one while the old one still exists. Tests call Install again to change the
    // registry, which also starts them on a new installation, so rows they need must be inserted
    // after it.
    m_install.reset();
    m_install = std::make_unique<tavtest::TestInstallation>(
        "MSSQL", true, tavtest::EventPortRegistry(eventPort > 0 ? eventPort : m_receiver.Port()) + extraRegistry);
    std::filesystem::create_directories(m_install->BaseFolder() + "/htm");
    AddDevice(kCorvaneKey);
    // The 5 is kDeviceKey. Both flags start at 1, which MonitoredFlags reads as "1/1" until the
    // server leaves monitoring.
    Product("INSERT INTO TAV_Monitored_Servers(TAV_Device_Key, Server_Serial, Mode_Of_Operation, Is_Monitored, "
            "Currently_Discovered) VALUES(5, 'SER42', 3, 1, 1)");
  }

  // A tracker for the server in the given mode whose first publication is done.
  std::unique_ptr<ServerStatusTracker> Published(int mode, int32_t corvaneKey = kCorvaneKey) {
    // The first update publishes status 1 for the server and raises no event, so what a test sees
    // afterwards comes from its own updates. The checks are EXPECTs because ASSERT cannot be used
    // in a function that returns a value.
    auto tracker = std::make_unique<ServerStatusTracker>();
    tracker->SetIdentity(corvaneKey, kDeviceKey, "srv42", "10.0.0.42", mode);
    EXPECT_TRUE(tracker->Update({Entry("Server", 1, 1), Entry("CPU", 1, 1)}));
    EXPECT_FALSE(tracker->IsFirstPublication());
    return tracker;
  }

  // What the receiver got once the poster has posted everything queued.
  std::vector<tavtest::ReceivedEvent> PostedEvents() {
    // Without this wait a check for no events could pass merely because the poster had not got to
    // them yet.
    EXPECT_TRUE(GetEventPoster().WaitUntilIdle(std::chrono::seconds(60)));
    return m_receiver.Events();
  }
  std::vector<std::string> EventNames() {
    std::vector<std::string> names;
    for (const auto& e : PostedEvents()) names.push_back(tavtest::SubsystemNameOf(e.sBody));
    return names;
  }

  // Declared in this order so that the installation, whose registry names the receiver's port, is
  // destroyed before the receiver and the clock.
  platform::clock::ScopedFixedTime m_clock{kT0};
  tavtest::EventReceiver m_receiver;
  std::unique_ptr<tavtest::TestInstallation> m_install;
};

TEST_F(ServerStatusTrackerTest, FirstPublicationWritesTheCurrentStatusAndRaisesNoEvent) {
  struct Case {
    const char* name;
    int32_t key;
    int existingRow;  // perfstatus already there, -1 for no row
    int serverStatus;
    int want;
  };
  // The row does not hold the server status itself: 2 is stored as 3, and 3 as 4. In the second
  // case the old value 1 must be overwritten.
  const Case kCases[] = {
      {"no row yet", 60, -1, 2, 3},
      {"row of an earlier run", 61, 1, 3, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    m_receiver.Clear();
    // The case before left the clock at kT0 + 60, and the timestamp check below expects kT0.
    m_clock.Set(kT0);
    AddDevice(c.key);
    if (c.existingRow >= 0) {
      Management("INSERT INTO ruxstatus(devicekey, perfstatus) VALUES(" + std::to_string(c.key) + ", " +
                 std::to_string(c.existingRow) + ")");
    }
    ServerStatusTracker tracker;
    tracker.SetIdentity(c.key, kDeviceKey, "srv", "10.0.0.1", 3);
    // The CPU's move from 1 to 3 would be an event in mode 3, but not while this is the tracker's
    // first publication.
    EXPECT_TRUE(tracker.Update({Entry("Server", 1, c.serverStatus), Entry("CPU", 1, 3)}));
    EXPECT_EQ(c.want, StatusRows()[c.key]);
    EXPECT_EQ(kT0, DeviceTimestamp(c.key));
    EXPECT_TRUE(PostedEvents().empty());

    // The next update compares: the CPU's change is an event, the steady server publishes nothing.
    m_clock.Set(kT0 + 60);
    EXPECT_TRUE(tracker.Update({Entry("Server", c.serverStatus, c.serverStatus), Entry("CPU", 1, 3)}));
    EXPECT_EQ(std::vector<std::string>{"CPU"}, EventNames());
    EXPECT_EQ(c.want, StatusRows()[c.key]);
    EXPECT_EQ(kT0, DeviceTimestamp(c.key));
  }
}

TEST_F(ServerStatusTrackerTest, TransitionsRaiseEventsOnlyInAlertingModes) {
  // Every subsystem move between the five statuses, named by it: "E12" moves from 1 to 2.
  SubsystemStatusList entries{Entry("Server", 1, 2)};
  for (int previous = 0; previous <= 4; ++previous)
    for (int current = 0; current <= 4; ++current)
      entries.push_back(Entry("E" + std::to_string(previous) + std::to_string(current), previous, current));
  // The moves that alert are those from 0 to 2 or 3, and every change among 1, 2 and 3, the
  // improvements included. Moves to 0, to or from 4, from 0 to 1, and entries that stay the same
  // raise nothing, so 8 of the 25 entries remain.
  const std::set<std::string> kAlerting{"E02", "E03", "E12", "E13", "E21", "E23", "E31", "E32"};

  for (int mode = 0; mode <= 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    // Each mode gets its own device, so that the row checked at the end cannot come from the mode
    // before.
    const int32_t key = 70 + mode;
    AddDevice(key);
    auto tracker = Published(mode, key);
    m_receiver.Clear();
    EXPECT_TRUE(tracker->Update(entries));
    auto names = EventNames();
    std::set<std::string> raised(names.begin(), names.end());
    // The set drops duplicates, so equal sizes mean that no subsystem raised its event twice.
    EXPECT_EQ(names.size(), raised.size());
    EXPECT_EQ(mode >= 2 ? kAlerting : std::set<std::string>{}, raised);
    // The server's own change is published, never an event.
    EXPECT_EQ(3, StatusRows()[key]);
  }
}

TEST_F(ServerStatusTrackerTest, ServerStatusChangesArePublishedWithTheTimestamp) {
  auto tracker = Published(0);
  struct Step {
    const char* name;
    int previous, current;  // of the server; reset to `current` when previous is -1
    int wantRow;
    std::time_t wantTimestamp;
  };
  // Together the steps show how a server status is stored: 1 as 1, 2 as 3, 3 as 4, 4 as 5 and 0 as
  // 0. The first step runs at kT0 + 1 but keeps kT0, because an unchanged status is not published.
  const Step kSteps[] = {
      {"unchanged", 1, 1, 1, kT0},
      {"normal to minor", 1, 2, 3, kT0 + 2},
      {"minor to major", 2, 3, 4, kT0 + 3},
      {"critical-error reset", -1, 4, 5, kT0 + 4},
      {"back to not analysed", 4, 0, 0, kT0 + 5},
  };
  std::time_t now = kT0;
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.name);
    // Advancing before the step makes step n run at kT0 + n, so each expected timestamp tells
    // which step wrote it last.
    m_clock.Set(++now);
    if (s.previous < 0) {
      EXPECT_TRUE(tracker->ResetPublishedStatus(kCorvaneKey, s.current));
    } else {
      EXPECT_TRUE(tracker->Update({Entry("Server", s.previous, s.current)}));
    }
    EXPECT_EQ(s.wantRow, StatusRows()[kCorvaneKey]);
    EXPECT_EQ(s.wantTimestamp, DeviceTimestamp(kCorvaneKey));
  }
}

TEST_F(ServerStatusTrackerTest, RemovalAndClearingLeaveNoRows) {
  auto tracker = Published(0);
  // Two more devices with rows show that removing the tracker's own status leaves those of others
  // alone.
  for (int key : {7, 9}) {
    AddDevice(key);
    Management("INSERT INTO ruxstatus(devicekey, perfstatus) VALUES(" + std::to_string(key) + ", 1)");
  }
  m_clock.Set(kT0 + 10);
  EXPECT_TRUE(tracker->RemovePublishedStatus());
  EXPECT_EQ((std::map<int, int>{{7, 1}, {9, 1}}), StatusRows());
  EXPECT_EQ(kT0 + 10, DeviceTimestamp(kCorvaneKey));

  // A key text that is not a number never reaches the statement.
  EXPECT_FALSE(tracker->RemovePublishedStatusOf("7 OR 1=1"));
  EXPECT_EQ(2u, StatusRows().size());

  m_clock.Set(kT0 + 20);
  // This tracker was given no identity: clearing covers all rows, not those of one server.
  ServerStatusTracker fresh;
  EXPECT_TRUE(fresh.ClearAllStatus());
  EXPECT_TRUE(StatusRows().empty());
  EXPECT_EQ(kT0 + 20, DeviceTimestamp(7));
  EXPECT_EQ(kT0 + 20, DeviceTimestamp(9));
  // Its row was already removed at kT0 + 10, so the clearing had nothing to clear for this device
  // and leaves its timestamp.
  EXPECT_EQ(kT0 + 10, DeviceTimestamp(kCorvaneKey));

  // Withdrawn at the stop: the reset its deletion makes touches its own device no more; one
  // for another key still does.
  tracker->SetWithdrawnAtStop();
  m_clock.Set(kT0 + 30);
  EXPECT_TRUE(tracker->ResetPublishedStatus(kCorvaneKey, 3));
  EXPECT_EQ(kT0 + 10, DeviceTimestamp(kCorvaneKey));
  EXPECT_TRUE(tracker->ResetPublishedStatus(7, 3));
  EXPECT_EQ(kT0 + 30, DeviceTimestamp(7));
}

// Removals of many keys go in batches; a batch the database refuses is done again key by
// key, so that the one key whose row cannot go costs no other key its removal, and keeps
// its row and its timestamp (its removal stops at the failing delete, as one key's would).
TEST_F(ServerStatusTrackerTest, BatchedRemovalKeepsEachKeysOutcome) {
  // Two full batches and a partial third. If a batch were 500 keys, this would be 1100 keys from
  // 10000 to 11099, and the refused key 10507 would be the eighth of the second batch.
  const int count = 2 * static_cast<int>(ServerStatusTracker::kRemovalBatch) + 100;
  const int refused = 10000 + static_cast<int>(ServerStatusTracker::kRemovalBatch) + 7;  // in the second batch
  std::vector<int32_t> keys;
  {
    std::vector<std::string> rows;
    for (int i = 0; i < count; ++i) {
      keys.push_back(10000 + i);
      // The timestamp 5 is a mark: a device that still has it at the end was not stamped by the
      // removal.
      rows.push_back("INSERT INTO devices(devicekey, name, timestamp) VALUES(" + std::to_string(10000 + i) + ", 's', 5)");
      rows.push_back("INSERT INTO ruxstatus(devicekey, perfstatus) VALUES(" + std::to_string(10000 + i) + ", 1)");
    }
    ZR7DatabaseInterface db;
    bool statementFailed = false;
    ASSERT_TRUE(db.OpenConnection());
    ASSERT_TRUE(db.ExecuteTransaction(rows, &statementFailed));
    db.CloseConnection();
  }
  sqlite3* h = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((m_install->CatalogFolder() + "/DVKOR.sqlite").c_str(), &h));
  // The trigger aborts any delete that reaches the refused key's row, so a batch that includes the
  // key fails while batches without it go through. It is made through SQLite directly, on the file
  // that holds ruxstatus.
  const std::string trigger = "CREATE TRIGGER keep_one BEFORE DELETE ON ruxstatus WHEN OLD.devicekey = " +
                              std::to_string(refused) + " BEGIN SELECT RAISE(ABORT, 'kept'); END";
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(h, trigger.c_str(), nullptr, nullptr, nullptr));
  sqlite3_close(h);

  m_clock.Set(kT0 + 30);
  // One key that could not be removed makes the whole answer false, even though the other rows are
  // gone.
  EXPECT_FALSE(ServerStatusTracker::RemovePublishedStatusOfAll(keys));
  EXPECT_EQ((std::map<int, int>{{refused, 1}}), StatusRows());
  // Samples the first key, both neighbours of the refused one, which depend on the retry key by
  // key, and the last key in the partial batch.
  for (int key : {10000, refused - 1, refused + 1, 10000 + count - 1}) EXPECT_EQ(kT0 + 30, DeviceTimestamp(key)) << key;
  EXPECT_EQ(5, DeviceTimestamp(refused));
  EXPECT_EQ(-1, DeviceTimestamp(kCorvaneKey));  // not in the list: never touched
}

// The server asks about its device once per sample and hands the answer on: the update goes
// by that answer, even when the devices table changed in between.
TEST_F(ServerStatusTrackerTest, UpdateGoesByTheAnswerItIsGiven) {
  auto tracker = Published(0);
  Management("DELETE FROM devices WHERE devicekey = 42");
  // The caller's answer Known outweighs the deleted device row: status 3 is published as 4 and the
  // server stays monitored. Without the second argument the same deletion ends monitoring, as the
  // next test shows.
  EXPECT_TRUE(tracker->Update({Entry("Server", 1, 3)}, DeviceKnowledge::Known));
  EXPECT_EQ(4, StatusRows()[kCorvaneKey]);
  EXPECT_EQ("1/1", MonitoredFlags(kDeviceKey));
}

TEST_F(ServerStatusTrackerTest, DeviceTheManagementServerNoLongerKnowsLeavesMonitoring) {
  auto tracker = Published(3);
  Management("DELETE FROM devices WHERE devicekey = 42");
  EXPECT_EQ(DeviceKnowledge::Unknown, tracker->QueryDeviceKnown());
  // False tells the caller that the server has left monitoring. The update stops there: the
  // published row goes, and the CPU's move from 1 to 3 raises no event although mode 3 alerts.
  EXPECT_FALSE(tracker->Update({Entry("Server", 1, 3), Entry("CPU", 1, 3)}));
  EXPECT_EQ("0/0", MonitoredFlags(kDeviceKey));
  EXPECT_TRUE(StatusRows().empty());
  EXPECT_TRUE(PostedEvents().empty());
}

TEST_F(ServerStatusTrackerTest, FailedDeviceQuerySkipsTheUpdateOnly) {
  auto tracker = Published(3);
  // Renaming the table makes the query itself fail, which must not be taken for an answer that the
  // device is gone.
  Management("ALTER TABLE devices RENAME TO devices_away");
  EXPECT_EQ(DeviceKnowledge::QueryFailed, tracker->QueryDeviceKnown());
  // IsDeviceKnown is false for a failed query as well as for an unknown device; only
  // QueryDeviceKnown tells them apart.
  EXPECT_FALSE(tracker->IsDeviceKnown());
  // True, unlike for an unknown device: the server stays monitored, and both the row with 1 and
  // the lack of events show that this one update was skipped.
  EXPECT_TRUE(tracker->Update({Entry("Server", 1, 3), Entry("CPU", 1, 3)}));
  EXPECT_EQ("1/1", MonitoredFlags(kDeviceKey));
  EXPECT_EQ((std::map<int, int>{{kCorvaneKey, 1}}), StatusRows());
  EXPECT_TRUE(PostedEvents().empty());

  Management("ALTER TABLE devices_away RENAME TO devices");
  EXPECT_EQ(DeviceKnowledge::Known, tracker->QueryDeviceKnown());
}

TEST_F(ServerStatusTrackerTest, FailedFirstPublicationIsTriedAgain) {
  ServerStatusTracker tracker;
  tracker.SetIdentity(kCorvaneKey, kDeviceKey, "srv42", "10.0.0.42", 3);
  Management("ALTER TABLE ruxstatus RENAME TO ruxstatus_away");
  // The update answers true although the status could not be written; only IsFirstPublication
  // shows that the publication is still owed.
  EXPECT_TRUE(tracker.Update({Entry("Server", 0, 2)}));
  EXPECT_TRUE(tracker.IsFirstPublication());
  Management("ALTER TABLE ruxstatus_away RENAME TO ruxstatus");

  // The server is steady at 2, which a comparing update would not publish. The row with 3
  // therefore shows that this counts as the first publication, and so the CPU's move from 1 to 2
  // raises no event.
  EXPECT_TRUE(tracker.Update({Entry("Server", 2, 2), Entry("CPU", 1, 2)}));
  EXPECT_FALSE(tracker.IsFirstPublication());
  EXPECT_EQ((std::map<int, int>{{kCorvaneKey, 3}}), StatusRows());
  EXPECT_TRUE(PostedEvents().empty());
}

TEST_F(ServerStatusTrackerTest, EventTellsTheSubsystemsChangeAndItsMessage) {
  // Three pieces, two of them marked, join to "Disk queue too long on drive 2." once the markers
  // are gone.
  Product("INSERT INTO Analysis_Message(Message_Id, Message) VALUES(3001, "
          "'<!=STO_Queue=RUXMSG>Disk queue too long on <!/STO_Queue>drive 2<!=STO_Period>.<!/STO_Period>')");
  auto tracker = Published(2);
  m_clock.Set(kT0 + 1);
  // Both subsystems make alerting moves, 1 to 3 and 3 to 2, and their events arrive in the order
  // of the entries. Id 3999 has no row in Analysis_Message, and the server's own move adds no
  // third event.
  EXPECT_TRUE(tracker->Update({Entry("Server", 1, 3), Entry("Storage", 1, 3, 3001), Entry("CPU", 3, 2, 3999)}));
  auto events = PostedEvents();
  ASSERT_EQ(2u, events.size());

  const std::string& storage = events[0].sBody;
  ASSERT_TRUE(tavtest::IsWellFormedXml(storage));
  EXPECT_EQ("Storage", tavtest::XPathText(storage, "/event/event_specific/subsystem/@name"));
  EXPECT_EQ("3", tavtest::XPathText(storage, "/event/severity"));
  EXPECT_EQ("1", tavtest::XPathText(storage, "/event/event_specific/subsystem/prev_status"));
  EXPECT_EQ("3", tavtest::XPathText(storage, "/event/event_specific/subsystem/overall_status"));
  EXPECT_EQ("10.0.0.42", tavtest::XPathText(storage, "/event/source_ip"));
  EXPECT_EQ("Normal to Minor", tavtest::XPathText(storage, "/event/id"));
  EXPECT_EQ("20231114221321Z", tavtest::XPathText(storage, "/event/timestamp"));
  EXPECT_EQ("Disk queue too long on drive 2.",
            tavtest::XPathText(storage, "/event/event_specific/subsystem/explanation"));

  // A message id without a text is told by its number.
  const std::string& cpu = events[1].sBody;
  EXPECT_EQ("CPU", tavtest::XPathText(cpu, "/event/event_specific/subsystem/@name"));
  EXPECT_EQ("2", tavtest::XPathText(cpu, "/event/severity"));
  EXPECT_EQ("3", tavtest::XPathText(cpu, "/event/event_specific/subsystem/prev_status"));
  EXPECT_EQ("3999", tavtest::XPathText(cpu, "/event/event_specific/subsystem/explanation"));
}

TEST_F(ServerStatusTrackerTest, EventInJapanese) {
  // The language is registry text, so the installation is set up anew; the message has to be
  // inserted after that, into the new product database.
  Install("[HKEY_LOCAL_MACHINE\\Software\\DV\\Kelvador Capacity Analyzer]\nLanguage=ja\n");
  Product("INSERT INTO Analysis_Message(Message_Id, Message) VALUES(3002, "
          "'<!=STO_Busy=RUXMSG>ディスクが混んでいます<!/STO_Busy>')");
  auto tracker = Published(3);
  EXPECT_TRUE(tracker->Update({Entry("Server", 1, 1), Entry("Storage", 1, 2, 3002)}));
  auto events = PostedEvents();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ("ストレージ", tavtest::XPathText(events[0].sBody, "/event/event_specific/subsystem/@name"));
  EXPECT_EQ("ディスクが混んでいます",
            tavtest::XPathText(events[0].sBody, "/event/event_specific/subsystem/explanation"));
}

// StripMessageMarkup is static and works on the text alone, so this test needs neither the fixture
// nor a database.
TEST(ServerStatusTracker, MessageMarkupIsStrippedEverywhere) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  // Markers start with "<!=" or "<!/" and run to the next ">". The text between them stays, as
  // does a lone "<" or ">", and a marker that is not closed is left as it is.
  const Case kCases[] = {
      {"one marked text", "<!=CPU_Busy=RUXMSG>Processor busy<!/CPU_Busy>", "Processor busy"},
      {"marked texts with plain text between", "<!=A=RUXMSG>Queue <!/A>12<!=B=RUXMSG> deep<!/B>", "Queue 12 deep"},
      {"key without tag", "<!=EGOT_Status>Status<!/EGOT_Status> (7)", "Status (7)"},
      {"no markup", "Memory low", "Memory low"},
      {"comparison signs stay", "queue < 2 and > 1", "queue < 2 and > 1"},
      {"unclosed marker stays", "text <!=broken", "text <!=broken"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, ServerStatusTracker::StripMessageMarkup(c.text));
  }
}

// A receiver that takes connections and never answers holds each post for the client's
// whole time-out. The servers' updates must not wait for it, and every event it did not
// take is logged, whether its post timed out or the stop came first.
TEST_F(ServerStatusTrackerTest, ASilentReceiverDelaysNoUpdateAndNoEventGoesUnlogged) {
  int silent = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  // Nothing accepts these connections, so they stay in the backlog, which is large enough for the
  // 12 events this test raises.
  ASSERT_EQ(0, listen(silent, 64));
  socklen_t len = sizeof addr;
  getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
  // The kernel chose the port at bind, so the registry can name it only now, and the installation
  // made by SetUp is replaced.
  Install("", ntohs(addr.sin_port));
  platform::web::SetClientTimeoutsForTest(1000, 1000);

  std::vector<std::unique_ptr<ServerStatusTracker>> servers;
  for (int32_t key : {80, 81, 82}) {
    AddDevice(key);
    servers.push_back(Published(2, key));
  }
  int raised = 0;
  for (int round = 0; round < 4; ++round) {
    for (auto& tracker : servers) {
      const auto start = std::chrono::steady_clock::now();
      // Even rounds move the CPU from 1 to 3 and odd rounds back from 3 to 1. Both moves alert in
      // mode 2, so each update raises one event: 4 rounds with 3 servers make 12.
      EXPECT_TRUE(tracker->Update({Entry("Server", 1, 1), Entry("CPU", round % 2 ? 3 : 1, round % 2 ? 1 : 3)}));
      ++raised;
      // An update that waited for its post would need the whole time-out and miss this limit.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "round " << round;
    }
  }
  // A wait of 0 gives the queue no time to drain, so events still waiting are logged as not
  // posted. The stop comes before the log is read, so that the count below is complete.
  GetEventPoster().Stop(std::chrono::milliseconds(0));
  platform::web::SetClientTimeoutsForTest(5000, 5000);
  close(silent);

  const std::string log = m_install->LogText();
  int unposted = 0;
  // One text for each way an event can be lost: the post was tried and failed, or it was not made
  // at all. Searching on from at + 1 counts every occurrence.
  for (const char* line : {"did not take the event of", "was not posted"})
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++unposted;
  EXPECT_EQ(raised, unposted) << log;
  // At least one event must have been waiting when the poster stopped, so that this way of losing
  // an event is really exercised.
  EXPECT_NE(std::string::npos, log.find("was not posted: the service stopped first"));
}

}  // namespace
