// The floor under the engine's SNMP sampling: net-snmp's single-session API alone making one
// server's requests (as the engine made them, captured by engine_throughput_bench), one
// variable per request, opening and closing a session for each of the engine's sessions. It
// prints the CPU time per cycle, which no engine can go below with this library.
//   snmp_floor_bench AGENT COMMUNITY REQUEST_FILE [CYCLES]
// REQUEST_FILE: one request a line, "get .1.3.6..." or "next .1.3.6..."; a line "session"
// closes the session and opens the next (without one, a cycle is a single session).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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

bool ReadRequests(const std::string& path, std::vector<std::vector<Request>>* pOut) {
  std::ifstream in(path);
  std::string kind, text;
  pOut->assign(1, {});
  while (in >> kind) {
    if (kind == "session") {
      if (!pOut->back().empty()) pOut->emplace_back();
      continue;
    }
    if (!(in >> text)) break;
    Request r;
    r.next = kind == "next";
    std::stringstream parts(text.substr(text[0] == '.' ? 1 : 0));
    for (std::string arc; std::getline(parts, arc, '.');) r.name.push_back(std::strtoul(arc.c_str(), nullptr, 10));
    pOut->back().push_back(std::move(r));
  }
  if (pOut->back().empty()) pOut->pop_back();
  return !pOut->empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s AGENT COMMUNITY REQUEST_FILE [CYCLES]\n", argv[0]);
    return 2;
  }
  std::string agent = argv[1], community = argv[2];
  std::vector<std::vector<Request>> sessions;
  if (!ReadRequests(argv[3], &sessions)) {
    std::fprintf(stderr, "no requests in %s\n", argv[3]);
    return 1;
  }
  const int cycles = argc > 4 ? std::max(1, std::atoi(argv[4])) : 200;

  setenv("MIBS", "", 0);
  setenv("MIBDIRS", "", 0);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, "/dev/null");
  init_snmp("snmp_floor_bench");

  int failures = 0;
  const double cpuStart = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  size_t requestCount = 0;
  for (const auto& requests : sessions) requestCount += requests.size();
  for (int c = 0; c < cycles; ++c) {
    for (const auto& requests : sessions) {
      netsnmp_session settings;
      snmp_sess_init(&settings);
      settings.peername = agent.data();
      settings.version = SNMP_VERSION_1;
      settings.community = reinterpret_cast<u_char*>(community.data());
      settings.community_len = community.size();
      settings.timeout = 1000000;
      settings.retries = 3;
      void* session = snmp_sess_open(&settings);
      if (session == nullptr) {
        std::fprintf(stderr, "no session to %s\n", agent.c_str());
        return 1;
      }
      for (const Request& r : requests) {
        netsnmp_pdu* pdu = snmp_pdu_create(r.next ? SNMP_MSG_GETNEXT : SNMP_MSG_GET);
        snmp_add_null_var(pdu, r.name.data(), r.name.size());
        netsnmp_pdu* response = nullptr;
        if (snmp_sess_synch_response(session, pdu, &response) != STAT_SUCCESS) ++failures;
        if (response != nullptr) snmp_free_pdu(response);
      }
      snmp_sess_close(session);
    }
  }
  const double cpu = CpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("floor: %d cycles of %zu sessions, %zu requests, %.3f ms CPU per cycle, %.3f ms wall per cycle, %d unanswered\n",
              cycles, sessions.size(), requestCount, 1000.0 * cpu / cycles, 1000.0 * wall / cycles, failures);
  return failures == 0 ? 0 : 1;
}
