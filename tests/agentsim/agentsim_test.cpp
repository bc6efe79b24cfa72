// tav-agentsim against the snmpsim simulator: the same request datagrams to both, the
// answers compared byte for byte (fixed values) or by value within the time between the two
// reads (moving values).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/agentsim/agent_store.h"
#include "tests/agentsim/ber.h"
#include "tests/fakes/snmpsim_environment.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/free_port.h"

namespace fs = std::filesystem;
using agentsim::Oid;

namespace {

// The request types as they appear on the wire; a response carries 0xA2, which Decode insists on.
constexpr uint8_t kGet = 0xA0, kGetNext = 0xA1, kGetBulk = 0xA5;

// Seconds since 1970, the same base that --boot-time takes.
double Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return tv.tv_sec + tv.tv_usec / 1e6;
}

// Built from the inside out, because each element is written with the length of its finished
// contents. Version 0 is SNMPv1 and 1 is SNMPv2c. For GET and GET-NEXT second and third are the
// error status and index, left at 0; for GETBULK they are the non-repeaters and the repetitions.
std::string Request(int version, const std::string& community, uint8_t type, int requestId, const std::vector<Oid>& oids,
                    int second = 0, int third = 0) {
  std::string list;
  for (const Oid& oid : oids) {
    std::string bytes, binding;
    agentsim::OidContents(oid, &bytes);
    agentsim::AppendTlv(&binding, 0x06, bytes);
    // A request names objects without values, so each binding carries a null in the value's place.
    agentsim::AppendTlv(&binding, 0x05, "");
    agentsim::AppendTlv(&list, 0x30, binding);
  }
  std::string pdu, fields, message;
  agentsim::AppendTlv(&pdu, 0x02, agentsim::SignedContents(requestId));
  agentsim::AppendTlv(&pdu, 0x02, agentsim::SignedContents(second));
  agentsim::AppendTlv(&pdu, 0x02, agentsim::SignedContents(third));
  agentsim::AppendTlv(&pdu, 0x30, list);
  agentsim::AppendTlv(&fields, 0x02, agentsim::SignedContents(version));
  agentsim::AppendTlv(&fields, 0x04, community);
  agentsim::AppendTlv(&fields, type, pdu);
  agentsim::AppendTlv(&message, 0x30, fields);
  return message;
}

struct Binding {
  Oid oid;
  uint8_t tag = 0;
  std::string contents;
};

// raw keeps the whole datagram for the byte comparison, and the other fields are decoded from it.
// answered stays false until Ask has accepted a datagram.
struct Answer {
  bool answered = false;
  std::string raw;
  int64_t requestId = -1, errorStatus = 0, errorIndex = 0;
  std::vector<Binding> bindings;
};

// Each reader walks the contents of the element around it, with p and n reused for the current
// piece. Bindings are appended, so *pOut should start empty, and after a failure it may be partly
// filled.
bool Decode(const std::string& raw, Answer* pOut) {
  agentsim::BerReader message(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
  const uint8_t* p = nullptr;
  size_t n = 0;
  int64_t ignored = 0;
  uint8_t tag = 0;
  if (!message.Expect(0x30, &p, &n)) return false;
  agentsim::BerReader fields(p, n);
  // The version and community are stepped over without being checked; only a response PDU is
  // accepted.
  if (!fields.ReadInteger(&ignored) || !fields.Expect(0x04, &p, &n) || !fields.Next(&tag, &p, &n) || tag != 0xA2)
    return false;
  agentsim::BerReader pdu(p, n);
  if (!pdu.ReadInteger(&pOut->requestId) || !pdu.ReadInteger(&pOut->errorStatus) || !pdu.ReadInteger(&pOut->errorIndex) ||
      !pdu.Expect(0x30, &p, &n))
    return false;
  agentsim::BerReader list(p, n);
  while (!list.AtEnd()) {
    if (!list.Expect(0x30, &p, &n)) return false;
    agentsim::BerReader binding(p, n);
    Binding b;
    if (!binding.Expect(0x06, &p, &n) || !agentsim::DecodeOid(p, n, &b.oid) || !binding.Next(&b.tag, &p, &n))
      return false;
    // p points into the caller's datagram, so the bytes are copied for the binding to outlive it.
    b.contents.assign(reinterpret_cast<const char*>(p), n);
    pOut->bindings.push_back(std::move(b));
  }
  return true;
}

// A UDP client of one simulator.
class Client {
 public:
  // The socket is not connected, so each send names the loopback address and port stored here.
  explicit Client(int port) : m_fd(socket(AF_INET, SOCK_DGRAM, 0)) {
    m_addr.sin_family = AF_INET;
    m_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_addr.sin_port = htons(static_cast<uint16_t>(port));
  }
  ~Client() { close(m_fd); }

  // Sent up to three times when no answer comes; an answer to an earlier try (another
  // request id) is passed over.
  Answer Ask(const std::string& request, int waitMs = 3000) {
    Answer answer;
    // The id is read back out of the encoded request, so callers need not pass it separately.
    int64_t wantId = -1;
    {
      Answer sent;
      agentsim::BerReader message(reinterpret_cast<const uint8_t*>(request.data()), request.size());
      const uint8_t* p = nullptr;
      size_t n = 0;
      int64_t version = 0;
      uint8_t tag = 0;
      if (message.Expect(0x30, &p, &n)) {
        agentsim::BerReader fields(p, n);
        if (fields.ReadInteger(&version) && fields.Expect(0x04, &p, &n) && fields.Next(&tag, &p, &n)) {
          agentsim::BerReader pdu(p, n);
          pdu.ReadInteger(&wantId);
        }
      }
    }
    // Silence costs three full waits: about 9 seconds at the default, about 0.9 with the 300 ms
    // passed where no answer is expected.
    for (int attempt = 0; attempt < 3 && !answer.answered; ++attempt) {
      sendto(m_fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&m_addr), sizeof m_addr);
      pollfd p{m_fd, POLLIN, 0};
      // A datagram that does not match leaves answered false, so the loop polls again with a fresh
      // wait before the request is resent.
      while (!answer.answered && poll(&p, 1, waitMs) == 1) {
        char buffer[65536];
        const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        Answer candidate;
        candidate.raw.assign(buffer, static_cast<size_t>(got));
        // Decode reads candidate.raw while filling the other fields of the same object; this works
        // because it does not write raw.
        if (Decode(candidate.raw, &candidate) && candidate.requestId == wantId) {
          candidate.answered = true;
          answer = std::move(candidate);
        }
      }
    }
    return answer;
  }

 private:
  int m_fd;
  sockaddr_in m_addr{};
};

// Looks only at the top level of the folder, where the file's stem is its community. Sorted
// because directory order is unspecified.
std::vector<std::string> FixtureCommunities() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tavtest::AgentFixturesDir()))
    if (entry.path().extension() == ".snmprec") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// {1, 3, 6} gives ".1.3.6", which reads better in a failure message than a vector.
std::string Dotted(const Oid& oid) {
  std::string text;
  for (uint32_t arc : oid) text += "." + std::to_string(arc);
  return text;
}

TEST(Agentsim, AnswersEveryFixtureAgentAsSnmpsimDoes) {
  tavtest::SnmpsimProcess reference(tavtest::AgentFixturesDir());
  // Ours on a second address as well: every agent answers on each.
  const int secondPort = tavtest::FreeLoopbackPort(SOCK_DGRAM);
  tavtest::SnmpsimProcess ours(tavtest::AgentFixturesDir(), tavtest::SimulatorProgram::Agentsim,
                               {"--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(secondPort)});
  std::string error;
  ASSERT_TRUE(reference.Start(&error)) << error;
  ASSERT_TRUE(ours.Start(&error)) << error;
  Client snmpsim(reference.Port()), agentsim(ours.Port());
  int requestId = 1000;
  // Both simulators get the identical datagram, request id included, so whole answers can be
  // compared. The reference's answer is returned, so a walk follows the reference even after a
  // mismatch.
  auto same = [&](const std::string& request, const std::string& what) {
    const Answer want = snmpsim.Ask(request), got = agentsim.Ask(request);
    EXPECT_EQ(want.answered, got.answered) << what;
    EXPECT_EQ(want.raw, got.raw) << what;
    return want;
  };

  const Oid start = {1, 3};
  for (const std::string& community : FixtureCommunities()) {
    SCOPED_TRACE(community);
    // SNMPv1 GET-NEXT walk to the end (noSuchName), with a GET of every object on the way
    // (Counter64 answers genErr in SNMPv1).
    std::vector<Oid> walked;
    Oid at = start;
    // The guard bounds a walk that would otherwise never end, as when an answer repeats the
    // identifier asked from.
    for (int guard = 0; guard < 5000; ++guard) {
      const Answer a = same(Request(0, community, kGetNext, ++requestId, {at}), community + " next " + Dotted(at));
      if (!a.answered || a.errorStatus != 0 || a.bindings.size() != 1) break;
      at = a.bindings[0].oid;
      walked.push_back(at);
      same(Request(0, community, kGet, ++requestId, {at}), community + " get " + Dotted(at));
    }
    // Without this, a walk that broke off at its first step would pass with almost nothing
    // compared.
    EXPECT_GT(walked.size(), 3u);
    // SNMPv2c GETBULK walk of two columns at once, ending in endOfMibView.
    std::vector<Oid> row = {start, walked.size() > 5 ? walked[5] : start};
    for (int guard = 0; guard < 5000; ++guard) {
      const Answer a = same(Request(1, community, kGetBulk, ++requestId, row, 0, 16), community + " bulk " + Dotted(row[0]));
      if (!a.answered || a.bindings.size() < 2) break;
      // The answer alternates between the columns, so its last two bindings are where each column
      // stopped, and the next request starts there. Two columns of 16 repetitions fill 32
      // bindings, and numbers 30 and 31 carry on.
      row = {a.bindings[a.bindings.size() - 2].oid, a.bindings.back().oid};
      // 0x82 is endOfMibView. Both columns must show it, as one can run out while the other still
      // has rows.
      if (a.bindings.back().tag == 0x82 && a.bindings[a.bindings.size() - 2].tag == 0x82) break;
    }
  }

  // The edges, on one agent: several bindings, missing objects in both versions, non-
  // repeaters, a walk from past the end, and an unknown community (no answer from either).
  const std::string c = "snmpvalues";
  const Oid missing = {1, 3, 6, 1, 4, 1, 32473, 99, 77};
  const Oid sysUpTime = {1, 3, 6, 1, 2, 1, 1, 3, 0};
  // A first arc of 2 sorts after every identifier that begins with 1, so a next from here should
  // find nothing.
  const Oid past = {2, 5};
  struct Edge { const char* name; std::string request; };
  // Each request takes its own id, which lets Ask pass over a late answer to another one. The
  // non-repeater case asks for one object after sysUpTime and up to eight after start, nine
  // bindings at most.
  const Edge edges[] = {
      {"v1 get, second missing", Request(0, c, kGet, ++requestId, {sysUpTime, missing})},
      {"v2c get missing", Request(1, c, kGet, ++requestId, {missing, sysUpTime})},
      {"v2c next past the end", Request(1, c, kGetNext, ++requestId, {past})},
      {"v1 next past the end", Request(0, c, kGetNext, ++requestId, {start, past})},
      {"v2c bulk with a non-repeater", Request(1, c, kGetBulk, ++requestId, {sysUpTime, start}, 1, 8)},
      {"v2c bulk past the end", Request(1, c, kGetBulk, ++requestId, {past}, 0, 4)},
  };
  for (const auto& e : edges) {
    SCOPED_TRACE(e.name);
    // Two silent simulators would compare equal, so an answer is required as well.
    EXPECT_TRUE(same(e.request, e.name).answered);
  }
  Client second(secondPort);
  const std::string onSecond = Request(0, "server-linux", kGet, ++requestId, {sysUpTime});
  EXPECT_EQ(snmpsim.Ask(onSecond).raw, second.Ask(onSecond).raw);
  EXPECT_FALSE(agentsim.Ask(Request(0, "no-such-agent", kGet, ++requestId, {sysUpTime}), 300).answered);
  EXPECT_FALSE(agentsim.Ask(Request(0, c, kGetBulk, ++requestId, {sysUpTime}), 300).answered);  // no GETBULK in v1
}

// Reads big-endian contents. The zero byte BER puts before a set top bit adds nothing: 00 FF FF FF
// FF gives 4294967295.
uint64_t Unsigned(const std::string& contents) {
  uint64_t v = 0;
  for (unsigned char c : contents) v = (v << 8) | c;
  return v;
}

// A fixture agent with moving values, as the demo makes them: the up time at 100 ticks a
// second, octet counters at their rates (one set to wrap soon after the start), and gauges
// on sine waves; *pRates gets how fast each moves (per second, at most).
std::string MovingAgent(std::map<Oid, double>* pRates, double wrapAt, Oid* pWrapping) {
  std::ifstream in(tavtest::AgentFixturesDir() + "/server-win.snmprec");
  std::ostringstream out;
  std::string line;
  int ordinal = 0;
  bool wrapSet = false;
  while (std::getline(in, line)) {
    // Counts every line, changed or not, and so varies the rates and paces below from line to
    // line.
    ++ordinal;
    const size_t bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
    const std::string oidText = line.substr(0, bar1), tag = line.substr(bar1 + 1, bar2 - bar1 - 1);
    const std::string value = line.substr(bar2 + 1);
    Oid oid;
    std::stringstream parts(oidText);
    // The identifiers must have no leading dot, since the empty first piece would make stoul
    // throw.
    for (std::string arc; std::getline(parts, arc, '.');) oid.push_back(static_cast<uint32_t>(std::stoul(arc)));
    if (oidText == "1.3.6.1.2.1.1.3.0") {
      out << oidText << "|67:numeric|initial=" << value << ",rate=100\n";
      (*pRates)[oid] = 100;
    } else if (tag == "65") {
      const int rate = 4000 + ordinal * 7;
      // The first counter starts just below the top: it has wrapped by the time it is read.
      const double initial = wrapSet ? std::stod(value) : 4294967295.0 - wrapAt * rate;
      if (!wrapSet) *pWrapping = oid;
      wrapSet = true;
      out << oidText << "|65:numeric|initial=" << static_cast<uint64_t>(initial) << ",rate=" << rate << ",wrap=1\n";
      (*pRates)[oid] = rate;
    } else if (tag == "66") {
      const double level = std::stod(value), swing = std::max(1.0, level * 0.3), pace = 0.03 + 0.011 * (ordinal % 7);
      out << oidText << "|66:numeric|function=sin,rate=" << pace << ",scale=" << swing << ",offset=" << level
          << ",max=100000000\n";
      (*pRates)[oid] = swing * pace;
    } else {
      out << line << "\n";
    }
  }
  return out.str();
}

// The reference must start first: its time zero is worked out from its up time and handed to the
// second simulator. With separate time zeros every moving value would differ by the gap between
// the two starts.
TEST(Agentsim, MovingValuesFollowSnmpsim) {
  tavtest::TempDir data;
  std::map<Oid, double> rates;
  Oid wrapping;
  data.Write("moving/server-moving.snmprec", MovingAgent(&rates, 0.001, &wrapping));
  tavtest::SnmpsimProcess reference(data.File("moving"));
  std::string error;
  ASSERT_TRUE(reference.Start(&error)) << error;
  Client snmpsim(reference.Port());
  const Oid sysUpTime = {1, 3, 6, 1, 2, 1, 1, 3, 0};
  // The reference's time zero, from its up time (100 ticks a second from 123456).
  const double before = Now();
  const Answer ticks = snmpsim.Ask(Request(0, "server-moving", kGet, 1, {sysUpTime}));
  ASSERT_TRUE(ticks.answered && ticks.bindings.size() == 1);
  // The reading is placed midway between sending and receiving. An up time of 123656 is 200 ticks
  // past the initial value, so time zero lies 2 seconds before that midpoint.
  const double boot = (before + Now()) / 2 - (Unsigned(ticks.bindings[0].contents) - 123456.0) / 100.0;
  char bootText[64];
  std::snprintf(bootText, sizeof bootText, "--boot-time=%.3f", boot);
  tavtest::SnmpsimProcess ours(data.File("moving"), tavtest::SimulatorProgram::Agentsim, {bootText});
  ASSERT_TRUE(ours.Start(&error)) << error;
  Client agentsim(ours.Port());

  int requestId = 10, moving = 0, wrapped = 0;
  Oid at = {1, 3};
  for (int guard = 0; guard < 5000; ++guard) {
    const std::string request = Request(0, "server-moving", kGetNext, ++requestId, {at});
    const double asked = Now();
    const Answer want = snmpsim.Ask(request), got = agentsim.Ask(request);
    const double apart = Now() - asked + 0.05;  // and the time zero's own uncertainty
    ASSERT_TRUE(want.answered && got.answered);
    // The SNMPv1 walk ends in an error status; that last answer holds no moving value and must
    // match byte for byte.
    if (want.errorStatus != 0) {
      EXPECT_EQ(want.raw, got.raw);
      break;
    }
    ASSERT_EQ(1u, want.bindings.size());
    ASSERT_EQ(1u, got.bindings.size());
    const Binding& w = want.bindings[0];
    const Binding& g = got.bindings[0];
    at = w.oid;
    EXPECT_EQ(Dotted(w.oid), Dotted(g.oid));
    EXPECT_EQ(w.tag, g.tag) << Dotted(at);
    auto rate = rates.find(at);
    // Objects MovingAgent left unchanged have no rate, and their answers must be identical.
    if (rate == rates.end()) {
      EXPECT_EQ(want.raw, got.raw) << Dotted(at);
      continue;
    }
    ++moving;
    const double a = static_cast<double>(Unsigned(w.contents)), b = static_cast<double>(Unsigned(g.contents));
    double distance = std::fabs(a - b);
    if (w.tag == 0x41) {
      // With one reading at 4294967290 and the other at 5 the plain difference is 4294967285, but
      // the way across the wrap is 10.
      distance = std::min(distance, 4294967295.0 - distance);  // across the wrap
      // The counter began just under the top, so a reading below 1e6 shows it has wrapped. At 4070
      // a second it needs about four minutes to climb past that bound.
      if (at == wrapping && a < 1e6 && b < 1e6) ++wrapped;
    }
    // The allowance is the furthest the value can move in the time between the reads, plus 1 for
    // rounding: at 4070 a second and 0.06 seconds apart, 245.2.
    EXPECT_LE(distance, rate->second * apart + 1.0) << Dotted(at) << " snmpsim " << a << " ours " << b;
  }
  // Makes sure the walk met enough moving objects for the comparison to mean something.
  EXPECT_GT(moving, 50);
  EXPECT_EQ(1, wrapped);  // the counter set to wrap has wrapped in both
}

}  // namespace
