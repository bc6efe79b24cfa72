// The SNMP test peer: one snmpsimd per test process, serving a private copy of every
// tests/fixtures/agents/*.snmprec on a free loopback UDP port. The community of a data file
// is its file name without ".snmprec", so a test picks its agent data by community.
// The simulator starts at the first SnmpsimAgent() call (tests that never ask pay nothing),
// is waited for until it answers, and is stopped by its process id when the test program
// ends (a GoogleTest environment; it also dies with the test process if that crashes).
// Called from the test's own thread (GoogleTest's main thread).
//
// Use in a test:
//
//   #include "tests/fakes/snmpsim_environment.h"
//   TEST(Processors, ReadsTable) {
//     const std::string agent = tavtest::SnmpsimAgent();   // "127.0.0.1:<port>"
//     ASSERT_FALSE(agent.empty());                         // start failure is reported
//     SnmpSession session;
//     session.SetAgent(agent);
//     session.SetCommunity("server-win");                  // tests/fixtures/agents/server-win.snmprec
//     ...
//   }
//
// Data files: one "oid|tag|value" line per object, oids without a leading dot, lines in
// numeric identifier order (scripts/snmprec_sort.py sorts or checks a file; the harness
// refuses to start on an unsorted file and names the line). Tags: 2 INTEGER, 4 OCTET STRING
// (4x with hex value for arbitrary bytes), 5 NULL, 6 OBJECT IDENTIFIER, 64 IpAddress,
// 65 Counter32, 66 Gauge32, 67 TimeTicks, 70 Counter64. The simulator runs in its SNMPv1/v2c
// mode: a Counter64 object answers an SNMPv1 GET with genErr (5), the way to provoke an
// error status other than noSuchName. An unknown community gets no answer (a time-out);
// use ShortTimeoutManager (short_timeout_manager.h) to keep such tests fast.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavtest {

// "127.0.0.1:<port>" of the running simulator, starting it first if needed; empty (with a
// test failure recorded that says why) when it cannot be started.
std::string SnmpsimAgent();
// The port alone; 0 when the simulator cannot be started.
int SnmpsimPort();
// The folder of the agent data files in the source tree.
std::string AgentFixturesDir();
// Checks that a data file's lines are in numeric identifier order; false with the file,
// line number and reason in *pError otherwise.
bool CheckSnmprecOrder(const std::string& path, std::string* pError);

class SnmpsimServer;

// Which program serves the data: the snmpsim simulator, or our own fast one (tav-agentsim,
// built with the tests; it serves the folder in place and takes more arguments).
enum class SimulatorProgram { Snmpsim, Agentsim };
// The path of the built tav-agentsim.
std::string AgentsimProgram();

// One more simulator, for load runs that need several: serving the *.snmprec files of a
// folder (the fixtures' by default), started by Start, stopped when the object goes. Owned
// by one thread.
class SnmpsimProcess {
 public:
  explicit SnmpsimProcess(const std::string& dataFolder = AgentFixturesDir(),
                          SimulatorProgram program = SimulatorProgram::Snmpsim,
                          std::vector<std::string> extraArguments = {});
  ~SnmpsimProcess();
  SnmpsimProcess(const SnmpsimProcess&) = delete;
  SnmpsimProcess& operator=(const SnmpsimProcess&) = delete;
  // False with the reason in *pError when it cannot be started.
  bool Start(std::string* pError);
  int Port() const;

 private:
  std::unique_ptr<SnmpsimServer> m_pServer;
};

}  // namespace tavtest
