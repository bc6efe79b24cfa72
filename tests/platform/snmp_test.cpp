#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/snmp/snmp_manager.h"
#include "tests/fakes/snmpsim_environment.h"

namespace snmp = platform::snmp;

namespace {

struct OidCase {
  const char* text;
  bool ok;
  std::vector<uint32_t> want;
};

TEST(SnmpManager, ParsesIdentifierTexts) {
  const std::vector<uint32_t> many(129, 1);
  std::string tooLong;
  for (size_t i = 0; i < many.size(); ++i) tooLong += ".1";
  const OidCase cases[] = {
      {".1.3.6.1.2.1.1.3.0", true, {1, 3, 6, 1, 2, 1, 1, 3, 0}},
      {"1.3.6", true, {1, 3, 6}},
      {".1.3.6.1.4294967295", true, {1, 3, 6, 1, 4294967295u}},
      {".1.3.6.1.4294967296", false, {}},
      {"", false, {}},
      {".", false, {}},
      {".1", false, {}},
      {"1..3", false, {}},
      {"1.3.", false, {}},
      {"1.3.a", false, {}},
      {" 1.3", false, {}},
      {tooLong.c_str(), false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    snmp::Oid oid;
    EXPECT_EQ(c.ok, snmp::ParseOid(c.text, &oid));
    if (c.ok) {
      EXPECT_EQ(c.want, oid);
      EXPECT_EQ(std::string(c.text[0] == '.' ? c.text : std::string(".") + c.text), snmp::FormatOid(oid));
    }
  }
}

struct AgentCase {
  const char* agent;
  bool ok;
  const char* host;
  int port;
};

TEST(SnmpManager, SplitsAgentTexts) {
  const AgentCase cases[] = {
      {"10.0.0.1", true, "10.0.0.1", 161},
      {"server-7.example.com:1161", true, "server-7.example.com", 1161},
      {"::1", true, "::1", 161},
      {"[fe80::1%eth0]:16100", true, "fe80::1%eth0", 16100},
      {"[::1]", true, "::1", 161},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:", false, "", 0},
      {":161", false, "", 0},
      {"", false, "", 0},
      {"tcp:host:161", false, "", 0},     // never another transport of the library
      {"unix:/tmp/agent", false, "", 0},
      {"host name", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent);
    std::string host;
    int port = 0;
    EXPECT_EQ(c.ok, snmp::SplitAgent(c.agent, &host, &port));
    if (c.ok) {
      EXPECT_EQ(c.host, host);
      EXPECT_EQ(c.port, port);
    }
  }
}

std::unique_ptr<snmp::ManagerSession> OpenSimulator(const std::string& community, int timeoutMs = 1000,
                                                    int retries = 3) {
  std::string agent = tavtest::SnmpsimAgent();
  if (agent.empty()) return nullptr;
  int err = 0;
  auto session = snmp::NetSnmpManagerInstance().Open({agent, community, timeoutMs, retries}, &err);
  EXPECT_NE(nullptr, session) << "errno " << err;
  return session;
}

snmp::Oid O(const char* text) {
  snmp::Oid oid;
  EXPECT_TRUE(snmp::ParseOid(text, &oid)) << text;
  return oid;
}

TEST(NetSnmpManager, AnswersGetAndGetNextWithTagAndRawValue) {
  auto session = OpenSimulator("snmpvalues");
  ASSERT_NE(nullptr, session);
  struct Case {
    const char* name;
    snmp::PduKind kind;
    const char* oid;
    const char* answeredBy;
    uint8_t type;
    int64_t number;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"integer", snmp::PduKind::Get, ".1.3.6.1.4.1.32473.99.1.0", ".1.3.6.1.4.1.32473.99.1.0", snmp::kAsnInteger, -42, {}},
      {"counter", snmp::PduKind::Get, ".1.3.6.1.4.1.32473.99.2.0", ".1.3.6.1.4.1.32473.99.2.0", snmp::kAsnCounter32, 4294967295LL, {}},
      {"timeticks", snmp::PduKind::Get, ".1.3.6.1.4.1.32473.99.4.0", ".1.3.6.1.4.1.32473.99.4.0", snmp::kAsnTimeTicks, 360000, {}},
      {"octets", snmp::PduKind::Get, ".1.3.6.1.4.1.32473.99.6.0", ".1.3.6.1.4.1.32473.99.6.0", snmp::kAsnOctetString, 0, {'A', 'B', 'C', 0}},
      {"ip address", snmp::PduKind::Get, ".1.3.6.1.4.1.32473.99.7.0", ".1.3.6.1.4.1.32473.99.7.0", snmp::kAsnIpAddress, 0, {10, 1, 2, 3}},
      {"next from a column", snmp::PduKind::GetNext, ".1.3.6.1.4.1.32473.1.2.2.1.1", ".1.3.6.1.4.1.32473.1.2.2.1.1.1", snmp::kAsnInteger, 11, {}},
      {"next across columns", snmp::PduKind::GetNext, ".1.3.6.1.4.1.32473.1.2.2.1.1.2", ".1.3.6.1.4.1.32473.1.2.2.1.10.1", snmp::kAsnInteger, 101, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    snmp::Reply reply;
    int err = 0;
    ASSERT_TRUE(session->Request(c.kind, O(c.oid), &reply, &err)) << err;
    EXPECT_EQ(snmp::kNoError, reply.errorStatus);
    EXPECT_EQ(c.answeredBy, snmp::FormatOid(reply.var.name));
    EXPECT_EQ(c.type, reply.var.type);
    EXPECT_EQ(c.number, reply.var.number);
    EXPECT_EQ(c.bytes, reply.var.bytes);
  }

  snmp::Reply reply;
  int err = 0;
  ASSERT_TRUE(session->Request(snmp::PduKind::Get, O(".1.3.6.1.4.1.32473.99.9.0"), &reply, &err));
  EXPECT_EQ(snmp::kAsnObjectId, reply.var.type);
  EXPECT_EQ(O(".1.3.6.1.4.1.32473.1"), reply.var.oidValue);

  ASSERT_TRUE(session->Request(snmp::PduKind::GetNext, O(".1.3.6.1.4.1.32473.99.12.0"), &reply, &err));
  EXPECT_EQ(snmp::kNoSuchName, reply.errorStatus) << "past the last object";
  ASSERT_TRUE(session->Request(snmp::PduKind::Get, O(".1.3.6.1.4.1.32473.99.10.0"), &reply, &err));
  EXPECT_EQ(snmp::kGenErr, reply.errorStatus) << "Counter64 to an SNMPv1 request";
  EXPECT_TRUE(session->Close(&err));
  EXPECT_TRUE(session->Close(&err)) << "a second close is harmless";
}

// Unanswered, a request is sent again for each retry before it times out.
TEST(NetSnmpManager, WrongCommunityTimesOutAfterItsRetries) {
  auto session = OpenSimulator("no-such-community", 50, 2);
  ASSERT_NE(nullptr, session);
  snmp::Reply reply;
  int err = 0;
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(session->Request(snmp::PduKind::Get, O(".1.3.6.1.2.1.1.3.0"), &reply, &err));
  EXPECT_EQ(ETIMEDOUT, err);
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(150)) << "three tries of 50 ms";
}

TEST(NetSnmpManager, RefusesAgentTextsItCannotUse) {
  for (const char* agent : {"", "tcp:127.0.0.1:161", "host:99999", "no-such-host.invalid"}) {
    SCOPED_TRACE(agent);
    int err = 0;
    EXPECT_EQ(nullptr, snmp::NetSnmpManagerInstance().Open({agent, "public", 100, 0}, &err));
    EXPECT_NE(0, err);
  }
}

// The library takes its locale from the environment when it is set up; the process keeps
// the "C" locale it runs in, for every category, also after sessions were opened.
TEST(NetSnmpManager, SetUpKeepsTheProcessLocale) {
  ASSERT_EQ(0, setenv("LC_ALL", "C.UTF-8", 1));
  ASSERT_STREQ("C", std::setlocale(LC_ALL, nullptr));
  snmp::SetUpNetSnmpLibrary();
  EXPECT_STREQ("C", std::setlocale(LC_ALL, nullptr));
  auto session = OpenSimulator("snmpvalues");
  EXPECT_STREQ("C", std::setlocale(LC_ALL, nullptr));
  unsetenv("LC_ALL");
}

// The stop: a request waiting on an agent that does not answer ends at once, from another
// thread, instead of after its time-out; later requests fail without being sent, until
// requests are let out again.
TEST(NetSnmpManager, CancelEndsARequestUnderWayAndRefusesLaterOnes) {
  auto silent = OpenSimulator("no-such-community", 20000, 0);
  auto answering = OpenSimulator("snmpvalues");
  ASSERT_NE(nullptr, silent);
  ASSERT_NE(nullptr, answering);
  int waitErr = 0;
  bool waitAnswered = true;
  auto waited = std::chrono::steady_clock::duration::zero();
  std::thread requester([&] {
    snmp::Reply reply;
    const auto begun = std::chrono::steady_clock::now();
    waitAnswered = silent->Request(snmp::PduKind::Get, O(".1.3.6.1.2.1.1.3.0"), &reply, &waitErr);
    waited = std::chrono::steady_clock::now() - begun;
  });
  // The moment under test: the request is out (a cancel before it went would end it too).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  snmp::CancelRequests();
  requester.join();
  EXPECT_FALSE(waitAnswered);
  EXPECT_EQ(ECANCELED, waitErr);
  EXPECT_LT(waited, std::chrono::seconds(5)) << "not its 20 s time-out";

  snmp::Reply reply;
  int err = 0;
  EXPECT_FALSE(answering->Request(snmp::PduKind::Get, O(".1.3.6.1.4.1.32473.99.1.0"), &reply, &err));
  EXPECT_EQ(ECANCELED, err);
  snmp::ResumeRequests();
  ASSERT_TRUE(answering->Request(snmp::PduKind::Get, O(".1.3.6.1.4.1.32473.99.1.0"), &reply, &err)) << err;
  EXPECT_EQ(-42, reply.var.number);
  EXPECT_TRUE(silent->Close(&err));
}

}  // namespace
