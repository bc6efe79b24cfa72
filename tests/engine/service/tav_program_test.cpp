// The engine program end to end: a private installation, the fixture server served by
// snmpsim, TAV started as a process; it loads the server, writes its rows and tree file,
// serves the installed pages, and stops cleanly on SIGTERM.
#include <algorithm>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/server/managed_server.h"
#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"
#include "platform/database/catalog_folder.h"
#include "platform/database/handle_pool.h"
#include "platform/file/whole_file_writer.h"
#include "tests/fakes/in_child.h"
#include "tests/fakes/open_descriptors.h"
#include "tests/fakes/product_rows.h"
#include "tests/fakes/text_count.h"
#include "tests/fakes/http_test_client.h"
#include "tests/fakes/snmpsim_environment.h"
#include "tests/fakes/test_installation.h"
#include "tests/fakes/free_port.h"

extern char** environ;

namespace {

template <typename Pred>
bool WaitFor(Pred pred, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return pred();
}

int Count(const std::string& sql, bool management = false) {
  std::string value;
  bool ok = management ? [&] {
    ZR7DatabaseInterface db;
    std::vector<std::string> values;
    bool r = db.ExecuteForFieldValue(sql, "n", values);
    if (r && !values.empty()) value = values.front();
    return r;
  }()
                       : RUXDatabaseInterface().ExecuteForFieldValue(sql, "n", value);
  return ok ? std::atoi(value.c_str()) : -1;
}

void RunStatementOnManagement(const std::string& sql) {
  ZR7DatabaseInterface mgmt;
  EXPECT_TRUE(mgmt.ExecuteQuery(sql)) << sql;
}

// The registry lines that put the engine's web server on a loopback port.
std::string LoopbackWebSettings(int port) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAV]\nPort=" + std::to_string(port) +
         "\nBindAddress=127.0.0.1\n";
}

// The fixture server (agent `agent`, community "server-win") known to the management server
// and monitored in `mode`, sampled every 2 seconds.
void AddFixtureServer(tavtest::TestInstallation& install, const std::string& agent, int mode,
                      std::vector<std::string> managementRows) {
  // The device's community, as the management server keeps it ("server-win", Base64).
  install.WriteManagementConfig(
      "nodesecurity.xml",
      "<?xml version=\"1.0\"?><nodesecurity><node name=\"@default1\">"
      "<credential protocol=\"snmp\" value=\"c2VydmVyLXdpbg==\"/></node></nodesecurity>");
  managementRows.insert(
      managementRows.begin(),
      {"INSERT INTO DEVICES (DeviceKey, GUID, Name, ProductName, ProductType, timestamp) "
       "VALUES (21, 'guid-21', 'fixture-srv1', 'Kelvador QZ410 V4', 1, 0)",
       "INSERT INTO DB_DEVICEINFOEX VALUES (21, 'FX1234SRV1', 'Microsoft Windows Server 2003', "
       "'5.2.3790', 'Enterprise Edition')",
       "INSERT INTO IPADDRESS VALUES (21, 0, '" + agent + "', 2130706433)"});
  ZR7DatabaseInterface mgmt;
  ASSERT_TRUE(mgmt.OpenConnection());
  ASSERT_TRUE(mgmt.ExecuteSQLQuery(managementRows));
  mgmt.CloseConnection();
  RUXDatabaseInterface product;
  ASSERT_TRUE(product.OpenConnection());
  std::vector<std::string> rows = {
      "INSERT INTO Supported_Software (OS_Name) VALUES ('Microsoft')",
      "INSERT INTO TAV_Discovered_Servers (Corvane_Device_Key, Corvane_GUID, Server_Name, "
      "Product_Name, Server_Serial, OS_Name, OS_Version, OS_Description, Server_IP, "
      "Server_IP_Number, Agent_Version) VALUES (21, 'guid-21', 'fixture-srv1', 'Kelvador QZ410 V4', "
      "'FX1234SRV1', 'Microsoft Windows Server 2003', '5.2.3790', 'Enterprise Edition', '" +
          agent + "', 2130706433, '6.40.0.0')",
      "INSERT INTO TAV_Monitored_Servers (TAV_Device_Key, Server_Serial, Mode_Of_Operation, "
      "Analysis_Samples, Sample_Seconds, Currently_Discovered, Is_Monitored) "
      "VALUES (7, 'FX1234SRV1', " + std::to_string(mode) + ", 5, 2, 1, 1)"};
  ASSERT_TRUE(product.ExecuteSQLQuery(rows));
  product.CloseConnection();
}

TEST(TavProgram, LoadsSamplesServesAndStops) {
  const std::string agent = tavtest::SnmpsimAgent();
  ASSERT_FALSE(agent.empty());
  const int webPort = tavtest::FreeLoopbackPort();
  tavtest::TestInstallation install("MSSQL", true, LoopbackWebSettings(webPort));
  install.WriteBaseFile("htm/AdminHome.htm", "<html>home</html>");
  install.WriteBaseFile("outside.txt", "not for the web");
  // An event file's writer killed before its file was whole, in a run before this one.
  const std::string htm = install.BaseFolder() + "/htm";
  auto crashedEventWrite = [&](const std::string& name) {
    EXPECT_EQ(9, tavtest::InChild([&] {
      std::string error;
      auto w = platform::file::WholeFileWriter::Open(htm + "/" + name, {}, error);
      if (w != nullptr) w->Write(std::string(630, 'e'));
      ::_exit(9);
      return 9;
    }));
    std::vector<std::string> names = tavtest::FolderNames(htm);
    auto left = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(".~" + name, 0) == 0; });
    return left == names.end() ? std::string() : *left;
  };
  const std::string earlier = crashedEventWrite("1225202618173868.xml");
  ASSERT_FALSE(earlier.empty());
  AddFixtureServer(install, agent, ModeMonitorLog,
                   {"INSERT INTO CIM_SOFTWAREIDENTITY VALUES (21, 'TxMgHost.exe', '6.40.0.0', -1)",
                    "INSERT INTO ruxstatus VALUES (99, 2)"});

  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(TAV_PROGRAM), nullptr};
  ASSERT_EQ(0, posix_spawn(&pid, TAV_PROGRAM, nullptr, nullptr, argv, environ));
  auto stop = [&] {
    if (pid > 0) kill(pid, SIGTERM);
  };

  // Loaded and sampled: the tree file, the configuration row and metrics rows.
  const std::string treeFile = install.BaseFolder() + "/htm/fixture-srv1.txt";
  EXPECT_TRUE(WaitFor([&] { return Count("SELECT COUNT(*) AS n FROM Server_Metrics WHERE TAV_Device_Key = 7") >= 1; }, 40))
      << install.LogText();
  EXPECT_EQ(1, Count("SELECT COUNT(*) AS n FROM Server_Cfg WHERE TAV_Device_Key = 7"));
  EXPECT_TRUE(access(treeFile.c_str(), R_OK) == 0);
  // The published status replaced what a former run left.
  EXPECT_EQ(0, Count("SELECT COUNT(*) AS n FROM ruxstatus WHERE devicekey = 99", true));

  // Static files under /TAV with the extension's headers; nothing outside htm.
  httptest::Client web("127.0.0.1", webPort);
  auto page = web.Get("/TAV/AdminHome.htm");
  ASSERT_TRUE(page);
  EXPECT_EQ(200, page->status);
  EXPECT_EQ("<html>home</html>", page->body);
  EXPECT_EQ("text/html", page->GetHeaderValue("Content-Type"));
  EXPECT_EQ("no-cache", page->GetHeaderValue("Cache-Control"));
  for (const char* path : {"/TAV/../outside.txt", "/TAV/%2e%2e/outside.txt", "/TAV/%2E%2E%2Foutside.txt"}) {
    auto res = web.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(404, res->status) << path;
  }
  // The engine's writes removed the earlier run's working file; one left meanwhile, by a
  // crash or a writer at work, is never served.
  EXPECT_FALSE(std::filesystem::exists(htm + "/" + earlier));
  const std::string meanwhile = crashedEventWrite("1225202618999999.xml");
  ASSERT_FALSE(meanwhile.empty());
  for (const std::string& name : {earlier, meanwhile}) {
    auto res = web.Get(("/TAV/" + name).c_str());
    ASSERT_TRUE(res) << name;
    EXPECT_EQ(404, res->status) << name;
  }

  stop();
  int status = 0;
  bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20);
  if (!ended) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const std::string log = install.LogText();
  for (const char* line : {"entered main", "WIB HTTP Server started", "Service control stop event received",
                           "Destroy() called", "Destroy() - ServerList cleared - calling ClearAllStatus"})
    EXPECT_NE(std::string::npos, log.find(line)) << line;
  EXPECT_EQ(0, Count("SELECT COUNT(*) AS n FROM ruxstatus", true));
}

TEST(TavProgram, ServesPagesWhenTheDatabaseTypeCannotBeRead) {
  const int webPort = tavtest::FreeLoopbackPort();
  tavtest::TestInstallation install(
      "MSSQL", false,
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAV]\nPort=" + std::to_string(webPort) + "\n");
  install.WriteBaseFile("htm/AdminHome.htm", "<html>home</html>");
  std::remove((install.ManagementFolder() + "/config/globalsettings.props").c_str());
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(TAV_PROGRAM), nullptr};
  ASSERT_EQ(0, posix_spawn(&pid, TAV_PROGRAM, nullptr, nullptr, argv, environ));
  httptest::Client web("127.0.0.1", webPort);
  EXPECT_TRUE(WaitFor([&] {
    auto res = web.Get("/TAV/AdminHome.htm");
    return res && res->status == 200;
  }, 20));

  // The root and the prefix lead to the home page of the home menu.
  for (const char* path : {"/", "/TAV", "/TAV/"}) {
    auto res = web.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(302, res->status) << path;
    EXPECT_EQ("/TAV/AdminHome.htm", res->GetHeaderValue("Location")) << path;
  }

  // A second engine on the same port ends with an error and a log line; the first keeps
  // every request.
  pid_t second = 0;
  ASSERT_EQ(0, posix_spawn(&second, TAV_PROGRAM, nullptr, nullptr, argv, environ));
  int secondStatus = 0;
  bool secondEnded = WaitFor([&] { return waitpid(second, &secondStatus, WNOHANG) == second; }, 20);
  if (!secondEnded) kill(second, SIGKILL), waitpid(second, &secondStatus, 0);
  EXPECT_TRUE(secondEnded);
  EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 1);
  const std::string log = install.LogText();
  const size_t refused = log.find("The web server could not listen on its port");
  EXPECT_NE(std::string::npos, refused);
  // The second engine's lines begin with the listening failure; no start line follows it.
  const size_t secondLines = std::min(refused, log.rfind("cannot listen on", refused));
  EXPECT_EQ(std::string::npos, log.find("WIB HTTP Server started", secondLines)) << log;
  for (int i = 0; i < 20; ++i) {
    auto res = web.Get("/TAV/AdminHome.htm");
    ASSERT_TRUE(res);
    EXPECT_EQ(200, res->status);
  }
  kill(pid, SIGTERM);
  int status = 0;
  bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20);
  if (!ended) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the service thread must not die of the missing file (status " << status << ")";
}

// A stop may come at any moment of the start: before the web server runs, while the
// servers load, while the first samples publish status. Every run must end promptly, with
// success and without leaving a published status behind.
TEST(TavProgram, SigtermAtAnyMomentOfTheStartEndsCleanly) {
  const std::string agent = tavtest::SnmpsimAgent();
  ASSERT_FALSE(agent.empty());
  const int webPort = tavtest::FreeLoopbackPort();
  tavtest::TestInstallation install("MSSQL", true, LoopbackWebSettings(webPort));
  AddFixtureServer(install, agent, ModeMonitorAlert, {});

  for (int run = 0; run < 20; ++run) {
    const auto delay = std::chrono::milliseconds(run * 1000 / 19);
    SCOPED_TRACE("SIGTERM " + std::to_string(delay.count()) + " ms after the spawn");
    // The program blocks the stop signals in its first initialiser; before that only the
    // program loader runs, which no program can guard, so the spawn hands them over blocked.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(&attr, &stopSignals);
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(TAV_PROGRAM), nullptr};
    const int spawned = posix_spawn(&pid, TAV_PROGRAM, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    ASSERT_EQ(0, spawned);
    // The delay is the moment under test, not a wait for something to happen.
    std::this_thread::sleep_for(delay);
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5);
    if (!ended) kill(pid, SIGKILL), waitpid(pid, &status, 0);
    EXPECT_TRUE(ended) << install.LogText();
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(0, Count("SELECT COUNT(*) AS n FROM ruxstatus", true));
    if (HasFailure()) break;
  }
}

// A stop while the agents do not answer: the worker waiting on its read (four seconds a
// read, a cycle of many reads) gives up at once, so the engine ends well within the wait of
// a service manager.
TEST(TavProgram, StopsAtOnceWhileTheAgentDoesNotAnswer) {
  // An agent address whose datagrams nobody reads.
  const int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_LE(0, silent);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address));
  socklen_t length = sizeof address;
  ASSERT_EQ(0, getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length));
  const std::string agent = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  tavtest::TestInstallation install("MSSQL", true, LoopbackWebSettings(tavtest::FreeLoopbackPort()));
  AddFixtureServer(install, agent, ModeMonitorLog,
                   {"INSERT INTO CIM_SOFTWAREIDENTITY VALUES (21, 'TxMgHost.exe', '6.40.0.0', -1)"});

  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(TAV_PROGRAM), nullptr};
  ASSERT_EQ(0, posix_spawn(&pid, TAV_PROGRAM, nullptr, nullptr, argv, environ));
  // A read has timed out: the worker is inside the server's cycle, on its next read.
  const bool waiting = WaitFor([&] { return install.LogText().find("GetLastError=110") != std::string::npos; }, 60);
  EXPECT_TRUE(waiting) << install.LogText();
  const auto stopped = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30);
  const auto took = std::chrono::steady_clock::now() - stopped;
  if (!ended) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  close(silent);
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_LT(took, std::chrono::seconds(3)) << install.LogText();
  const std::string log = install.LogText();
  EXPECT_NE(std::string::npos, log.find("Destroy() - ServerList cleared")) << log;
}

// Page traffic of every kind on the running engine from several clients at once: the device
// tags of the server and of its shared enclosure, the lists, and the posts that change what
// the engine holds (a storage-list change, the server list read again, the server brought
// online). Runs until stopped; counts the answers.
class PageTraffic {
 public:
  PageTraffic(int port, int clients) {
    for (int i = 0; i < clients; ++i) m_threads.emplace_back([this, port, i] { Run(port, i); });
  }
  ~PageTraffic() { Stop(); }
  void Stop() {
    m_bStop = true;
    for (auto& t : m_threads)
      if (t.joinable()) t.join();
  }
  int Answers() const { return m_iAnswers; }

 private:
  void Run(int port, int client) {
    httptest::Client web("127.0.0.1", port);
    web.SetConnectionTimeout(1);
    web.SetReadTimeout(20);
    const std::string server = "device_key=FX1234SRV1&device_type=server";
    const std::string storage = "device_key=NSE-SER-0001&device_type=storage";
    std::vector<std::string> gets;
    for (const std::string& device : {server, storage}) {
      for (const char* tag : {"TreeInput", "MenuDetails", "StaticAnalysis", "IsDeviceActive"})
        gets.push_back(std::string("/TAV/") + tag + "?" + device);
      gets.push_back("/TAV/TreeUpdate?" + device + "&cfg_time=");
      for (const char* tag : {"GetStatusDetails", "GetGraphDetails", "InventoryDetails", "GetCfgIssues"})
        for (const char* key : {"Server", "CPU", "Storage", "NSEncl"})
          gets.push_back(std::string("/TAV/") + tag + "?key=" + key + "&" + device);
    }
    gets.push_back("/TAV/GetLicensedServerList?view_filter=1&sort_column=1&sort_order=0&page_no=1");
    gets.push_back("/TAV/GetDiscoveredServerList?sort_column=1&sort_order=0&page_no=1");
    gets.push_back("/TAV/GetLicensedStorageList?view_mode=0&sort_column=1&sort_order=0&page_no=1");
    gets.push_back("/TAV/DeviceMonitored?device_type=server&deviceSerialNumber=FX1234SRV1");
    const std::vector<std::pair<std::string, std::string>> posts = {
        {"/TAV/GetLicensedServerList", "postfunction=Update+Server+List&page_no=1"},
        {"/TAV/GetLicensedStorageList",
         "postfunction=Apply&monitor=NSE-SER-0001&mode_of_operation=1&analysis_samples=" +
             std::to_string(3 + client % 5)},
        {"/TAV/GetLicensedServerList",
         "postfunction=Apply&monitor=FX1234SRV1&mode_of_operation=3&analysis_samples=5&bringonline=1"},
    };
    for (size_t n = client; !m_bStop; ++n) {
      // One request in 16 a post: each one tells the server to re-read its settings.
      httptest::Result res = n % 16 == 15 ? web.Post(posts[n / 16 % posts.size()].first,
                                                    posts[n / 16 % posts.size()].second,
                                                    "application/x-www-form-urlencoded")
                                         : web.Get(gets[n % gets.size()]);
      if (res) ++m_iAnswers;
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));  // stopped: no busy loop
    }
  }

  std::atomic<bool> m_bStop{false};
  std::atomic<int> m_iAnswers{0};
  std::vector<std::thread> m_threads;
};

// The stop under heavy page traffic, at several moments of the engine's life: each run ends
// promptly with success (under the address sanitizer: with no report of memory used after
// it was freed, which would make the engine end with the sanitizer's status).
TEST(TavProgram, StopsCleanlyUnderPageTraffic) {
  const std::string agent = tavtest::SnmpsimAgent();
  ASSERT_FALSE(agent.empty());
  const int webPort = tavtest::FreeLoopbackPort();
  tavtest::TestInstallation install("MSSQL", true, LoopbackWebSettings(webPort));
  install.WriteBaseFile("htm/AdminHome.htm", "<html>home</html>");
  // The agent's software row keeps the device discovered when the server list is read again.
  AddFixtureServer(install, agent, ModeMonitorLogAlert,
                   {"INSERT INTO CIM_SOFTWAREIDENTITY VALUES (21, 'TxMgHost.exe', '6.40.0.0', -1)"});
  httptest::Client probe("127.0.0.1", webPort);
  auto sampled = [] { return Count("SELECT COUNT(*) AS n FROM Server_Metrics") >= 1; };
  auto post = [&](const char* tag, const std::string& body) {
    probe.Post((std::string("/TAV/") + tag).c_str(), body, "application/x-www-form-urlencoded");
  };

  const struct Moment {
    const char* name;
    std::function<bool()> reached;  // waited for before the traffic starts
    std::function<void()> then;     // done under traffic before the stop
  } moments[] = {
      {"while the server loads", [] { return true; }, [] {}},
      {"while it samples", sampled, [] {}},
      {"after a rename and a removal", sampled,
       [&] {
         RunStatementOnManagement("UPDATE DEVICES SET Name = 'renamed-srv1' WHERE DeviceKey = 21");
         post("GetLicensedServerList", "postfunction=Update+Server+List&page_no=1");
         post("GetLicensedServerList", "postfunction=Stop+Selected&monitor=FX1234SRV1&page_no=1");
       }},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(TAV_PROGRAM), nullptr};
    ASSERT_EQ(0, posix_spawn(&pid, TAV_PROGRAM, nullptr, nullptr, argv, environ));
    EXPECT_TRUE(WaitFor(m.reached, 60)) << install.LogText();
    PageTraffic traffic(webPort, 8);
    m.then();
    const int before = traffic.Answers();
    EXPECT_TRUE(WaitFor([&] { return traffic.Answers() >= before + 200; }, 60));
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60);
    traffic.Stop();
    if (!ended) kill(pid, SIGKILL), waitpid(pid, &status, 0);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_GT(traffic.Answers(), 0);
    if (HasFailure()) break;
    // The next run starts from the same rows, the server monitored under its first name.
    RunStatementOnManagement("UPDATE DEVICES SET Name = 'fixture-srv1' WHERE DeviceKey = 21");
    RUXDatabaseInterface product;
    ASSERT_TRUE(product.OpenConnection());
    ASSERT_TRUE(product.ExecuteQuery("UPDATE TAV_Monitored_Servers SET Is_Monitored = 1"));
    product.CloseConnection();
  }
}

// The engine as a user for whom file modes apply: as nobody when the tests run as root (the
// installation's folders are handed to nobody first), else as ourselves. 0 when it cannot
// be started.
class EngineAsUser {
 public:
  explicit EngineAsUser(const std::vector<std::string>& folders) {
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("nobody");
      if (pw == nullptr) return;
      m_uid = pw->pw_uid;
      m_gid = pw->pw_gid;
      for (const std::string& folder : folders) Hand(folder);
    }
    m_bReady = true;
  }
  bool IsReady() const { return m_bReady; }
  // Gives files made since to the engine's user.
  void Hand(const std::string& folder) const {
    if (geteuid() != 0) return;
    std::error_code ec;
    if (chown(folder.c_str(), m_uid, m_gid) != 0) return;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
      if (lchown(e.path().c_str(), m_uid, m_gid) != 0) return;
  }
  pid_t Start() const {
    char* argv[] = {const_cast<char*>(TAV_PROGRAM), nullptr};
    const bool drop = geteuid() == 0;
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    const pid_t pid = fork();
    if (pid == 0) {  // only async-signal-safe calls up to exec
      if (drop && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
      execve(TAV_PROGRAM, argv, environ);
      _exit(127);
    }
    return pid > 0 ? pid : 0;
  }
  // Stops it with SIGTERM; true when it ended with success.
  static bool Stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30);
    if (!ended) kill(pid, SIGKILL), waitpid(pid, &status, 0);
    const bool ok = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) ADD_FAILURE() << "the engine ended with status " << status;
    return ok;
  }

 private:
  uid_t m_uid = 0;
  gid_t m_gid = 0;
  bool m_bReady = false;
};

// The engine process a test started, ended at the test's end whatever happens.
struct RunningEngine {
  pid_t pid = 0;
  ~RunningEngine() {
    if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
  }
};

// At an open-file limit of 64 (soft and hard, as `prlimit --nofile=64` starts it) the web
// server leaves the engine its own files: it opens its catalog (its log says so), samples and
// serves its pages (49 of the 64 went to the web server's event loops, and the product
// database could not be opened).
TEST(TavProgram, AtAnOpenFileLimitOf64OpensItsCatalogSamplesAndServes) {
  const std::string agent = tavtest::SnmpsimAgent();
  ASSERT_FALSE(agent.empty());
  const int webPort = tavtest::FreeLoopbackPort();
  tavtest::TestInstallation install("MSSQL", true, LoopbackWebSettings(webPort));
  install.WriteBaseFile("htm/AdminHome.htm", "<html>home</html>");
  AddFixtureServer(install, agent, ModeMonitorLog,
                   {"INSERT INTO CIM_SOFTWAREIDENTITY VALUES (21, 'TxMgHost.exe', '6.40.0.0', -1)"});
  RunningEngine running;
  running.pid = fork();
  if (running.pid == 0) {
    const rlimit files{64, 64};
    setrlimit(RLIMIT_NOFILE, &files);
    char* argv[] = {const_cast<char*>(TAV_PROGRAM), nullptr};
    execve(TAV_PROGRAM, argv, environ);
    _exit(127);
  }
  ASSERT_GT(running.pid, 0);
  ASSERT_TRUE(WaitFor([&] { return install.LogText().find("threads (") != std::string::npos; }, 60))
      << install.LogText();
  EXPECT_TRUE(WaitFor([] { return Count("SELECT COUNT(*) AS n FROM Server_Metrics WHERE TAV_Device_Key = 7") >= 1; }, 60))
      << install.LogText();
  httptest::Client web("127.0.0.1", webPort);
  auto page = web.Get("/TAV/AdminHome.htm");
  ASSERT_TRUE(page);
  EXPECT_EQ(200, page->status);
  EXPECT_EQ("<html>home</html>", page->body);
  kill(running.pid, SIGTERM);
  int status = 0;
  const bool ended = WaitFor([&] { return waitpid(running.pid, &status, WNOHANG) == running.pid; }, 20);
  if (ended) running.pid = 0;
  EXPECT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << install.LogText();
}

// A catalog whose file, log and shared memory are all read-only when the engine starts, as a
// clean stop and a restore with the wrong modes leave it, and are made writable once two
// samples found it so (samples every 2 seconds): the first sample begun after the change
// writes its rows, the configuration's static analysis is stored after all, and within an
// interval the engine holds no more descriptors of the catalog than it did on the writable
// catalog before.
TEST(TavProgram, ACatalogReadOnlyAtTheStartIsWrittenOnceWritableAndItsFilesAreLetGo) {
  const std::string agent = tavtest::SnmpsimAgent();
  ASSERT_FALSE(agent.empty());
  tavtest::TestInstallation install("MSSQL", true, LoopbackWebSettings(tavtest::FreeLoopbackPort()));
  AddFixtureServer(install, agent, ModeMonitorLog,
                   {"INSERT INTO CIM_SOFTWAREIDENTITY VALUES (21, 'TxMgHost.exe', '6.40.0.0', -1)"});
  const std::string catalog = platform::database::FindCatalogFile(install.CatalogFolder(), "TAV_v3_0");
  const std::string base = std::filesystem::path(install.BaseFolder()).parent_path().string();
  EngineAsUser engine({base, std::filesystem::path(install.CatalogFolder()).parent_path().string()});
  ASSERT_TRUE(engine.IsReady());
  RunningEngine running;
  auto metrics = [] { return Count("SELECT COUNT(*) AS n FROM Server_Metrics WHERE TAV_Device_Key = 7"); };

  // Before: the engine on the writable catalog, its descriptors after two samples.
  running.pid = engine.Start();
  ASSERT_NE(0, running.pid);
  ASSERT_TRUE(WaitFor([&] { return metrics() >= 2; }, 60)) << install.LogText();
  const int before = tavtest::OpenDescriptors(catalog, running.pid);
  EXPECT_LT(0, before);
  ASSERT_TRUE(EngineAsUser::Stop(std::exchange(running.pid, 0)));
  ASSERT_TRUE(tavtest::RunProductStatements({"DELETE FROM Server_Metrics", "DELETE FROM Server_Cfg",
                                             "DELETE FROM Latest_Static_Analysis"}));
  engine.Hand(install.CatalogFolder());  // a log or shared memory this process made
  for (const char* suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    ASSERT_EQ(0, access((catalog + suffix).c_str(), F_OK));
    ASSERT_EQ(0, chmod((catalog + suffix).c_str(), 0444));
  }

  // Each sample's configuration write begins with a transaction, which the catalog refuses:
  // the spell's first refusal is logged in one line, the later samples' not at all.
  const size_t logged = install.LogText().size();
  auto spellLines = [&] { return tavtest::CountOf(install.LogText().substr(logged), "Samples not written"); };
  running.pid = engine.Start();
  ASSERT_NE(0, running.pid);
  ASSERT_TRUE(WaitFor([&] { return spellLines() >= 1; }, 60)) << install.LogText();
  // Two more intervals (samples every 2 seconds) refused without a line.
  EXPECT_FALSE(WaitFor([&] { return spellLines() > 1; }, 5)) << install.LogText();
  EXPECT_EQ(0, metrics());
  EXPECT_EQ(0, Count("SELECT COUNT(*) AS n FROM Latest_Static_Analysis WHERE TAV_Device_Key = 7"));
  for (const char* suffix : {"", "-wal", "-shm"}) chmod((catalog + suffix).c_str(), 0644);

  ASSERT_TRUE(WaitFor([&] { return metrics() >= 1; }, 60)) << install.LogText();
  EXPECT_EQ(1u, spellLines()) << install.LogText();
  // The start's own transaction, tried once, is logged as any failure; no sample's is.
  EXPECT_LE(tavtest::CountOf(install.LogText().substr(logged), "BeginTransaction failed."), 1u) << install.LogText();
  const int first = metrics();
  EXPECT_TRUE(WaitFor([&] { return tavtest::OpenDescriptors(catalog, running.pid) <= before; }, 60))
      << tavtest::OpenDescriptors(catalog, running.pid) << " descriptors, " << before << " before";
  EXPECT_LE(metrics(), first + 1);  // within one interval
  EXPECT_TRUE(WaitFor(
      [] { return Count("SELECT COUNT(*) AS n FROM Latest_Static_Analysis WHERE TAV_Device_Key = 7") == 1; }, 60));
  EXPECT_TRUE(EngineAsUser::Stop(std::exchange(running.pid, 0)));
}

// An engine started while the catalogs' folder is not writable and no log or shared memory
// of the catalog is left (a clean stop, then a restore with the wrong modes) cannot open the
// product catalog: it logs why nothing is sampled, tries again at each retry interval, and
// once the folder is writable starts its work: the servers are loaded and sampled.
TEST(TavProgram, AnEngineStartedOnAnUnwritableCatalogFolderSamplesOnceItIsWritable) {
  const std::string agent = tavtest::SnmpsimAgent();
  ASSERT_FALSE(agent.empty());
  tavtest::TestInstallation install("MSSQL", false, LoopbackWebSettings(tavtest::FreeLoopbackPort()));
  {
    RUXDatabaseInterface product;
    ZR7DatabaseInterface management;
    ASSERT_TRUE(product.OpenGlobalConnection());
    ASSERT_TRUE(management.OpenGlobalConnection());
  }
  AddFixtureServer(install, agent, ModeMonitorLog,
                   {"INSERT INTO CIM_SOFTWAREIDENTITY VALUES (21, 'TxMgHost.exe', '6.40.0.0', -1)"});
  platform::database::HandlePool::Clear();  // the last handles close: no log or shared memory is left
  const std::string folder = install.CatalogFolder();
  const std::string catalog = platform::database::FindCatalogFile(folder, "TAV_v3_0");
  for (const char* suffix : {"-wal", "-shm"}) ASSERT_NE(0, access((catalog + suffix).c_str(), F_OK)) << suffix;
  const std::string base = std::filesystem::path(install.BaseFolder()).parent_path().string();
  EngineAsUser engine({base, std::filesystem::path(folder).parent_path().string()});
  ASSERT_TRUE(engine.IsReady());
  RunningEngine running;
  struct FolderMode {  // the folder writable again whatever happens
    std::string path;
    ~FolderMode() { chmod(path.c_str(), 0755); }
  } mode{folder};
  ASSERT_EQ(0, chmod(folder.c_str(), 0555));

  // Nothing of the catalog is touched here meanwhile: this process could create its files.
  running.pid = engine.Start();
  ASSERT_NE(0, running.pid);
  const char* kWhy = "EngineStart - No server is sampled: the product database cannot be opened";
  ASSERT_TRUE(WaitFor([&] { return install.LogText().find(kWhy) != std::string::npos; }, 60)) << install.LogText();
  EXPECT_EQ(std::string::npos, install.LogText().find("threads (")) << install.LogText();

  ASSERT_EQ(0, chmod(folder.c_str(), 0755));
  // The engine opens the catalog first (its log and shared memory are then its user's).
  ASSERT_TRUE(WaitFor([&] { return install.LogText().find("threads (") != std::string::npos; }, 60))
      << install.LogText();
  EXPECT_TRUE(WaitFor([] { return Count("SELECT COUNT(*) AS n FROM Server_Metrics WHERE TAV_Device_Key = 7") >= 1; }, 60))
      << install.LogText();
  const std::string log = install.LogText();
  EXPECT_EQ(1u, tavtest::CountOf(log, kWhy));
  EXPECT_NE(std::string::npos, log.find("The product database opens now - starting the engine's work")) << log;
  EXPECT_TRUE(EngineAsUser::Stop(std::exchange(running.pid, 0)));
}

}  // namespace
