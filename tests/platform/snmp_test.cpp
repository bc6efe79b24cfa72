#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <mutex>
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
  // One identifier parsed into again and again, as a session does: nothing of the text
  // before stays behind, whether this one parses or not.
  snmp::Oid oid = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.ok, snmp::ParseOid(c.text, &oid));
    if (c.ok) {
      EXPECT_EQ(c.want, oid);
      EXPECT_EQ(std::string(c.text[0] == '.' ? c.text : std::string(".") + c.text), snmp::FormatOid(oid));
    } else {
      EXPECT_TRUE(oid.empty());
    }
  }
  std::string longest;
  for (int i = 0; i < 128; ++i) longest += ".4294967295";
  EXPECT_TRUE(snmp::ParseOid(longest, &oid));
  EXPECT_EQ(128u, oid.size());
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
    snmp::Oid oidValue;
  };
  const std::vector<Case> cases = {
      {"integer", snmp::PduKind::Get, ".1.3.6.1.4.1.32473.99.1.0", ".1.3.6.1.4.1.32473.99.1.0", snmp::kAsnInteger, -42, {}, {}},
      {"counter", snmp::PduKind::Get, ".1.3.6.1.4.1.32473.99.2.0", ".1.3.6.1.4.1.32473.99.2.0", snmp::kAsnCounter32, 4294967295LL, {}, {}},
      {"timeticks", snmp::PduKind::Get, ".1.3.6.1.4.1.32473.99.4.0", ".1.3.6.1.4.1.32473.99.4.0", snmp::kAsnTimeTicks, 360000, {}, {}},
      {"octets", snmp::PduKind::Get, ".1.3.6.1.4.1.32473.99.6.0", ".1.3.6.1.4.1.32473.99.6.0", snmp::kAsnOctetString, 0, {'A', 'B', 'C', 0}, {}},
      {"ip address", snmp::PduKind::Get, ".1.3.6.1.4.1.32473.99.7.0", ".1.3.6.1.4.1.32473.99.7.0", snmp::kAsnIpAddress, 0, {10, 1, 2, 3}, {}},
      {"object identifier", snmp::PduKind::Get, ".1.3.6.1.4.1.32473.99.9.0", ".1.3.6.1.4.1.32473.99.9.0", snmp::kAsnObjectId, 0, {}, O(".1.3.6.1.4.1.32473.1")},
      {"next from a column", snmp::PduKind::GetNext, ".1.3.6.1.4.1.32473.1.2.2.1.1", ".1.3.6.1.4.1.32473.1.2.2.1.1.1", snmp::kAsnInteger, 11, {}, {}},
      {"next across columns", snmp::PduKind::GetNext, ".1.3.6.1.4.1.32473.1.2.2.1.1.2", ".1.3.6.1.4.1.32473.1.2.2.1.10.1", snmp::kAsnInteger, 101, {}, {}},
  };
  auto check = [&](const Case& c, snmp::Reply* pReply) {
    SCOPED_TRACE(c.name);
    int err = 0;
    ASSERT_TRUE(session->Request(c.kind, O(c.oid), pReply, &err)) << err;
    EXPECT_EQ(snmp::kNoError, pReply->errorStatus);
    EXPECT_EQ(c.answeredBy, snmp::FormatOid(pReply->var.name));
    EXPECT_EQ(c.type, pReply->var.type);
    EXPECT_EQ(c.number, pReply->var.number);
    EXPECT_EQ(c.bytes, pReply->var.bytes);
    EXPECT_EQ(c.oidValue, pReply->var.oidValue);
  };
  for (const auto& c : cases) {
    snmp::Reply reply;
    check(c, &reply);
  }
  // One reply handed to request after request, as a session's caller does: nothing of an
  // earlier answer (a longer name, bytes, an identifier value) may show through a later one.
  snmp::Reply reused;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "reused, in order" : "reused, in reverse");
    for (size_t i = 0; i < cases.size(); ++i) check(cases[pass == 0 ? i : cases.size() - 1 - i], &reused);
  }

  snmp::Reply reply;
  int err = 0;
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

// An agent on a loopback port of its own that answers every GET a set time after it came:
// the request sent back as the response (same request id, community and bindings).
class SlowAgent {
 public:
  explicit SlowAgent(int delayMs) : m_delayMs(delayMs) {
    m_sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_sock < 0 || bind(m_sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(m_sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~SlowAgent() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_sock >= 0) close(m_sock);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
  int Received() const { return m_received.load(); }
  void SetDelayMs(int ms) { m_delayMs = ms; }

 private:
  struct Due {
    std::chrono::steady_clock::time_point at;
    std::string datagram;
    sockaddr_in from;
  };
  // The length field at `at`; false when it does not fit.
  static bool SkipLength(const std::string& d, size_t* at) {
    if (*at >= d.size()) return false;
    const unsigned char first = static_cast<unsigned char>(d[(*at)++]);
    if (first & 0x80) *at += first & 0x7F;
    return *at <= d.size();
  }
  // SEQUENCE { version, community, PDU }: the PDU's tag turned from GET into GetResponse.
  static bool AsResponse(std::string* d) {
    size_t at = 1;
    if (d->empty() || (*d)[0] != 0x30 || !SkipLength(*d, &at)) return false;
    for (int field = 0; field < 2; ++field) {
      ++at;  // the tag
      size_t lengthAt = at;
      if (!SkipLength(*d, &at)) return false;
      at += static_cast<unsigned char>((*d)[lengthAt]) & 0x7F;  // short form in these requests
    }
    if (at >= d->size() || static_cast<unsigned char>((*d)[at]) != 0xA0) return false;
    (*d)[at] = static_cast<char>(0xA2);
    return true;
  }
  void Serve() {
    std::vector<Due> due;
    while (!m_bStop) {
      pollfd p = {m_sock, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        char buffer[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(m_sock, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n > 0) {
          due.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(m_delayMs.load()),
                         std::string(buffer, static_cast<size_t>(n)), from});
          ++m_received;
        }
      }
      const auto now = std::chrono::steady_clock::now();
      for (auto it = due.begin(); it != due.end();) {
        if (it->at > now) {
          ++it;
          continue;
        }
        if (AsResponse(&it->datagram))
          sendto(m_sock, it->datagram.data(), it->datagram.size(), 0, reinterpret_cast<sockaddr*>(&it->from),
                 sizeof it->from);
        it = due.erase(it);
      }
    }
  }

  int m_sock = -1;
  int m_port = 0;
  std::atomic<int> m_delayMs;
  std::atomic<int> m_received{0};
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
};

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// A request's wait sleeps: while an agent takes 300 ms to answer, the waiting thread's own
// processor time stays a few milliseconds, its wait wakes only for its cancel looks, and the
// request's time-out (here past the answer) does not cut it short. A stop while it waits
// ends it within the cancel bound, on as little processor time.
TEST(NetSnmpManager, WaitSleepsUntilTheAnswerAndEndsWithinTheCancelBound) {
  SlowAgent agent(300);
  int err = 0;
  auto session = snmp::NetSnmpManagerInstance().Open({agent.Address(), "public", 2000, 1}, &err);
  ASSERT_NE(nullptr, session) << "errno " << err;

  const snmp::WaitCounts before = snmp::ReadWaitCounts();
  const auto begun = std::chrono::steady_clock::now();
  const double cpuBefore = ThreadCpuMs();
  snmp::Reply reply;
  ASSERT_TRUE(session->Request(snmp::PduKind::Get, O(".1.3.6.1.2.1.1.3.0"), &reply, &err)) << err;
  const double cpuMs = ThreadCpuMs() - cpuBefore;
  const auto waited = std::chrono::steady_clock::now() - begun;
  const snmp::WaitCounts after = snmp::ReadWaitCounts();
  EXPECT_EQ(snmp::kNoError, reply.errorStatus);
  EXPECT_EQ(".1.3.6.1.2.1.1.3.0", snmp::FormatOid(reply.var.name));
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(cpuMs, 5.0) << "the wait spun";
  EXPECT_EQ(1u, after.requests - before.requests);
  EXPECT_LE(after.wakeUps - before.wakeUps, 300u / snmp::kCancelBoundMs + 2) << "one sleep a cancel look";
  EXPECT_EQ(1, agent.Received()) << "no retry before its time-out";

  // The stop: the agent answers no sooner than the request's time-out now.
  agent.SetDelayMs(60000);
  auto silent = snmp::NetSnmpManagerInstance().Open({agent.Address(), "public", 20000, 0}, &err);
  ASSERT_NE(nullptr, silent) << "errno " << err;
  std::atomic<bool> ended{false};
  std::chrono::steady_clock::time_point endedAt;
  double stopCpuMs = 0;
  int stopErr = 0;
  bool stopAnswered = true;
  std::thread requester([&] {
    snmp::Reply r;
    const double cpu = ThreadCpuMs();
    stopAnswered = silent->Request(snmp::PduKind::Get, O(".1.3.6.1.2.1.1.3.0"), &r, &stopErr);
    stopCpuMs = ThreadCpuMs() - cpu;
    endedAt = std::chrono::steady_clock::now();
    ended = true;
  });
  // The moment under test: the request is out and waiting.
  while (agent.Received() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto cancelled = std::chrono::steady_clock::now();
  snmp::CancelRequests();
  requester.join();
  snmp::ResumeRequests();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(stopAnswered);
  EXPECT_EQ(ECANCELED, stopErr);
  // The bound, and room for the thread to be scheduled on a busy machine.
  EXPECT_LT(endedAt - cancelled, std::chrono::milliseconds(snmp::kCancelBoundMs + 150));
  EXPECT_LT(stopCpuMs, 5.0);
}

}  // namespace
