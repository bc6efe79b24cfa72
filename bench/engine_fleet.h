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
#include <vector>

#include "bench/bench_text.h"
#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"
#include "tests/fakes/snmpsim_environment.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"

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

// WriteFleet into the installation's node-security file; false, said on stderr, when the
// fixture is not what the copies need.
inline bool InstallFleet(tavtest::TestInstallation& install, const tavtest::TempDir& data, int servers, int agents) {
  std::string error;
  const std::string nodes = WriteFleet(data, servers, agents, &error);
  if (nodes.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  install.WriteManagementConfig("nodesecurity.xml", nodes);
  return true;
}

// Runs statements on the product catalog (`product`) or on the management server's, each on
// its own; false at the first refused.
inline bool RunStatements(bool product, const std::vector<std::string>& statements) {
  if (product) {
    RUXDatabaseInterface db;
    if (!db.OpenConnection()) return false;
    for (const std::string& sql : statements)
      if (!db.ExecuteQuery(sql)) return false;
    db.CloseConnection();
    return true;
  }
  ZR7DatabaseInterface db;
  for (const std::string& sql : statements)
    if (!db.ExecuteQuery(sql)) return false;
  return true;
}

// The rows that put every server of the fleet under the engine's scheduler, discovered and
// monitored at `interval` seconds: server i at the simulator listening on ports[i % size];
// false, said on stderr, when they could not be written.
inline bool WriteFleetRows(int servers, int interval, const std::vector<int>& ports) {
  std::vector<std::string> product, management;
  for (int i = 0; i < servers; ++i) {
    const std::string serial = FleetSerial(i), name = FleetName(i);
    const std::string agent = "127.0.0.1:" + std::to_string(ports[static_cast<size_t>(i) % ports.size()]);
    const std::string deviceKey = std::to_string(i + 1), corvaneKey = std::to_string(10000 + i);
    management.push_back("INSERT INTO DEVICES (DeviceKey, Name, fullDNSName) VALUES (" + corvaneKey + ", '" + name +
                         "', '" + name + "')");
    product.push_back(
        "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Mode_Of_Operation, Analysis_Samples, "
        "Sample_Seconds, Currently_Discovered, Is_Monitored) VALUES (" + deviceKey + ", '" + serial + "', 1, 5, " +
        std::to_string(interval) + ", 1, 1)");
    product.push_back("INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Server_Name, Server_Serial, Server_IP) "
                      "VALUES (" + corvaneKey + ", '" + name + "', '" + serial + "', '" + agent + "')");
  }
  if (RunStatements(false, management) && RunStatements(true, product)) return true;
  std::fprintf(stderr, "the servers' rows could not be written\n");
  return false;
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
