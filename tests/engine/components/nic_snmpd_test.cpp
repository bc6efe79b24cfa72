// The network subsystem against net-snmp's own agent serving this machine's MIB-II.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/components/nic_subsystem.h"
#include "foundation/snmp_session.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/short_timeout_manager.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/free_port.h"

namespace {

// kSnmpdCommunity goes both into the written configuration and into the sessions, so the two sides
// agree on it.
const char kSnmpd[] = "/usr/sbin/snmpd";
const char kSnmpdCommunity[] = "tavtest";

// snmpd on a free loopback port with a read community and a private configuration; it
// answers below the agents' probe identifier so that a session opens. Stopped by its
// process id at the end of the test (and killed with the test process).
class LocalSnmpd {
 public:
  ~LocalSnmpd() {
    // A negative m_pid means there is no child to stop. It must not reach kill(), where -1 stands
    // for every process the caller may signal.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // Waits up to 400 × 5 ms = 2 s for snmpd to end. Once this loop has reaped it, the waitpid
    // below returns -1 instead of 0, so SIGKILL goes out only to a child that is still running.
    for (int i = 0; i < 400 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (waitpid(m_pid, &status, WNOHANG) == 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
    }
  }

  // The agent text "127.0.0.1:<port>" once it answers; empty with *pError otherwise.
  std::string Start(std::string* pError) {
    if (access(kSnmpd, X_OK) != 0) {
      *pError = std::string(kSnmpd) + " not found (Debian package snmpd)";
      return "";
    }
    // The port is picked before snmpd binds it, so another process can take it in between. When
    // the child exits early, the next turn picks a new port, up to three in all.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int port = tavtest::FreeLoopbackPort(SOCK_DGRAM);
      const std::string conf = m_dir.Write("snmpd.conf",
                                           "agentaddress udp:127.0.0.1:" + std::to_string(port) + "\n"
                                           "rocommunity " + kSnmpdCommunity + " 127.0.0.1\n"
                                           "override .1.3.6.1.4.1.32473.2.2.4.2.0 octet_str \"Test Server\"\n"
                                           "[snmp] persistentDir " + m_dir.File("state") + "\n");
      const std::string log = m_dir.File("snmpd.log");
      // With -f snmpd stays in the foreground, so the pid from fork() remains the daemon's own; -C
      // keeps the default configuration files out, and -Lf names the log that is quoted on
      // failure.
      std::vector<std::string> args = {kSnmpd, "-f", "-C", "-c", conf, "-Lf", log};
      std::vector<std::string> env = {"SNMP_PERSISTENT_DIR=" + m_dir.File("state"), "MIBS=", "PATH=/usr/bin:/bin"};
      // Both arrays point into the strings of args and env, which must stay unchanged until
      // execve. Each ends in the null pointer that execve requires.
      std::vector<char*> argv, envp;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      const pid_t parent = getpid();
      pid_t pid = fork();
      if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
          dup2(null, 0);
          dup2(null, 1);
          dup2(null, 2);
        }
        // The death signal covers only a parent that dies after this call. If it died earlier,
        // getppid() no longer matches the pid saved before the fork, and the child leaves by
        // itself.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(125);
        execve(kSnmpd, argv.data(), envp.data());
        _exit(127);
      }
      if (pid < 0) {
        *pError = "fork failed";
        return "";
      }
      // Stored before the first probe, so the destructor stops the child whichever way Start
      // returns.
      m_pid = pid;
      const std::string agent = "127.0.0.1:" + std::to_string(port);
      for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
          // The child is reaped and its pid may be reused, so it is forgotten here; the check
          // after the loop then lets the next attempt begin.
          m_pid = -1;
          break;  // could not take the port: another one
        }
        tavtest::ShortTimeoutManager quick(50);
        tavtest::ScopedSnmpManager use(quick);
        SnmpSession probe;
        probe.SetAgent(agent);
        probe.SetCommunity(kSnmpdCommunity);
        bool answered = probe.OpenSession();
        probe.CloseSession();
        if (answered) return agent;
      }
      // snmpd is still running but answered none of the 100 probes. That ends the search with its
      // log as the error, and the destructor stops the process.
      if (m_pid > 0) {
        *pError = "snmpd did not answer; its log:\n" + tavtest::ReadFile(log);
        return "";
      }
    }
    *pError = "snmpd found no free port";
    return "";
  }

 private:
  tavtest::TempDir m_dir;
  pid_t m_pid = -1;
};

// What this machine has: its Ethernet interfaces (by index) with their hardware address
// texts, and the IPv4 addresses of each.
struct MachineNetwork {
  std::map<int, std::string> macs;
  std::map<int, std::set<std::string>> addresses;
};

// Walks the getifaddrs list twice: an interface has one entry for each address, so the first walk
// settles which indexes are Ethernet and the second adds IPv4 addresses to those alone. A failure
// gives empty maps, which the test reports as a machine without an Ethernet interface.
MachineNetwork ReadMachineNetwork() {
  MachineNetwork m;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return m;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || (a->ifa_flags & IFF_LOOPBACK)) continue;
    const int index = static_cast<int>(if_nametoindex(a->ifa_name));
    if (a->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
      if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen != 6) continue;
      // Twelve hex digits and a terminator. Each snprintf writes two digits and a terminator that
      // the next one overwrites: bytes 00 50 8B become "00508B".
      char text[13];
      for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%02X", ll->sll_addr[i]);
      m.macs[index] = text;
    }
  }
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    const int index = static_cast<int>(if_nametoindex(a->ifa_name));
    if (m.macs.count(index) == 0) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string(text) != "0.0.0.0") m.addresses[index].insert(text);
  }
  freeifaddrs(list);
  return m;
}

TEST(NICSubsystemOnNetSnmp, ConnectionsAndAddressesOfThisMachine) {
  LocalSnmpd snmpd;
  std::string error;
  const std::string agent = snmpd.Start(&error);
  ASSERT_FALSE(agent.empty()) << error;
  SnmpSession session;
  session.SetAgent(agent);
  session.SetCommunity(kSnmpdCommunity);
  ASSERT_TRUE(session.OpenSession());
  NICSubsystem nic;
  ASSERT_TRUE(nic.LoadConfig(session, nullptr));

  const MachineNetwork machine = ReadMachineNetwork();
  ASSERT_FALSE(machine.macs.empty()) << "this machine has no Ethernet interface to compare with";
  std::map<int, std::string> macs;
  std::map<int, std::set<std::string>> addresses;
  std::set<std::string> all;
  for (size_t i = 0; i < nic.GetConnectionCount(); ++i) {
    NetworkConnection& c = nic.GetConnection(i);
    macs[c.GetInterfaceIndex()] = c.GetHardwareAddress();
    TextLines texts;
    c.GetIpAddresses().AppendTexts(texts);
    // An interface without addresses gets no entry, as in ReadMachineNetwork; an empty set here
    // would make the two maps differ.
    if (!texts.empty()) addresses[c.GetInterfaceIndex()] = std::set<std::string>(texts.begin(), texts.end());
    all.insert(texts.begin(), texts.end());
  }
  EXPECT_EQ(machine.macs, macs) << "the Ethernet interfaces, without the loopback";
  EXPECT_EQ(machine.addresses, addresses);
  TextLines listed;
  nic.GetIpAddresses().AppendTexts(listed);
  EXPECT_EQ(all, std::set<std::string>(listed.begin(), listed.end()));
  // The set drops duplicates, so equal sizes show that the subsystem lists no address twice.
  EXPECT_EQ(all.size(), listed.size());
  EXPECT_EQ(0u, all.count("127.0.0.1"));

  ASSERT_TRUE(nic.CollectMetrics(session));
  EXPECT_TRUE(nic.CollectedAll() || nic.GetConnectionCount() == 0);
  session.CloseSession();
}

}  // namespace
