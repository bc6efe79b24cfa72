#include "foundation/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/fakes/temp_dir.h"

namespace {

const std::regex kStamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}: )");

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The text after the timestamp of each line.
std::vector<std::string> Bodies(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& l : Lines(text)) {
    EXPECT_TRUE(std::regex_search(l, kStamp)) << l;
    out.push_back(l.substr(21));
  }
  return out;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogPathForTest(m_dir.File("TAVLog.txt")); }
  void TearDown() override {
    SetLogPathForTest("");
    SetLogSizeBoundForTest(0);
  }
  std::string Path() const { return m_dir.File("TAVLog.txt"); }
  tavtest::TempDir m_dir;
};

TEST_F(LogTest, NoFileMeansNothingCreatedAndEveryWriterFalse) {
  EXPECT_FALSE(Log("a"));
  EXPECT_FALSE(LogDetail("s", "t"));
  EXPECT_FALSE(LogServerState("srv", StateOk));
  EXPECT_FALSE(LogComError("op", 1, "m", "d"));
  EXPECT_FALSE(LogQueryError("op", 1, "m", "d", "q"));
  EXPECT_FALSE(tavtest::FileExists(Path()));
}

TEST_F(LogTest, ExactLineFormats) {
  m_dir.Write("TAVLog.txt", "");
  EXPECT_TRUE(Log("entered main %d %s"));
  EXPECT_TRUE(LogDetail("server1", "Logging suspended"));
  const int states[] = {StateOk, StateSnmpOpenFailed, StateLoadConfigFailed,
                        StateConfigInvalidated, StateSampleFailed, StateOverflowCheckFailed, 7};
  for (int s : states) EXPECT_TRUE(LogServerState("srv", s));
  std::vector<std::string> want = {
      "entered main %d %s",
      "server1 - Logging suspended",
      "srv OK.",
      "srv SNMP open failed",
      "srv load configuration failed",
      "srv configuration invalidated",
      "srv sample failed",
      "srv check overflow failed",
      "srv had an unknown critical state (7)",
  };
  EXPECT_EQ(want, Bodies(tavtest::ReadFile(Path())));
}

TEST_F(LogTest, ErrorBlocksShareOneTimestamp) {
  m_dir.Write("TAVLog.txt", "");
  EXPECT_TRUE(LogComError("OpenConnection", -2147467259, "Unspecified error", "desc"));
  EXPECT_TRUE(LogQueryError("ExecuteQuery", 5, "msg", "bad column", "SELECT 1"));
  auto lines = Lines(tavtest::ReadFile(Path()));
  ASSERT_EQ(9u, lines.size());
  std::vector<std::string> want = {
      "OpenConnection failed.", "Error = -2147467259", "Message = Unspecified error",
      "Description = desc",     "ExecuteQuery failed.", "Error = 5",
      "Message = msg",          "Description = bad column", "Query = SELECT 1"};
  EXPECT_EQ(want, Bodies(tavtest::ReadFile(Path())));
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(lines[0].substr(0, 19), lines[i].substr(0, 19));
  for (size_t i = 5; i < 9; ++i) EXPECT_EQ(lines[4].substr(0, 19), lines[i].substr(0, 19));
}

TEST_F(LogTest, FileCreatedOrDeletedWhileRunning) {
  EXPECT_FALSE(Log("before"));
  m_dir.Write("TAVLog.txt", "");
  EXPECT_TRUE(Log("during"));
  std::remove(Path().c_str());
  EXPECT_FALSE(Log("after"));
  EXPECT_FALSE(tavtest::FileExists(Path()));
}

TEST_F(LogTest, ReadOnlyFileReceivesNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
  m_dir.Write("TAVLog.txt", "");
  chmod(Path().c_str(), 0444);
  EXPECT_FALSE(Log("x"));
  EXPECT_EQ("", tavtest::ReadFile(Path()));
}

// At its bound the file moves to "<name>.1", replacing the older copy, and the lines go on
// in a new file: neither passes the bound, no line is split, and the newest lines are kept.
TEST_F(LogTest, FileIsRotatedOnceAtItsBound) {
  m_dir.Write("TAVLog.txt", "");
  SetLogSizeBoundForTest(1000);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(LogDetail("line" + std::to_string(i), std::string(20, 'x')));
  const std::string current = tavtest::ReadFile(Path());
  const std::string older = tavtest::ReadFile(Path() + ".1");
  EXPECT_LE(current.size(), 1000u);
  EXPECT_LE(older.size(), 1000u);
  EXPECT_GT(older.size(), 900u);  // filled up to the bound before it moved
  EXPECT_FALSE(tavtest::FileExists(Path() + ".2"));
  const auto newest = Bodies(current);
  ASSERT_FALSE(newest.empty());
  EXPECT_EQ("line199 - " + std::string(20, 'x'), newest.back());
  const auto before = Bodies(older);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ("line" + std::to_string(199 - static_cast<int>(newest.size())) + " - " + std::string(20, 'x'),
            before.back());
  // Deleting the file still turns logging off, also after a rotation.
  std::remove(Path().c_str());
  EXPECT_FALSE(Log("after"));
  EXPECT_FALSE(tavtest::FileExists(Path()));
}

// Every descriptor of the process taken (under a lowered limit) while it lives.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    getrlimit(RLIMIT_NOFILE, &m_saved);
    rlimit low = m_saved;
    low.rlim_cur = 64;
    setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) m_taken.push_back(fd);
    m_bShort = errno == EMFILE;
  }
  ~NoDescriptorLeft() {
    for (int fd : m_taken) close(fd);
    setrlimit(RLIMIT_NOFILE, &m_saved);
  }
  bool IsShort() const { return m_bShort; }

 private:
  rlimit m_saved{};
  std::vector<int> m_taken;
  bool m_bShort = false;
};

// Out of descriptors the log writes with the one it keeps back, the first line of the spell
// preceded by a note that says why nothing else opens.
TEST_F(LogTest, WritesWithItsOwnDescriptorWhenNoneIsLeft) {
  m_dir.Write("TAVLog.txt", "");
  ASSERT_TRUE(Log("before"));
  {
    NoDescriptorLeft shortage;
    ASSERT_TRUE(shortage.IsShort());
    EXPECT_TRUE(Log("during"));
    EXPECT_TRUE(Log("still"));
  }
  ASSERT_TRUE(Log("after"));
  {
    NoDescriptorLeft shortage;
    ASSERT_TRUE(shortage.IsShort());
    EXPECT_TRUE(Log("again"));
  }
  const std::string note =
      "The process has no file descriptor left under the open-file limit of 64: files and connections cannot "
      "be opened; the log is written with the one it keeps back";
  EXPECT_EQ((std::vector<std::string>{"before", note, "during", "still", "after", note, "again"}),
            Bodies(tavtest::ReadFile(Path())));
}

// The held descriptor is never freed, not even for a moment: with a thread taking every
// descriptor the moment one is free while four threads log, every line is written (0 of
// 1,200 were when the log gave its reserve up to open the file).
TEST_F(LogTest, KeepsItsDescriptorFromAThreadTakingFreedOnes) {
  m_dir.Write("TAVLog.txt", "");
  ASSERT_TRUE(Log("before"));
  const int kThreads = 4, kEach = 300;
  std::atomic<int> written{0};
  // Every thread is running before the descriptors run out and ends after they are back (a
  // sanitizer's checks of a thread's start and end take descriptors of their own).
  std::atomic<bool> go{false}, done{false}, release{false};
  std::atomic<int> running{0}, finished{0};
  std::vector<int> grabbed;
  auto endWhenReleased = [&] {
    ++finished;
    while (!release.load()) std::this_thread::yield();
  };
  std::thread grabber([&] {
    ++running;
    while (!go.load()) std::this_thread::yield();
    while (!done.load())
      for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) grabbed.push_back(fd);
    endWhenReleased();
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ++running;
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i)
        if (LogDetail("thread" + std::to_string(t), std::to_string(i))) ++written;
      endWhenReleased();
    });
  while (running.load() < kThreads + 1) std::this_thread::yield();
  {
    NoDescriptorLeft shortage;
    EXPECT_TRUE(shortage.IsShort());
    go = true;
    while (finished.load() < kThreads) std::this_thread::yield();
    done = true;
    while (finished.load() < kThreads + 1) std::this_thread::yield();
    for (int fd : grabbed) close(fd);
  }
  release = true;
  for (auto& th : threads) th.join();
  grabber.join();
  EXPECT_EQ(kThreads * kEach, written.load());
  const auto bodies = Bodies(tavtest::ReadFile(Path()));
  int lines = 0;
  for (const auto& b : bodies) lines += b.rfind("thread", 0) == 0 ? 1 : 0;
  EXPECT_EQ(kThreads * kEach, lines);
  EXPECT_EQ(1, std::count_if(bodies.begin(), bodies.end(),
                             [](const std::string& b) { return b.rfind("The process has no file descriptor left", 0) == 0; }));
}

// A file made anew at the log's path while none is free: the held descriptor cannot follow
// it, and the lines are told as lost once one is free again.
TEST_F(LogTest, FileMadeAnewWhileNoneIsFreeIsOpenedOnceOneIs) {
  m_dir.Write("TAVLog.txt", "");
  ASSERT_TRUE(Log("old file"));
  std::remove(Path().c_str());
  m_dir.Write("TAVLog.txt", "");
  {
    NoDescriptorLeft shortage;
    ASSERT_TRUE(shortage.IsShort());
    EXPECT_FALSE(Log("lost"));
  }
  ASSERT_TRUE(Log("new file"));
  const auto bodies = Bodies(tavtest::ReadFile(Path()));
  ASSERT_EQ(2u, bodies.size());
  EXPECT_EQ(0u, bodies[0].rfind("1 log line was not written from ", 0)) << bodies[0];
  EXPECT_EQ("new file", bodies[1]);
}

// Without that descriptor the lines are lost, and the first line written once one is free
// says how many from when; a file absent during the shortage loses nothing to tell.
TEST_F(LogTest, LinesLostForWantOfDescriptorsAreToldOnceTheLogOpensAgain) {
  SetLogReserveForTest(false);
  m_dir.Write("TAVLog.txt", "");
  ASSERT_TRUE(Log("before"));
  {
    NoDescriptorLeft shortage;
    ASSERT_TRUE(shortage.IsShort());
    EXPECT_FALSE(Log("lost one"));
    EXPECT_FALSE(LogComError("lost", 1, "four", "lines"));
  }
  ASSERT_TRUE(Log("after"));
  ASSERT_TRUE(Log("later"));
  const auto bodies = Bodies(tavtest::ReadFile(Path()));
  ASSERT_EQ(4u, bodies.size());
  EXPECT_EQ("before", bodies[0]);
  EXPECT_TRUE(std::regex_match(bodies[1], std::regex(R"(5 log lines were not written from \d{4}-\d{2}-\d{2} )"
                                                     R"(\d{2}:\d{2}:\d{2} on: the process had no file descriptor )"
                                                     R"(left to open the log file)")))
      << bodies[1];
  EXPECT_EQ("after", bodies[2]);
  EXPECT_EQ("later", bodies[3]);

  std::remove(Path().c_str());
  {
    NoDescriptorLeft shortage;
    ASSERT_TRUE(shortage.IsShort());
    EXPECT_FALSE(Log("off"));
  }
  m_dir.Write("TAVLog.txt", "");
  ASSERT_TRUE(Log("on"));
  EXPECT_EQ(std::vector<std::string>{"on"}, Bodies(tavtest::ReadFile(Path())));
  SetLogReserveForTest(true);
}

TEST_F(LogTest, EightThreadsWriteWholeLines) {
  m_dir.Write("TAVLog.txt", "");
  const int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        if (i % 50 == 0) LogQueryError("op" + std::to_string(t), t, "m", "d", "q");
        else LogDetail("thread" + std::to_string(t), std::string(40, char('a' + t)));
      }
    });
  for (auto& th : threads) th.join();
  auto lines = Lines(tavtest::ReadFile(Path()));
  EXPECT_EQ(size_t(kThreads * (kEach - 4) + kThreads * 4 * 5), lines.size());
  const std::regex whole(
      R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}: (thread(\d) - ([a-h])\3{39}|op\d failed\.|Error = \d|Message = m|Description = d|Query = q)$)");
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
    // A block's five lines stay together.
    if (lines[i].find(" failed.") != std::string::npos) {
      ASSERT_LT(i + 4, lines.size());
      EXPECT_NE(std::string::npos, lines[i + 4].find("Query = q"));
    }
  }
}

}  // namespace
