// The simulated servers the engine benches monitor: the fixture server copied under a serial,
// a name and a community of its own for each, two servers sharing each of its storage
// enclosures as a small cluster would, spread over several simulator folders; and the
// readings of the machine the benches print beside their figures. Any thread.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "bench/bench_text.h"
#include "tests/fakes/snmpsim_environment.h"
#include "tests/fakes/temp_dir.h"

namespace bench {

inline std::string FleetNumbered(const char* prefix, int i) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%05d", prefix, i);
  return text;
}

inline std::string FleetSerial(int i) { return FleetNumbered("BENCH", i); }
// Also the server's community and its name at the management server.
inline std::string FleetName(int i) { return FleetNumbered("bench-", i); }

// Writes server i's agent file as "agentK/<name>.snmprec" below `data` (K = i modulo
// `agents`) for every server, and answers the management server's node-security file naming
// each community; empty with *pError set when the fixture is not what the copies need.
inline std::string WriteFleet(const tavtest::TempDir& data, int servers, int agents, std::string* pError) {
  const std::string fixture = ReadFile(tavtest::AgentFixturesDir() + "/server-win.snmprec");
  const std::string serialLine = "1.3.6.1.4.1.32473.2.2.2.1.0|4|FX1234SRV1\n";
  if (fixture.find(serialLine) == std::string::npos) {
    *pError = "the fixture agent's serial line was not found";
    return "";
  }
  const std::pair<std::string, const char*> enclosureLines[] = {
      {"1.3.6.1.4.1.32473.8.2.2.1.1.3.1|4|NSE-SER-0001\n", "NSB"},
      {"1.3.6.1.4.1.32473.8.2.2.1.1.3.10|4|NSE-SER-0010\n", "NST"}};
  std::string nodes = "<nodesecurity>";
  for (int i = 0; i < servers; ++i) {
    const std::string name = FleetName(i);
    std::string copy = fixture;
    copy.replace(copy.find(serialLine), serialLine.size(), "1.3.6.1.4.1.32473.2.2.2.1.0|4|" + FleetSerial(i) + "\n");
    // A thousand servers on one enclosure would measure that enclosure, not the engine.
    for (const auto& [line, prefix] : enclosureLines) {
      const auto at = copy.find(line);
      if (at != std::string::npos)
        copy.replace(at, line.size(), line.substr(0, line.rfind('|') + 1) + FleetNumbered(prefix, i / 2) + "\n");
    }
    data.Write("agent" + std::to_string(i % agents) + "/" + name + ".snmprec", copy);
    nodes += "<node name=\"" + name + "\"><credential protocol=\"snmp\" value=\"" + Base64(name) + "\"/></node>";
  }
  return nodes + "</nodesecurity>";
}

// The three load averages, as /proc/loadavg gives them.
inline std::string LoadAverage() {
  const std::string text = ReadFile("/proc/loadavg");
  const size_t end = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
  return end == std::string::npos ? text : text.substr(0, end);
}

// A figure of a process's status file in KiB ("VmRSS", "VmHWM", "RssAnon"); -1 when it
// cannot be read (the process gone, or the figure not there).
inline long StatusKb(pid_t pid, const char* name) {
  std::ifstream in(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
  const std::string key = std::string(name) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

}  // namespace bench
