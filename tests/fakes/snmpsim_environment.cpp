/*
 * Runs an SNMP simulator as a child process and gives tests its loopback address. Ensure takes the
 * mutex and runs Start once; Start gathers the data files, picks a port, forks and execs the
 * program, then sends a hand-built GET until a datagram comes back. SnmpsimAgent and SnmpsimPort
 * share one server object, which a GoogleTest environment stops after the tests, while an
 * SnmpsimProcess owns a server of its own. A port is usable only after Ensure has returned true.
 */
#include "tests/fakes/snmpsim_environment.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fakes/free_port.h"
#include "tests/fakes/temp_dir.h"

namespace fs = std::filesystem;

namespace tavtest {

namespace {

// Counted afresh for each attempt; running out of it ends the start instead of leading to another
// attempt.
constexpr auto kStartDeadline = std::chrono::seconds(20);
constexpr int kStartAttempts = 4;  // another process may take the port we picked

// ---- SNMPv1 GET of sysUpTime.0, built by hand so that the harness does not rest on the
// code under test.
std::string BerLength(size_t n) {
  // Below 128 the length is its own single byte. Above that a count byte with the top bit set
  // comes first, then the length with its high byte first: 300 gives 82 01 2C.
  if (n < 0x80) return std::string(1, static_cast<char>(n));
  std::string bytes;
  while (n > 0) {
    bytes.insert(bytes.begin(), static_cast<char>(n & 0xFF));
    n >>= 8;
  }
  return std::string(1, static_cast<char>(0x80 | bytes.size())) + bytes;
}

// The length is taken from the finished value, so nested calls must build the packet from the
// inside out.
std::string Tlv(unsigned char tag, const std::string& value) {
  return std::string(1, static_cast<char>(tag)) + BerLength(value.size()) + value;
}

// An SNMPv1 message: version 0, the community, then a GetRequest (tag A0) with request id 1, error
// status 0, error index 0 and one varbind whose value is NULL.
std::string GetRequestPacket(const std::string& community) {
  // The length is given because the identifier ends in a zero byte, which would otherwise be taken
  // as the end of the literal. The first byte packs 1.3 as 40 * 1 + 3 = 43 (2B).
  const std::string oid("\x2B\x06\x01\x02\x01\x01\x03\x00", 8);
  std::string varbind = Tlv(0x30, Tlv(0x06, oid) + std::string("\x05\x00", 2));
  // The zeros are built as one-character strings, since a plain "\0" literal would convert to an
  // empty string and give an INTEGER without content.
  std::string pdu = Tlv(0xA0, Tlv(0x02, "\x01") + Tlv(0x02, std::string(1, '\0')) +
                                  Tlv(0x02, std::string(1, '\0')) + Tlv(0x30, varbind));
  return Tlv(0x30, Tlv(0x02, std::string(1, '\0')) + Tlv(0x04, community) + pdu);
}

// True when a datagram comes back to the GET within waitMs.
bool Answers(int port, const std::string& community, int waitMs) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  std::string packet = GetRequestPacket(community);
  bool bAnswered = false;
  if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) >= 0) {
    pollfd p{fd, POLLIN, 0};
    // The socket is not connected, so Linux does not report a closed port here and poll waits out
    // waitMs; the start loop gets its pace from that.
    if (poll(&p, 1, waitMs) == 1 && (p.revents & POLLIN)) {
      char buffer[1500];
      bAnswered = recv(fd, buffer, sizeof(buffer), 0) > 0;
    }
  }
  close(fd);
  return bAnswered;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The bound is inclusive, and start moves past the end after the last entry: for "/a:/b" it goes
  // 0, 3, 6 and stops, as 6 is above the size 5.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

// Turns "1.3.6" or ".1.3.6" into {1, 3, 6}. Empty text, a lone dot and characters other than
// digits and dots fail, and *pOid may then hold the numbers read so far.
bool ParseNumericOid(const std::string& text, std::vector<uint64_t>* pOid) {
  pOid->clear();
  size_t i = (!text.empty() && text[0] == '.') ? 1 : 0;
  if (i >= text.size()) return false;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') return false;
    uint64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
    pOid->push_back(v);
    if (i < text.size()) {
      // A trailing dot is refused here; a double dot gets past this and fails the digit test of
      // the next round.
      if (text[i] != '.' || i + 1 == text.size()) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

// One simulator process with its private folder.
class SnmpsimServer {
 public:
  explicit SnmpsimServer(std::string dataFolder = AgentFixturesDir(),
                         SimulatorProgram program = SimulatorProgram::Snmpsim, std::vector<std::string> extra = {})
      : m_sDataFolder(std::move(dataFolder)), m_eProgram(program), m_vExtra(std::move(extra)) {}
  ~SnmpsimServer() { Stop(); }

  // Starts once; later calls give the same outcome.
  bool Ensure(std::string* pError) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_bTried stays set after a failed start and after Stop, so one server object is never
    // started a second time.
    if (!m_bTried) {
      m_bTried = true;
      m_bRunning = Start(&m_sError);
    }
    if (!m_bRunning) *pError = m_sError;
    return m_bRunning;
  }

  // Zero until a start has succeeded. It is read without the mutex, so call it after Ensure.
  int Port() const { return m_iPort; }

  // Stops the simulator and removes its folder.
  void Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The process is reaped before its folder goes, so it cannot still be writing there during the
    // removal.
    StopProcess();
    m_pDir.reset();
  }

 private:
  // SIGTERM, and SIGKILL after two seconds; reaps the process. Called with m_mutex held.
  void StopProcess() {
    // The guard matters: kill with -1 would signal every process we may signal, and with 0 our own
    // process group.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    // Zero means the child still runs; its pid (now reaped) or -1 (no such child) ends the loop.
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
    m_bRunning = false;
  }

  // Called by Ensure with m_mutex held; the result becomes m_bRunning. With Agentsim the order
  // check, the copying and the change of user are all skipped.
  bool Start(std::string* pError) {
    const bool bOwn = m_eProgram == SimulatorProgram::Agentsim;
    std::string program = bOwn ? AgentsimProgram() : FindOnPath("snmpsimd");
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
      *pError = bOwn ? "tav-agentsim is not built" : "snmpsimd not found on PATH (Debian package snmpsim)";
      return false;
    }
    m_pDir = std::make_unique<TempDir>();
    const std::string dataDir = m_pDir->File("data");
    const std::string cacheDir = m_pDir->File("cache");
    const std::string logFile = m_pDir->File("snmpsimd.log");
    fs::create_directories(dataDir);
    fs::create_directories(cacheDir);

    std::vector<fs::path> files;
    std::error_code ec;
    // With ec a missing folder gives an empty iteration instead of an exception, and so ends in
    // the "no agent data files" error below.
    for (const auto& entry : fs::directory_iterator(m_sDataFolder, ec))
      if (entry.path().extension() == ".snmprec") files.push_back(entry.path());
    // Directory order is unspecified; sorting makes the file whose community is probed the same on
    // each run.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
      *pError = "no agent data files in " + m_sDataFolder;
      return false;
    }
    for (const fs::path& f : files) {
      if (bOwn) break;  // ours serves the folder in place and orders the lines itself
      if (!CheckSnmprecOrder(f.string(), pError)) return false;
      fs::copy_file(f, fs::path(dataDir) / f.filename(), fs::copy_options::overwrite_existing, ec);
      if (ec) {
        *pError = "cannot copy " + f.string() + ": " + ec.message();
        return false;
      }
    }
    // The start probe needs a community that the simulator knows: "server-win.snmprec" gives
    // "server-win".
    const std::string community = files.front().stem().string();

    // The simulator refuses to run as root; it then runs as nobody and must be able to read
    // the data and write its index cache.
    uid_t uid = 0;
    gid_t gid = 0;
    const bool bDropRoot = geteuid() == 0 && !bOwn;
    if (bDropRoot) {
      passwd* pw = getpwnam("nobody");
      if (pw == nullptr) {
        *pError = "no user nobody to run snmpsimd as";
        return false;
      }
      uid = pw->pw_uid;
      gid = pw->pw_gid;
      // mkdtemp makes the folder accessible to its owner alone, so without this nobody could not
      // reach the data or the cache in it.
      chmod(m_pDir->path().c_str(), 0755);
      chmod(dataDir.c_str(), 0755);
      for (const fs::path& f : files) chmod((fs::path(dataDir) / f.filename()).c_str(), 0644);
      // Only the cache folder changes owner; the data copies stay root's and are merely readable.
      if (chown(cacheDir.c_str(), uid, gid) != 0) {
        *pError = "cannot hand the cache folder to nobody";
        return false;
      }
    }

    const std::string home = "HOME=" + m_pDir->path();
    const std::string path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    // This is the child's whole environment; no other variable of the test process reaches it.
    std::vector<std::string> envTexts = {home, path, "LANG=C.UTF-8", "PYTHONDONTWRITEBYTECODE=1"};

    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
      int port = FreeLoopbackPort(SOCK_DGRAM);
      if (port == 0) {
        *pError = "no free loopback UDP port";
        return false;
      }
      std::vector<std::string> argTexts = {
          program, "--v2c-arch", "--data-dir=" + dataDir, "--cache-dir=" + cacheDir,
          "--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(port), "--logging-method=null"};
      if (bOwn)
        argTexts = {program, "--data-dir=" + m_sDataFolder, "--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(port)};
      argTexts.insert(argTexts.end(), m_vExtra.begin(), m_vExtra.end());
      // The arrays are filled before fork, because allocating memory in the child is not
      // async-signal-safe. They point into argTexts and envTexts, which must not change until
      // execve.
      std::vector<char*> argv, envp;
      for (auto& a : argTexts) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (auto& e : envTexts) envp.push_back(e.data());
      envp.push_back(nullptr);

      // Truncating gives each attempt an empty log, so the search for a taken port below sees this
      // attempt's output only. The close-on-exec flag does not pass to the dup2 copies, so
      // descriptors 0 to 2 survive execve while these originals close.
      int logFd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      const pid_t parent = getpid();
      pid_t pid = fork();
      if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        if (nullFd >= 0) dup2(nullFd, 0);
        if (logFd >= 0) {
          dup2(logFd, 1);
          dup2(logFd, 2);
        }
        // The groups go first, since after setuid the process no longer has the right to change
        // them.
        if (bDropRoot && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
        // Set after the change of user, which would clear it: the simulator dies with us.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid reveals that case.
        if (getppid() != parent) _exit(125);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve itself fails.
        _exit(127);
      }
      if (logFd >= 0) close(logFd);
      if (nullFd >= 0) close(nullFd);
      if (pid < 0) {
        *pError = "fork failed";
        return false;
      }
      m_pid = pid;

      auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
      bool bExited = false;
      while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Looking for an exit before each probe means that a child which dies early is noticed
        // without using up the deadline.
        if (waitpid(pid, &status, WNOHANG) == pid) {
          bExited = true;
          break;
        }
        if (Answers(port, community, 25)) {
          m_iPort = port;
          return true;
        }
      }
      if (!bExited) {
        StopProcess();
        *pError = program + " did not answer within the start deadline; its output:\n" + ReadFile(logFile);
        return false;
      }
      // waitpid has already reaped this child, so its pid may be reused; clearing it keeps
      // StopProcess from signalling a stranger.
      m_pid = -1;
      std::string output = ReadFile(logFile);
      // The first letter is left out so that both "Address" and "address" match. Only this kind of
      // exit leads to another attempt with a new port; others fail at once.
      if (output.find("ddress already in use") == std::string::npos) {
        *pError = program + " exited at start; its output:\n" + output;
        return false;
      }
    }
    *pError = "snmpsimd found no free port";
    return false;
  }

  const std::string m_sDataFolder;
  const SimulatorProgram m_eProgram;
  const std::vector<std::string> m_vExtra;
  std::mutex m_mutex;
  std::unique_ptr<TempDir> m_pDir;
  // Above zero only while there is a child to stop and reap.
  pid_t m_pid = -1;
  int m_iPort = 0;
  bool m_bTried = false;
  bool m_bRunning = false;
  // Kept so that later Ensure calls can repeat the reason of the one failed start.
  std::string m_sError;
};

namespace {

// Made at the first call and not deleted, so the simulator is ended by the environment's TearDown
// and not by a destructor at exit.
SnmpsimServer& Server() {
  // Our own simulator: it starts in milliseconds and answers at once, where snmpsim takes a
  // second or more to start in every test process and answers late on a loaded machine
  // (the agreement of the two is tested in tests/agentsim).
  static SnmpsimServer* s_pServer = new SnmpsimServer(AgentFixturesDir(), SimulatorProgram::Agentsim);
  return *s_pServer;
}

// Stops the simulator when the test program's tests are done.
class SnmpsimEnvironment : public ::testing::Environment {
 public:
  // If no test asked for the simulator, this makes the server object, and Stop finds no process to
  // end.
  void TearDown() override { Server().Stop(); }
};

// Registered when this file is linked in, i.e. when a test uses the harness.
::testing::Environment* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new SnmpsimEnvironment());

}  // namespace

SnmpsimProcess::SnmpsimProcess(const std::string& dataFolder, SimulatorProgram program,
                               std::vector<std::string> extraArguments)
    : m_pServer(std::make_unique<SnmpsimServer>(dataFolder, program, std::move(extraArguments))) {}
// Defined here because unique_ptr needs the complete SnmpsimServer to delete it; that deletion
// stops the process.
SnmpsimProcess::~SnmpsimProcess() = default;
bool SnmpsimProcess::Start(std::string* pError) { return m_pServer->Ensure(pError); }
int SnmpsimProcess::Port() const { return m_pServer->Port(); }

std::string AgentsimProgram() { return TAV_AGENTSIM_PROGRAM; }

std::string AgentFixturesDir() { return std::string(TAV_FIXTURES_DIR) + "/agents"; }

bool CheckSnmprecOrder(const std::string& path, std::string* pError) {
  std::ifstream in(path);
  if (!in) {
    *pError = path + ": cannot be read";
    return false;
  }
  std::string line;
  std::vector<uint64_t> previous, current;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // Only the identifier before the first bar is parsed; the tag and value are not examined.
    size_t bar = line.find('|');
    if (bar == std::string::npos || !ParseNumericOid(line.substr(0, bar), &current)) {
      *pError = path + ":" + std::to_string(lineNumber) + ": not an \"oid|tag|value\" line";
      return false;
    }
    // Vectors compare number by number, so 1.3.2 comes before 1.3.10, which a text comparison
    // would reverse. The comparison is strict, so a repeated identifier is refused too.
    if (!previous.empty() && !(previous < current)) {
      *pError = path + ":" + std::to_string(lineNumber) + ": " + line.substr(0, bar) +
                " is not above the line before it (sort with scripts/snmprec_sort.py)";
      return false;
    }
    previous = current;
  }
  return true;
}

std::string SnmpsimAgent() {
  (void)g_pEnvironment;
  std::string error;
  // A failed start is remembered, so each test that asks records a failure with the same reason.
  if (!Server().Ensure(&error)) {
    ADD_FAILURE() << "SNMP simulator unavailable: " << error;
    return std::string();
  }
  return "127.0.0.1:" + std::to_string(Server().Port());
}

int SnmpsimPort() {
  std::string error;
  if (!Server().Ensure(&error)) {
    ADD_FAILURE() << "SNMP simulator unavailable: " << error;
    return 0;
  }
  return Server().Port();
}

}  // namespace tavtest
