// Floors under the engine's SNMP sampling: net-snmp's single-session API alone making the
// requests of the engine's samples (as the engine made them, captured by
// engine_throughput_bench), one variable per request, a session opened and closed for each
// of the engine's sessions. It prints the CPU time per sample, which no engine can go below
// with this library when it drives it the same way.
//
//   snmp_floor_bench --paced DRIVERS INTERVAL SECONDS SERVER_FILE REQUEST_FILE
// drives the servers as the engine does: every server falls due once an INTERVAL, at whole
// seconds spread over the interval; DRIVERS threads take the samples in the order they fall
// due (each second's in server order, going round the agents), each sleeping until the one
// it took is due, so the samples of a second go out in a burst at its start. DRIVERS = the engine's workers in use is the engine's own
// way. Each request waits in net-snmp's own synchronous call (snmp_sess_synch_response), the
// wait a user of the library would pick: it sleeps in select until the answer or the next
// retry. It runs for SECONDS. SERVER_FILE: one server a line, "AGENT COMMUNITY".
//
//   snmp_floor_bench --round SLOTS INTERVAL SECONDS SERVER_FILE REQUEST_FILE
// makes the same samples at the same times from one thread that keeps a request out at SLOTS
// samples at once (a whole number a simulator, so going round the agents), each sample's
// requests still one after another: no thread waits idle on an answer, so this is the
// cheapest driver of the library at the engine's rate, the true floor, as long as it keeps
// the schedule; with too few slots it starts samples late and then runs flat out (the count
// started a second or more late is printed).
//
//   snmp_floor_bench AGENT COMMUNITY REQUEST_FILE [CYCLES]
// replays the requests flat out from one thread against one agent, CYCLES times: not a floor
// (a lone process waiting on one agent pays for waking processors at nearly every request),
// kept to show what that costs on a machine.
//
// REQUEST_FILE: one request a line, "get .1.3.6..." or "next .1.3.6..."; a line "sample"
// opens the next sample (its first session), a line "session" the next session of the
// same sample (the counter checks between samples). Without either, it is one sample.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Request {
  bool next = false;
  std::vector<oid> name;
};
using Session = std::vector<Request>;
using Sample = std::vector<Session>;

bool ReadRequests(const std::string& path, std::vector<Sample>* pOut) {
  std::ifstream in(path);
  std::string kind, text;
  pOut->assign(1, Sample(1));
  while (in >> kind) {
    if (kind == "sample" || kind == "session") {
      if (pOut->back().back().empty()) continue;
      if (kind == "sample") pOut->emplace_back(1);
      else pOut->back().emplace_back();
      continue;
    }
    if (!(in >> text)) break;
    Request r;
    r.next = kind == "next";
    std::stringstream parts(text.substr(text[0] == '.' ? 1 : 0));
    for (std::string arc; std::getline(parts, arc, '.');) r.name.push_back(std::strtoul(arc.c_str(), nullptr, 10));
    pOut->back().back().push_back(std::move(r));
  }
  if (pOut->back().back().empty()) pOut->back().pop_back();
  if (pOut->back().empty()) pOut->pop_back();
  return !pOut->empty();
}

struct Server {
  std::string agent;
  std::string community;
};

bool ReadServers(const std::string& path, std::vector<Server>* pOut) {
  std::ifstream in(path);
  Server s;
  while (in >> s.agent >> s.community) pOut->push_back(s);
  return !pOut->empty();
}

void InitLibrary() {
  setenv("MIBS", "", 0);
  setenv("MIBDIRS", "", 0);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, "/dev/null");
  init_snmp("snmp_floor_bench");
}

// A session to the server's agent, as the engine opens it; null when none can be opened.
void* OpenSession(const Server& server) {
  netsnmp_session settings;
  snmp_sess_init(&settings);
  std::string peer = server.agent, community = server.community;
  settings.peername = peer.data();
  settings.version = SNMP_VERSION_1;
  settings.community = reinterpret_cast<u_char*>(community.data());
  settings.community_len = community.size();
  settings.timeout = 1000000;
  settings.retries = 3;
  return snmp_sess_open(&settings);
}

// One session's requests to one agent, as the engine's session makes them; the count of
// requests left unanswered, or -1 when no session could be opened.
int RunSession(const Server& server, const Session& requests) {
  void* session = OpenSession(server);
  if (session == nullptr) return -1;
  int failures = 0;
  for (const Request& r : requests) {
    netsnmp_pdu* pdu = snmp_pdu_create(r.next ? SNMP_MSG_GETNEXT : SNMP_MSG_GET);
    snmp_add_null_var(pdu, r.name.data(), r.name.size());
    netsnmp_pdu* response = nullptr;
    if (snmp_sess_synch_response(session, pdu, &response) != STAT_SUCCESS) ++failures;
    if (response != nullptr) snmp_free_pdu(response);
  }
  snmp_sess_close(session);
  return failures;
}

size_t CountRequests(const std::vector<Sample>& samples, bool next) {
  size_t n = 0;
  for (const Sample& sample : samples)
    for (const Session& session : sample)
      for (const Request& r : session) n += r.next == next ? 1 : 0;
  return n;
}

int Lone(const std::string& agent, const std::string& community, const std::vector<Sample>& samples, int cycles) {
  const Server server{agent, community};
  int failures = 0;
  size_t sessions = 0;
  for (const Sample& sample : samples) sessions += sample.size();
  const double cpuStart = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (int c = 0; c < cycles; ++c)
    for (const Sample& sample : samples)
      for (const Session& session : sample) {
        const int failed = RunSession(server, session);
        if (failed < 0) {
          std::fprintf(stderr, "no session to %s\n", agent.c_str());
          return 1;
        }
        failures += failed;
      }
  const double cpu = CpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double perSample = 1000.0 / (static_cast<double>(cycles) * samples.size());
  std::printf("lone: %d cycles of %zu samples in %zu sessions (%zu GET and %zu GET-NEXT a cycle), %.3f ms CPU per sample, "
              "%.3f ms wall per sample, %d unanswered\n",
              cycles, samples.size(), sessions, CountRequests(samples, false), CountRequests(samples, true),
              perSample * cpu, perSample * wall, failures);
  return failures == 0 ? 0 : 1;
}

std::chrono::system_clock::time_point WholeSecond(long long second) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(second));
}

// A sample due at a whole second: which server, and which of the recorded samples it makes.
struct Due {
  long long second;
  size_t server;
  size_t sample;
};

// Server i falls due at second i * interval / servers of every interval: each second's
// samples are consecutive servers, which lie on consecutive agents. The run's samples in the
// order they fall due, from the next whole second on.
std::vector<Due> Schedule(size_t count, int interval, int seconds, size_t sampleCount) {
  const long long first = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count() + 1;
  std::vector<Due> schedule;
  for (long long s = 0; s < seconds; ++s)
    for (size_t i = 0; i < count; ++i)
      if (static_cast<long long>(i * interval / count) == s % interval)
        schedule.push_back({first + s, i, (i + static_cast<size_t>(s / interval)) % sampleCount});
  return schedule;
}

struct Tally {
  long long sessions = 0, requests = 0, failures = 0, unopened = 0, late = 0;
};

void PrintTally(const char* mode, const std::string& drivers, size_t servers, int interval, int seconds,
                size_t samples, const Tally& t, double cpu) {
  const double n = static_cast<double>(samples);
  std::printf("%s: %s, %zu servers at %d s for %d s: %zu samples (%lld sessions, %lld requests, %.1f a sample), "
              "%.3f ms CPU per sample, %lld started a second or more late, %lld unanswered, %lld sessions not opened\n",
              mode, drivers.c_str(), servers, interval, seconds, samples, t.sessions, t.requests,
              n > 0 ? t.requests / n : 0.0, n > 0 ? 1000.0 * cpu / n : 0.0, t.late, t.failures, t.unopened);
}

int Paced(int drivers, int interval, int seconds, const std::vector<Server>& servers,
          const std::vector<Sample>& samples) {
  const std::vector<Due> schedule = Schedule(servers.size(), interval, seconds, samples.size());
  std::atomic<size_t> next{0};
  std::atomic<long long> sessionsRun{0}, requestsRun{0}, failures{0}, unopened{0}, late{0};
  // A driver takes the next sample, sleeping first until it is due, as a worker does.
  auto driver = [&] {
    for (size_t k; (k = next.fetch_add(1)) < schedule.size();) {
      const Due& due = schedule[k];
      if (std::chrono::system_clock::now() < WholeSecond(due.second)) std::this_thread::sleep_until(WholeSecond(due.second));
      else if (std::chrono::system_clock::now() >= WholeSecond(due.second + 1)) ++late;
      for (const Session& session : samples[due.sample]) {
        const int failed = RunSession(servers[due.server], session);
        if (failed < 0) ++unopened;
        else failures += failed;
        ++sessionsRun;
        requestsRun += static_cast<long long>(session.size());
      }
    }
  };

  const double cpuStart = CpuSeconds();
  std::vector<std::thread> threads;
  for (int d = 0; d < drivers; ++d) threads.emplace_back(driver);
  for (std::thread& t : threads) t.join();
  const double cpu = CpuSeconds() - cpuStart;
  const Tally tally{sessionsRun.load(), requestsRun.load(), failures.load(), unopened.load(), late.load()};
  PrintTally("paced", std::to_string(drivers) + (drivers == 1 ? " thread" : " threads") +
                        " waiting in net-snmp's own synchronous call (snmp_sess_synch_response)",
             servers.size(), interval,
             seconds, schedule.size(), tally, cpu);
  return tally.failures == 0 && tally.unopened == 0 ? 0 : 1;
}

// One sample in flight in the round: its session to the server's agent, and where it is.
struct Slot {
  const Due* due = nullptr;  // null: free
  void* session = nullptr;
  size_t sessionIndex = 0, requestIndex = 0;
  bool waiting = false;   // a request is out
  bool answered = false;  // its answer (or its time-out) came
  bool failed = false;
};

int OnAnswer(int operation, netsnmp_session*, int, netsnmp_pdu*, void* magic) {
  Slot* slot = static_cast<Slot*>(magic);
  slot->answered = true;
  slot->failed = operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE;
  return 1;
}

// One thread with a request out at each of SLOTS samples at once (a whole number a simulator:
// the samples due together lie on consecutive agents), each sample's requests still one after
// another in the engine's order: the library's cost without a thread waiting on each answer.
int Round(int slots, int interval, int seconds, const std::vector<Server>& servers,
          const std::vector<Sample>& samples) {
  const std::vector<Due> schedule = Schedule(servers.size(), interval, seconds, samples.size());
  std::vector<Slot> round(static_cast<size_t>(slots));
  size_t next = 0, busy = 0;
  Tally tally;
  auto send = [&](Slot& slot) {
    const Request& r = samples[slot.due->sample][slot.sessionIndex][slot.requestIndex];
    netsnmp_pdu* pdu = snmp_pdu_create(r.next ? SNMP_MSG_GETNEXT : SNMP_MSG_GET);
    snmp_add_null_var(pdu, r.name.data(), r.name.size());
    slot.answered = slot.failed = false;
    slot.waiting = snmp_sess_async_send(slot.session, pdu, OnAnswer, &slot) != 0;
    if (!slot.waiting) {
      snmp_free_pdu(pdu);
      slot.answered = slot.failed = true;
    }
    ++tally.requests;
  };
  // Opens the slot's next session, or frees the slot when its sample has no more.
  auto openNext = [&](Slot& slot) {
    for (; slot.sessionIndex < samples[slot.due->sample].size(); ++slot.sessionIndex) {
      ++tally.sessions;
      slot.session = OpenSession(servers[slot.due->server]);
      if (slot.session != nullptr) {
        slot.requestIndex = 0;
        send(slot);
        return;
      }
      ++tally.unopened;
    }
    slot.due = nullptr;
    --busy;
  };

  const double cpuStart = CpuSeconds();
  while (next < schedule.size() || busy > 0) {
    const auto now = std::chrono::system_clock::now();
    for (Slot& slot : round) {
      if (slot.due != nullptr || next >= schedule.size() || now < WholeSecond(schedule[next].second)) continue;
      slot.due = &schedule[next++];
      if (now >= WholeSecond(slot.due->second + 1)) ++tally.late;
      slot.sessionIndex = 0;
      ++busy;
      openNext(slot);
    }
    if (busy == 0) {
      if (next < schedule.size()) std::this_thread::sleep_until(WholeSecond(schedule[next].second));
      continue;
    }
    fd_set readable;
    FD_ZERO(&readable);
    int fds = 0, block = 0;
    timeval wait{1, 0};
    for (Slot& slot : round)
      if (slot.waiting) snmp_sess_select_info(slot.session, &fds, &readable, &wait, &block);
    // Not past the next due second while a slot is free.
    if (busy < round.size() && next < schedule.size()) {
      const auto until = WholeSecond(schedule[next].second) - std::chrono::system_clock::now();
      const long long us = std::max<long long>(0, std::chrono::duration_cast<std::chrono::microseconds>(until).count());
      if (us < wait.tv_sec * 1000000LL + wait.tv_usec) wait = {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    }
    const int ready = select(fds, &readable, nullptr, nullptr, &wait);
    for (Slot& slot : round) {
      if (!slot.waiting) continue;
      if (ready > 0) snmp_sess_read(slot.session, &readable);
      else if (ready == 0) snmp_sess_timeout(slot.session);
    }
    for (Slot& slot : round) {
      if (slot.due == nullptr || !slot.answered) continue;
      slot.waiting = false;
      if (slot.failed) ++tally.failures;
      if (++slot.requestIndex < samples[slot.due->sample][slot.sessionIndex].size()) {
        send(slot);
        continue;
      }
      snmp_sess_close(slot.session);
      slot.session = nullptr;
      ++slot.sessionIndex;
      openNext(slot);
    }
  }
  const double cpu = CpuSeconds() - cpuStart;
  PrintTally("round", "1 thread, " + std::to_string(slots) + " samples in flight", servers.size(), interval, seconds,
             schedule.size(), tally, cpu);
  return tally.failures == 0 && tally.unopened == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool paced = argc > 1 && std::strcmp(argv[1], "--paced") == 0;
  const bool round = argc > 1 && std::strcmp(argv[1], "--round") == 0;
  if (((paced || round) && argc != 7) || (!paced && !round && argc < 4)) {
    std::fprintf(stderr,
                 "usage: %s --paced DRIVERS INTERVAL SECONDS SERVER_FILE REQUEST_FILE\n"
                 "       %s --round SLOTS INTERVAL SECONDS SERVER_FILE REQUEST_FILE\n"
                 "       %s AGENT COMMUNITY REQUEST_FILE [CYCLES]\n",
                 argv[0], argv[0], argv[0]);
    return 2;
  }
  std::vector<Sample> samples;
  const char* requestFile = paced || round ? argv[6] : argv[3];
  if (!ReadRequests(requestFile, &samples)) {
    std::fprintf(stderr, "no requests in %s\n", requestFile);
    return 1;
  }
  InitLibrary();
  if (!paced && !round) return Lone(argv[1], argv[2], samples, argc > 4 ? std::max(1, std::atoi(argv[4])) : 200);
  std::vector<Server> servers;
  if (!ReadServers(argv[5], &servers)) {
    std::fprintf(stderr, "no servers in %s\n", argv[5]);
    return 1;
  }
  const int count = std::max(1, std::atoi(argv[2])), interval = std::max(1, std::atoi(argv[3]));
  const int seconds = std::max(1, std::atoi(argv[4]));
  return paced ? Paced(count, interval, seconds, servers, samples) : Round(count, interval, seconds, servers, samples);
}
