// Requests per second of one agent simulator process: SERVERS copies of the fixture server
// (each its own community) served by one tav-agentsim, walked by CLIENTS threads with SNMPv1
// GET-NEXT and GET, one request at a time each, as the engine's workers ask. With
// --snmpsim the snmpsim simulator is measured the same way, for the ratio.
//   agent_simulator_bench [--snmpsim] [SERVERS] [CLIENTS] [SECONDS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/agentsim/ber.h"
#include "tests/fakes/snmpsim_environment.h"
#include "tests/fakes/temp_dir.h"

namespace {

// Builds the message from the inside out, because a BER length stands before its contents and
// AppendTlv therefore needs each part finished before the next one wraps it. One binding goes into
// the list, the list into the PDU, the PDU into the message.
std::string Request(const std::string& community, uint8_t type, int requestId, const std::vector<uint32_t>& oid) {
  std::string bytes, binding, list, pdu, fields, message;
  agentsim::OidContents(oid, &bytes);
  agentsim::AppendTlv(&binding, 0x06, bytes);
  // A request names an object without a value, so a NULL fills the value's place in the binding.
  agentsim::AppendTlv(&binding, 0x05, "");
  agentsim::AppendTlv(&list, 0x30, binding);
  // Request id, error status, error index, then the bindings: NextOid reads a response in this
  // same order.
  agentsim::AppendTlv(&pdu, 0x02, agentsim::SignedContents(requestId));
  agentsim::AppendTlv(&pdu, 0x02, agentsim::SignedContents(0));
  agentsim::AppendTlv(&pdu, 0x02, agentsim::SignedContents(0));
  agentsim::AppendTlv(&pdu, 0x30, list);
  // Version 0 on the wire means SNMPv1.
  agentsim::AppendTlv(&fields, 0x02, agentsim::SignedContents(0));
  agentsim::AppendTlv(&fields, 0x04, community);
  agentsim::AppendTlv(&fields, type, pdu);
  agentsim::AppendTlv(&message, 0x30, fields);
  return message;
}

// The first binding's identifier of a response, or empty.
std::vector<uint32_t> NextOid(const char* data, size_t size, bool* pError) {
  // Goes down one level at a time: each reader covers just the contents the reader above it found,
  // so p and n can be reused. The error flag is set before the first read, so that every early
  // return reports a failure, even if DecodeOid has already put something into oid.
  agentsim::BerReader message(reinterpret_cast<const uint8_t*>(data), size);
  const uint8_t* p = nullptr;
  size_t n = 0;
  int64_t v = 0, status = 0;
  uint8_t tag = 0;
  std::vector<uint32_t> oid;
  *pError = true;
  if (!message.Expect(0x30, &p, &n)) return oid;
  agentsim::BerReader fields(p, n);
  // Version, request id and error index go into v just to get past them; the error status alone is
  // kept.
  if (!fields.ReadInteger(&v) || !fields.Expect(0x04, &p, &n) || !fields.Next(&tag, &p, &n)) return oid;
  agentsim::BerReader pdu(p, n);
  if (!pdu.ReadInteger(&v) || !pdu.ReadInteger(&status) || !pdu.ReadInteger(&v) || !pdu.Expect(0x30, &p, &n))
    return oid;
  agentsim::BerReader list(p, n);
  if (!list.Expect(0x30, &p, &n)) return oid;
  agentsim::BerReader binding(p, n);
  if (!binding.Expect(0x06, &p, &n) || !agentsim::DecodeOid(p, n, &oid)) return oid;
  *pError = status != 0;
  // An SNMPv1 agent answers a GET-NEXT past its last object with a nonzero status, so this flag
  // also marks the end of a walk.
  return oid;
}

// Requests answered per second over the measured time.
double Measure(int port, int servers, int clients, int seconds) {
  // The threads use these counters by reference, so they must be joined before this function
  // returns. The client number c is captured by value, since the loop goes on changing it.
  std::atomic<long long> answered{0}, lost{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      // Each client has a socket of its own. Connecting a UDP socket fixes the peer, so send and
      // recv need no address and a client receives no other client's answers.
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(port));
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      // Request ids start a million apart, client 3 at 3000000. All starts are even, so each
      // client opens with a GET-NEXT.
      int server = c % servers, requestId = c * 1000000;
      std::vector<uint32_t> at = {1, 3};
      char community[32];
      // Must give the same name as the files main writes: server 7 is bench-00007 in both places.
      std::snprintf(community, sizeof community, "bench-%05d", server);
      char buffer[65536];
      while (!stop.load(std::memory_order_relaxed)) {
        // Every other request a GET of the object just walked to, as a sample's GETs are.
        const bool get = (requestId & 1) != 0 && at.size() > 2;
        // The kind was chosen from the id before this increment: with requestId 0 a GET-NEXT goes
        // out as id 1, then with requestId 1 a GET of the object found goes out as id 2.
        const std::string request = Request(community, get ? 0xA0 : 0xA1, ++requestId, at);
        send(fd, request.data(), request.size(), 0);
        pollfd p{fd, POLLIN, 0};
        // After 2 s without an answer the client goes on from the same object.
        if (poll(&p, 1, 2000) != 1) {
          ++lost;
          continue;
        }
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) continue;
        ++answered;
        // The answer to a GET is counted but not parsed, as it doesn't move the walk.
        if (get) continue;
        bool error = false;
        std::vector<uint32_t> next = NextOid(buffer, static_cast<size_t>(got), &error);
        // At the end of a walk the client skips ahead by the number of clients: with 100 servers
        // and 16 clients, client 3 walks 3, 19, 35 and so on to 99, then 15.
        if (error || next.empty()) {
          at = {1, 3};
          server = (server + clients) % servers;
          std::snprintf(community, sizeof community, "bench-%05d", server);
        } else {
          at = next;
        }
      }
      close(fd);
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // warm up
  // The clients are already running, so the answers of the warm-up second are subtracted.
  const long long before = answered.load();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long long count = answered.load() - before;
  // Divides by the time really passed, since sleep_for may sleep longer than asked.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A client looks at the flag between requests, so a join can wait for a poll of up to 2 s.
  stop = true;
  for (auto& t : threads) t.join();
  if (lost.load() > 0) std::printf("  (%lld requests went unanswered for 2 s)\n", lost.load());
  return count / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  bool withSnmpsim = false;
  std::vector<const char*> args = {argv[0]};
  // The flag is taken out wherever it stands, so the numbers keep their positions: "--snmpsim 50"
  // still means 50 servers.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--snmpsim") == 0) withSnmpsim = true;
    else args.push_back(argv[i]);
  }
  // atoi gives 0 for text that is no number; the floor of 1 also keeps Measure from taking a
  // remainder by zero.
  const int servers = args.size() > 1 ? std::max(1, std::atoi(args[1])) : 100;
  const int clients = args.size() > 2 ? std::max(1, std::atoi(args[2])) : 16;
  const int seconds = args.size() > 3 ? std::max(1, std::atoi(args[3])) : 10;

  std::ifstream in(tavtest::AgentFixturesDir() + "/server-win.snmprec");
  const std::string fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tavtest::TempDir data;
  char name[64];
  for (int i = 0; i < servers; ++i) {
    std::snprintf(name, sizeof name, "agents/bench-%05d.snmprec", i);
    data.Write(name, fixture);
  }
  std::printf("%d agents of %s, %d clients one request at a time, %u processors (shared with other work)\n", servers,
              "server-win", clients, std::thread::hardware_concurrency());
  std::fflush(stdout);
  tavtest::SnmpsimProcess ours(data.File("agents"), tavtest::SimulatorProgram::Agentsim);
  std::string error;
  if (!ours.Start(&error)) {
    std::fprintf(stderr, "tav-agentsim: %s\n", error.c_str());
    return 1;
  }
  const double rate = Measure(ours.Port(), servers, clients, seconds);
  std::printf("tav-agentsim: %.0f requests/s in one process\n", rate);
  std::fflush(stdout);
  if (withSnmpsim) {
    tavtest::SnmpsimProcess reference(data.File("agents"));
    if (!reference.Start(&error)) {
      std::fprintf(stderr, "snmpsim: %s\n", error.c_str());
      return 1;
    }
    const double referenceRate = Measure(reference.Port(), servers, clients, seconds);
    std::printf("snmpsim: %.0f requests/s in one process; tav-agentsim / snmpsim = %.1f\n", referenceRate,
                rate / referenceRate);
  }
  return 0;
}
