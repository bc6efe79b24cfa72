/*
 * Drives SnmpSession through opening, reading, walking a table and closing, first against the
 * simulator's agent, then a socket that never answers, and last a scripted manager. A test sets
 * agent and community, opens, reads and closes; an OpenSession that returns false or throws leaves
 * the community at "Undefined", so it has to be set again before the next open. The fixture gives
 * each test a log file of its own, which lets Logged() be compared as a whole list. Where the
 * manager is replaced, it and its ScopedSnmpManager are declared ahead of the session, so the
 * session is destroyed first.
 */
#include "foundation/snmp_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/short_timeout_manager.h"
#include "tests/fakes/snmpsim_environment.h"
#include "tests/fakes/temp_dir.h"

namespace {

using tavtest::FakeSnmpManager;

// Points the log at an empty private file, so that what a read logs can be checked.
class SnmpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_sLog = m_dir.Write("TAVLog.txt", "");
    SetLogPathForTest(m_sLog);
  }
  void TearDown() override { SetLogPathForTest(""); }
  // The log's lines without their timestamps.
  std::vector<std::string> Logged() const {
    std::vector<std::string> lines;
    std::string text = tavtest::ReadFile(m_sLog);
    size_t start = 0;
    // A line counts once its break is found, so text after the last break is dropped. The first 21
    // characters are cut off: with a line from 0 and its break at 30, 9 characters from offset 21
    // remain. Lines have to be at least 21 long, because the unsigned subtraction would wrap below
    // that.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start + 21, end - start - 21));
    return lines;
  }
  tavtest::TempDir m_dir;
  std::string m_sLog;
};

const char* kValues = "snmpvalues";  // tests/fixtures/agents/snmpvalues.snmprec

TEST_F(SnmpSessionTest, MapsEveryReplyTypeFromTheAgent) {
  const std::string agent = tavtest::SnmpsimAgent();
  ASSERT_FALSE(agent.empty());
  SnmpSession session;
  session.SetAgent(agent);
  session.SetCommunity(kValues);
  ASSERT_TRUE(session.OpenSession());

  using Bytes = std::vector<uint8_t>;
  // The type decides which expectations are read: bytes for SnmpText and SnmpBytes, text for
  // SnmpText alone, integer for the rest. The others are filler.
  struct Case {
    const char* name;
    const char* oid;
    SnmpValueType type;
    int64_t integer;  // GetInteger, for the number types
    std::string text;
    Bytes bytes;
  };
  const std::string latin = "/mnt/caf\xE9";
  // The two blanks stand before a 0x01 byte, not at the end, so GetText must keep them.
  const std::string volume = std::string("D:\\Volume\xA0\xE8\xE9  \x01");
  const Case cases[] = {
      {"INTEGER", ".1.3.6.1.4.1.32473.99.1.0", SnmpInteger, -42, "", {}},
      {"Counter32 at its top", ".1.3.6.1.4.1.32473.99.2.0", SnmpCounter, -1, "", {}},
      {"Gauge32", ".1.3.6.1.4.1.32473.99.3.0", SnmpGauge, 1000, "", {}},
      {"TimeTicks", ".1.3.6.1.4.1.32473.99.4.0", SnmpTimeTicks, 360000, "", {}},
      {"text with two trailing blanks", ".1.3.6.1.4.1.32473.99.5.0", SnmpText, 0, "ABC", {'A', 'B', 'C', ' ', ' '}},
      {"NUL byte after text", ".1.3.6.1.4.1.32473.99.6.0", SnmpBytes, 0, "", {'A', 'B', 'C', 0}},
      {"IpAddress with a control byte", ".1.3.6.1.4.1.32473.99.7.0", SnmpBytes, 0, "", {10, 1, 2, 3}},
      {"IpAddress of printable bytes", ".1.3.6.1.4.1.32473.99.8.0", SnmpText, 0, "ABCD", {65, 66, 67, 68}},
      {"empty string", ".1.3.6.1.4.1.32473.99.11.0", SnmpText, 0, "", {}},
      {"leading tabs are text", ".1.3.6.1.4.1.32473.99.12.0", SnmpText, 0, "\t\tABC", {9, 9, 'A', 'B', 'C'}},
      {"file-system description, bytes above 0x7F", ".1.3.6.1.4.1.32473.11.2.4.1.1.2.1", SnmpText, 0, latin,
       Bytes(latin.begin(), latin.end())},
      {"file-system description, many-digit row", ".1.3.6.1.4.1.32473.11.2.4.1.1.2.4294967295", SnmpText, 0,
       volume, Bytes(volume.begin(), volume.end())},
      {"same bytes in the next column", ".1.3.6.1.4.1.32473.11.2.4.1.1.3.1", SnmpBytes, 0, "",
       Bytes(latin.begin(), latin.end())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnmpValue v = session.Get(c.oid);
    // Stops the test on a wrong type, since the getters below throw for a type they don't accept.
    ASSERT_EQ(c.type, v.GetType());
    EXPECT_EQ(c.oid, v.GetName());
    // The dot in front makes an empty first part, which counts 0: ".1.3" parses to 0, 1, 3.
    EXPECT_EQ(0u, v.GetNameOid().GetComponent(0));
    EXPECT_EQ(SnmpOid(c.oid).GetLength(), v.GetNameOid().GetLength());
    if (c.type == SnmpText || c.type == SnmpBytes) {
      EXPECT_EQ(c.bytes, v.GetBytes());
      if (c.type == SnmpText) {
        EXPECT_EQ(c.text, v.GetText());
      }
    } else {
      EXPECT_EQ(c.integer, v.GetInteger());
    }
  }

  // A reply of a type the session doesn't map gives SnmpNone and a message on standard output,
  // while the log stays empty. Capturing has to start before the read.
  testing::internal::CaptureStdout();
  SnmpValue oidValue = session.Get(".1.3.6.1.4.1.32473.99.9.0");
  EXPECT_EQ("Unhandled SNMP Type: 6\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(SnmpNone, oidValue.GetType());
  EXPECT_TRUE(Logged().empty());
  EXPECT_TRUE(session.CloseSession());
}

TEST_F(SnmpSessionTest, ErrorStatusesAndTableWalks) {
  const std::string agent = tavtest::SnmpsimAgent();
  ASSERT_FALSE(agent.empty());
  SnmpSession session;
  session.SetAgent(agent);
  session.SetCommunity(kValues);
  ASSERT_TRUE(session.OpenSession());

  EXPECT_EQ(SnmpNone, session.GetNext(".1.3.6.1.4.1.32473.99.12.0").GetType()) << "past the last object";
  EXPECT_EQ(SnmpNone, session.Get(".1.3.6.1.4.1.32473.99.77.0").GetType()) << "absent object";
  EXPECT_TRUE(Logged().empty()) << "noSuchName is not logged";

  // This error status gives SnmpNone too, but leaves one log line with the status, the identifier
  // and the agent.
  EXPECT_EQ(SnmpNone, session.Get(".1.3.6.1.4.1.32473.99.10.0").GetType());
  EXPECT_EQ(std::vector<std::string>{"Snmp Error 5 on .1.3.6.1.4.1.32473.99.10.0 for agent " + agent}, Logged());

  try {
    session.GetInteger(".1.3.6.1.4.1.32473.99.5.0");
    ADD_FAILURE() << "an OCTET STRING read as integer";
  } catch (const CWOLKException& e) {
    EXPECT_EQ(SnmpValueTypeMismatch, e.GetCode());
  }

  // Walk column 1 of a table whose column 10 follows it: the walk ends at column 10.
  const std::string column = ".1.3.6.1.4.1.32473.1.2.2.1.1";
  std::vector<int32_t> rows;
  // Each reply's name is the next request's starting point. Names are compared by component, so
  // column 10 isn't taken for column 1 although its text begins the same.
  for (SnmpValue v = session.GetNext(column); v.NameStartsWith(column); v = session.GetNext(v.GetName())) {
    rows.push_back(v.GetInteger());
    SnmpOid name = v.GetNameOid();
    EXPECT_EQ(rows.size(), name.GetComponent(name.GetLength() - 1)) << "row index from the end of the name";
    // Bounds the walk: if no reply left the column, the test would stop at the tenth row instead
    // of looping on.
    ASSERT_LT(rows.size(), 10u);
  }
  EXPECT_EQ((std::vector<int32_t>{11, 12}), rows);
  EXPECT_TRUE(session.CloseSession());
  EXPECT_FALSE(session.IsOpen());
}

TEST_F(SnmpSessionTest, ProbeDecidesTheOpen) {
  const std::string agent = tavtest::SnmpsimAgent();
  ASSERT_FALSE(agent.empty());
  // Short for the communities the simulator ignores, long enough for its answer under load.
  tavtest::ShortTimeoutManager shortTimeout(250);
  tavtest::ScopedSnmpManager use(shortTimeout);

  SnmpSession session;
  session.SetAgent(agent);
  session.SetCommunity(kValues);
  EXPECT_TRUE(session.OpenSession());
  EXPECT_EQ(kValues, session.GetCommunity());
  EXPECT_TRUE(session.CloseSession());

  // Opening takes an answered probe: with none, OpenSession returns false rather than throwing and
  // keeps the handle, which is why CloseSession is still needed.
  session.SetCommunity("wrong-community");
  EXPECT_FALSE(session.OpenSession());
  EXPECT_EQ("Undefined", session.GetCommunity());
  EXPECT_TRUE(session.IsOpen()) << "the owner closes it at the end of the cycle";
  EXPECT_EQ(std::vector<std::string>{"SnmpMgrRequest returned 0, GetLastError=" + std::to_string(ETIMEDOUT) +
                                     " for agent " + agent},
            Logged());
  EXPECT_EQ(1000, shortTimeout.LastRequested().timeoutMs);
  EXPECT_EQ(3, shortTimeout.LastRequested().retries);
  EXPECT_TRUE(session.CloseSession());
}

TEST_F(SnmpSessionTest, DeadAgentCostsFourTriesPerRead) {
  // A bound loopback port that never answers, counting what arrives.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  // sin_port is still 0 here, so the system picks a free port, and getsockname reads back which
  // one.
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len));

  tavtest::ShortTimeoutManager shortTimeout(25);
  tavtest::ScopedSnmpManager use(shortTimeout);
  SnmpSession session;
  session.SetAgent("127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  session.SetCommunity("public");
  EXPECT_FALSE(session.OpenSession());

  // OpenSession has returned, so its tries are over and wait in the socket's queue. Each recv
  // takes one datagram, and MSG_DONTWAIT makes it return -1 on an empty queue, which ends the loop
  // instead of blocking.
  int datagrams = 0;
  char buffer[1500];
  while (recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) ++datagrams;
  close(fd);
  EXPECT_EQ(4, datagrams) << "one try and three retries";
  EXPECT_TRUE(session.CloseSession());
}

TEST_F(SnmpSessionTest, OpenAndCloseFailuresThrow) {
  FakeSnmpManager fake;
  tavtest::ScopedSnmpManager use(fake);
  SnmpSession session;
  session.SetAgent("10.0.0.9");
  session.SetCommunity("public");
  EXPECT_TRUE(session.CloseSession()) << "never opened";
  EXPECT_EQ(0, fake.OpenCount());

  fake.FailOpen("10.0.0.9", EHOSTUNREACH);
  try {
    session.OpenSession();
    ADD_FAILURE() << "no throw";
  } catch (const CWOLKException& e) {
    EXPECT_EQ(SnmpOpenFailed, e.GetCode());
    EXPECT_EQ(EHOSTUNREACH, e.GetOsError());
  }
  EXPECT_EQ("Undefined", session.GetCommunity());
  EXPECT_FALSE(session.IsOpen());

  // Error 0 lifts the scripted failure. The object set next answers the probe; without it
  // OpenSession would return false.
  fake.FailOpen("10.0.0.9", 0);
  fake.SetInteger("10.0.0.9", "public", ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
  session.SetCommunity("public");
  ASSERT_TRUE(session.OpenSession());
  fake.FailClose("10.0.0.9", EIO);
  try {
    session.CloseSession();
    ADD_FAILURE() << "no throw";
  } catch (const CWOLKException& e) {
    EXPECT_EQ(SnmpCloseFailed, e.GetCode());
    EXPECT_EQ(EIO, e.GetOsError());
  }
  EXPECT_TRUE(session.IsOpen()) << "the handle is kept";
  fake.FailClose("10.0.0.9", 0);
  EXPECT_TRUE(session.CloseSession());
  EXPECT_EQ(0, fake.OpenSessions());
}

TEST_F(SnmpSessionTest, ProbeWantsAnAnswerFromItsOwnSubtree) {
  FakeSnmpManager fake;
  tavtest::ScopedSnmpManager use(fake);
  // The next object after the probe identifier lies in a neighbouring group whose text
  // begins with the same characters.
  fake.SetInteger("10.0.0.5", "public", ".1.3.6.1.4.1.32473.2.2.4.20.0", 1);
  SnmpSession session;
  session.SetAgent("10.0.0.5");
  session.SetCommunity("public");
  // The probe does get a reply, but component 20 isn't 2, so the answer lies outside the subtree.
  EXPECT_FALSE(session.OpenSession());
  EXPECT_EQ("Undefined", session.GetCommunity());

  // Reopening an open session says so and does not leak the earlier handle.
  fake.SetInteger("10.0.0.5", "public", ".1.3.6.1.4.1.32473.2.2.4.2.1", 1);
  testing::internal::CaptureStdout();
  // The instance ends in .2.1 here and in .2.0 in other tests: both lie below the probed .2 and
  // count as an answer.
  EXPECT_TRUE(session.ProbeOpen("10.0.0.5", "public"));
  EXPECT_EQ("OpenSession() on open session\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(1, fake.OpenSessions());
  EXPECT_EQ("Undefined", session.GetCommunity()) << "ProbeOpen leaves the members alone";
  EXPECT_TRUE(session.CloseSession());
}

TEST_F(SnmpSessionTest, FailedReadsGiveNone) {
  FakeSnmpManager fake;
  tavtest::ScopedSnmpManager use(fake);
  const std::string agent = "10.0.0.7";
  fake.SetInteger(agent, "public", ".1.3.6.1.4.1.32473.2.2.4.2.0", 1);
  fake.Play(agent, "public", ".1.3.6.1.2.1.2.2.1.10.1",
            {FakeSnmpManager::Counter(100), FakeSnmpManager::NoAnswer(), FakeSnmpManager::Counter(600)});
  SnmpSession session;
  session.SetAgent(agent);
  session.SetCommunity("public");
  ASSERT_TRUE(session.OpenSession());
  // Drops the probe's request from the count, so that 0 below means neither bad identifier was
  // sent.
  fake.ClearRecords();

  EXPECT_EQ(SnmpNone, session.Get("not.an.identifier").GetType());
  EXPECT_EQ(SnmpNone, session.Get("").GetType());
  EXPECT_EQ(0, fake.RequestCount()) << "nothing sent for an unparsable identifier";
  EXPECT_TRUE(Logged().empty());

  EXPECT_EQ(100, session.GetInteger(".1.3.6.1.2.1.2.2.1.10.1"));
  // The timed-out read gives SnmpNone, and GetInteger throws on it, so a caller can't mistake a
  // lost reply for a number. The session stays usable: the next read gets 600.
  try {
    session.GetInteger(".1.3.6.1.2.1.2.2.1.10.1");
    ADD_FAILURE() << "a read that timed out gave a number";
  } catch (const CWOLKException& e) {
    EXPECT_EQ(SnmpValueTypeMismatch, e.GetCode());
  }
  EXPECT_EQ(600, session.GetInteger(".1.3.6.1.2.1.2.2.1.10.1"));
  EXPECT_EQ(std::vector<std::string>{"SnmpMgrRequest returned 0, GetLastError=" + std::to_string(ETIMEDOUT) +
                                     " for agent " + agent},
            Logged());
  EXPECT_TRUE(session.CloseSession());
  EXPECT_EQ(SnmpNone, session.Get(".1.3.6.1.2.1.2.2.1.10.1").GetType()) << "closed session";
}

}  // namespace
