/*
 * Checks PerformanceEvent by posting over real HTTP on the loopback interface and comparing what
 * the receiver recorded with what was set on the event. Post() depends on the registry, which
 * EventSite fills with the base folder and port; it writes an event file in the htm folder and
 * sends it to EventReceiver, which records that folder's files as the post arrives. So a receiver
 * or listener has to exist before the EventSite that names its port, and the EventSite before the
 * Post(). Further tests cover the file name, failures, time-outs, parallel posts and Japanese
 * subsystem names.
 */
#include "engine/status/performance_event.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "tests/engine/status/event_receiver.h"
#include "tests/engine/status/xml_check.h"
#include "tests/fakes/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// 2024-03-05 06:07:08 UTC
std::time_t EventTime() {
  // tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024; timegm reads the
  // fields as UTC, which keeps the result independent of the machine's time zone.
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 6;
  t.tm_min = 7;
  t.tm_sec = 8;
  return timegm(&t);
}

// A product base folder with its htm folder, and a registry naming it and the receiver's port.
struct EventSite {
  explicit EventSite(int port, const std::string& extraRegistry = "")
      : registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nExtensionBase=" + dir.path() + "\n" +
                 tavtest::EventPortRegistry(port) + extraRegistry),
        htm(dir.path() + "/htm") {
    fs::create_directories(htm);
  }
  // Counts only .xml files, so the EventLog.txt that a post leaves in the same folder does not
  // matter. The iterator throws when the folder is missing, so callers must not ask then.
  int XmlFileCount() const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(htm))
      if (entry.path().extension() == ".xml") ++count;
    return count;
  }

  // The order of these members matters: the constructor builds the registry text and htm from
  // dir.path(), so dir has to be constructed first, and being first it is destroyed last.
  tavtest::TempDir dir;
  tavtest::TempRegistry registry;
  std::string htm;
};

// The full body expected in PostsTheEventFileToTheReceiver rests on these values: previous status
// 1 and overall status 3 come out there as the id "Normal to Minor".
void Fill(PerformanceEvent& event) {
  event.SetSourceAddress("10.1.2.3");
  event.SetSubsystemName("Storage");
  event.SetSeverity(3);
  event.SetPreviousStatus(1);
  event.SetOverallStatus(3);
  event.SetExplanation("Disk queue too long");
}

// A loopback listener that takes connections and never answers.
class SilentListener {
 public:
  SilentListener() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back
    // below.
    bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // No accept is needed: the kernel completes connections into the backlog, so a client can
    // connect and send but gets no answer.
    listen(m_fd, 4);
    socklen_t length = sizeof address;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_iPort = ntohs(address.sin_port);
  }
  ~SilentListener() { close(m_fd); }
  int Port() const { return m_iPort; }

 private:
  int m_fd;
  int m_iPort;
};

TEST(PerformanceEvent, FileNameRunsTheLocalTimeTogether) {
  struct Case {
    const char* name;
    int month, day, hour, minute, second, ms;
    const char* want;
  };
  // The parts are month, day, year, hour, minute, second and milliseconds, none of them padded: 2,
  // 5, 2024, 9, 4, 3 and 7 give 2520249437.
  const Case kCases[] = {
      {"single digits", 2, 5, 9, 4, 3, 7, "2520249437"},
      {"two digits and zeros", 12, 15, 10, 30, 0, 250, "1215202410300250"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    EXPECT_EQ(c.want, PerformanceEvent::MakeFileName(t, c.ms));
  }
}

TEST(PerformanceEvent, PostsTheEventFileToTheReceiver) {
  tavtest::EventReceiver receiver;
  EventSite site(receiver.Port());
  receiver.WatchFolder(site.htm);
  // Pins the timestamp that the expected text carries, 20240305060708Z.
  platform::clock::ScopedFixedTime clock(EventTime());

  PerformanceEvent event;
  Fill(event);
  ASSERT_TRUE(event.Post());

  const std::string want =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<event>\n"
      "<category>Performance Status Change</category>\n"
      "<id>Normal to Minor</id>\n"
      "<category_description>Empty</category_description>\n"
      "<severity>3</severity>\n"
      "<source_ip>10.1.2.3</source_ip>\n"
      "<devname>Empty</devname>\n"
      "<timestamp>20240305060708Z</timestamp>\n"
      "<description>Empty</description>\n"
      "<event_specific>\n"
      "<subsystem name=\"Storage\">\n"
      "<prev_status>1</prev_status>\n"
      "<overall_status>3</overall_status>\n"
      "<explanation><![CDATA[Disk queue too long]]></explanation>\n"
      "</subsystem>\n"
      "</event_specific>\n"
      "</event>\n";
  auto events = receiver.Events();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ("/tvxevent", events[0].sPath);
  EXPECT_EQ("text/xml", events[0].sContentType);
  EXPECT_EQ("RUXEvent", events[0].sCategory);
  EXPECT_EQ(want, events[0].sBody);
  EXPECT_TRUE(tavtest::IsWellFormedXml(events[0].sBody));
  // The file was there while posted, and only then.
  EXPECT_EQ(std::vector<std::string>{want}, events[0].eventFiles);
  EXPECT_EQ(0, site.XmlFileCount());
  EXPECT_TRUE(fs::exists(site.htm + "/EventLog.txt"));
  EXPECT_NE("0", event.GetFileName());
}

TEST(PerformanceEvent, InsertedTextsReadBackWhole) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // what an XML reader gets back
  };
  // "]]>" would end the explanation's CDATA section early, so it has to be written in a form that
  // still reads back whole. The NUL is appended as a char because a std::string made from a
  // literal stops at the first NUL. Bell and NUL are dropped, while the tab, which XML allows,
  // stays.
  const Case kCases[] = {
      {"markup characters", "a<b>&c\"d'e", "a<b>&c\"d'e"},
      {"section end", "x]]>y", "x]]>y"},
      {"section ends in a row", "]]>]]>]]", "]]>]]>]]"},
      {"characters XML forbids", std::string("bell\x07 nul") + '\0' + "tab\tend", "bell nultab\tend"},
  };
  tavtest::EventReceiver receiver;
  EventSite site(receiver.Port());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // One receiver serves all the cases, so the count of one below holds only once the earlier
    // case's event is gone.
    receiver.Clear();
    PerformanceEvent event;
    Fill(event);
    // The same text goes to three places with different escaping needs: element content, an
    // attribute value and a CDATA section.
    event.SetSourceAddress(c.text);
    event.SetSubsystemName(c.text);
    event.SetExplanation(c.text);
    ASSERT_TRUE(event.Post());
    auto events = receiver.Events();
    ASSERT_EQ(1u, events.size());
    const std::string& body = events[0].sBody;
    ASSERT_TRUE(tavtest::IsWellFormedXml(body)) << body;
    EXPECT_EQ(c.want, tavtest::XPathText(body, "/event/source_ip"));
    EXPECT_EQ(c.want, tavtest::XPathText(body, "/event/event_specific/subsystem/@name"));
    EXPECT_EQ(c.want, tavtest::XPathText(body, "/event/event_specific/subsystem/explanation"));
    EXPECT_EQ("3", tavtest::XPathText(body, "/event/severity"));
  }
}

TEST(PerformanceEvent, FailuresAnswerFalseAndLeaveNothingBehind) {
  // wantPosted tells whether the receiver recorded a request, wantAnswer what Post() returns. They
  // differ when the receiver records the event but answers 500.
  struct Case {
    const char* name;
    bool htmMissing, logIsFolder, nobodyListens;
    int answerStatus;
    bool wantPosted, wantAnswer;
  };
  const Case kCases[] = {
      {"event file cannot be written", true, false, false, 200, false, false},
      {"event log cannot be opened", false, true, false, 200, true, true},
      {"receiver refuses", false, false, false, 500, true, false},
      {"nobody listens", false, false, true, 200, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tavtest::EventReceiver receiver;
    receiver.SetAnswerStatus(c.answerStatus);
    int port = receiver.Port();
    if (c.nobodyListens) {
      // The listener is destroyed at the end of this block, which leaves a port number that was
      // just in use and that nobody listens on any more.
      SilentListener closed;
      port = closed.Port();
    }
    EventSite site(port);
    if (c.htmMissing) fs::remove_all(site.htm);
    // A folder with the log's name keeps the log from being opened as a file; the post must
    // succeed all the same.
    if (c.logIsFolder) fs::create_directories(site.htm + "/EventLog.txt");

    PerformanceEvent event;
    Fill(event);
    EXPECT_EQ(c.wantAnswer, event.Post());
    EXPECT_EQ(c.wantPosted ? 1u : 0u, receiver.Events().size());
    if (!c.htmMissing) {
      EXPECT_EQ(0, site.XmlFileCount());
    }
    // The event-post lock was given back: the next event goes out.
    if (!c.nobodyListens) {
      // Brings back the folder that the first case removed, as the next line ends the refusal. The
      // case with nobody listening is left out because its registry still names the closed port.
      fs::create_directories(site.htm);
      receiver.SetAnswerStatus(200);
      PerformanceEvent next;
      Fill(next);
      EXPECT_TRUE(next.Post());
    }
  }
}

TEST(PerformanceEvent, SilentReceiverCostsNoMoreThanTheTimeOut) {
  SilentListener silent;
  EventSite site(silent.Port());
  platform::web::SetClientTimeoutsForTest(200, 100);
  PerformanceEvent event;
  Fill(event);
  auto start = std::chrono::steady_clock::now();
  // EXPECT rather than ASSERT, here and below: the test carries on after a failure and still
  // reaches the line that sets the longer time-outs again for later tests.
  EXPECT_FALSE(event.Post());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(0, site.XmlFileCount());
  platform::web::SetClientTimeoutsForTest(5000, 5000);
}

TEST(PerformanceEvent, EventsOfParallelServersGoOutOneFileAtATime) {
  tavtest::EventReceiver receiver;
  EventSite site(receiver.Port());
  receiver.WatchFolder(site.htm);
  auto poster = [] {
    for (int i = 0; i < 4; ++i) {
      PerformanceEvent event;
      Fill(event);
      EXPECT_TRUE(event.Post());
    }
  };
  std::thread first(poster), second(poster);
  first.join();
  second.join();
  auto events = receiver.Events();
  ASSERT_EQ(8u, events.size());
  // Each snapshot must hold exactly one file, equal to the body just posted. If the two threads'
  // posts overlapped, a snapshot could show the other event's file as well.
  for (const auto& e : events) EXPECT_EQ(std::vector<std::string>{e.sBody}, e.eventFiles);
  EXPECT_EQ(0, site.XmlFileCount());
}

TEST(PerformanceEvent, SubsystemNamesInJapanese) {
  const std::string kJapanese =
      "[HKEY_LOCAL_MACHINE\\Software\\DV\\Kelvador Capacity Analyzer]\nLanguage=ja\n";
  struct Case {
    const char* language;  // registry text, nullptr for no value
    const char* name;
    const char* want;
  };
  // The match is by exact text: "storage" and the language "JA" both leave the name as it was set,
  // and a name with no Japanese form comes back unchanged.
  const Case kCases[] = {
      {"ja", "Server", "サーバ"},
      {"ja", "Memory", "メモリ"},
      {"ja", "CPU", "CPU"},
      {"ja", "PCISubsystem", "PCI サブシステム"},
      {"ja", "Storage", "ストレージ"},
      {"ja", "NIC", "NIC"},
      {"ja", "FIBREARRAY", "FIBREARRAY"},
      {"ja", "storage", "storage"},
      {"JA", "Storage", "Storage"},
      {"en", "Memory", "Memory"},
      {nullptr, "Storage", "Storage"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.language ? c.language : "(none)") + " " + c.name);
    // A new registry for each case, alive until GetSubsystemName has been called. A null language
    // gives an empty text and so no Language value at all.
    tavtest::TempRegistry registry(
        c.language ? "[HKEY_LOCAL_MACHINE\\Software\\DV\\Kelvador Capacity Analyzer]\nLanguage=" +
                         std::string(c.language) + "\n"
                   : "");
    PerformanceEvent event;
    event.SetSubsystemName(c.name);
    EXPECT_EQ(c.want, event.GetSubsystemName());
  }

  // And the receiver reads it back as UTF-8.
  tavtest::EventReceiver receiver;
  EventSite site(receiver.Port(), kJapanese);
  PerformanceEvent event;
  Fill(event);
  event.SetExplanation("ディスクの待ち行列が長すぎます");
  ASSERT_TRUE(event.Post());
  auto events = receiver.Events();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ("ストレージ", tavtest::XPathText(events[0].sBody, "/event/event_specific/subsystem/@name"));
  EXPECT_EQ("ディスクの待ち行列が長すぎます",
            tavtest::XPathText(events[0].sBody, "/event/event_specific/subsystem/explanation"));
}

}  // namespace
