#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/command_line.h"
#include "platform/process/process.h"

namespace {

namespace proc = platform::process;
using platform::process::RunCommandLine;
using platform::process::SplitCommandLine;
using std::chrono::milliseconds;

struct SplitCase {
  const char* name;
  const char* text;
  std::vector<std::string> want;
};

const SplitCase kSplits[] = {
    {"plain words", "a b c", {"a", "b", "c"}},
    {"empty", "", {}},
    {"only blanks", "  \t ", {}},
    {"blanks and tabs around", "  prog\t a   b  ", {"prog", "a", "b"}},
    {"quoted program keeps backslashes", "\"C:\\Program Files\\q.exe\" -e host",
     {"C:\\Program Files\\q.exe", "-e", "host"}},
    {"quoted program ends at its quote", "\"prog\"x y", {"prog", "x", "y"}},
    {"quoted word", "prog \"a b c\" d", {"prog", "a b c", "d"}},
    {"escaped quote", "prog \"ab\\\"c\" \"\\\\\" d", {"prog", "ab\"c", "\\", "d"}},
    {"backslashes not before a quote", "prog a\\\\\\b d\"e f\"g h", {"prog", "a\\\\\\b", "de fg", "h"}},
    {"odd backslashes before a quote", "prog a\\\\\\\"b c d", {"prog", "a\\\"b", "c", "d"}},
    {"even backslashes before a quote", "prog a\\\\\\\\\"b c\" d e", {"prog", "a\\\\b c", "d", "e"}},
    {"doubled quote inside quotes", "prog \"a\"\"b\"", {"prog", "a\"b"}},
    {"tripled quotes", "prog \"\"\"a\"\"\"", {"prog", "\"a\""}},
    {"empty quoted word", "prog \"\" x", {"prog", "", "x"}},
    {"quotes inside a word", "prog a\"b c\"d", {"prog", "ab cd"}},
    {"unterminated quote runs to the end", "prog \"a b", {"prog", "a b"}},
    {"password-store command", "qepassword -l -x QeTAVPassword -k K3y",
     {"qepassword", "-l", "-x", "QeTAVPassword", "-k", "K3y"}},
};

TEST(ProcessCommandLine, SplitsByWindowsRules) {
  for (const auto& c : kSplits) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, SplitCommandLine(c.text));
  }
}

TEST(ProcessRun, PassesArgumentsExactlyAndReadsOutput) {
  // Words that a shell would expand, split or run must arrive untouched.
  std::vector<std::string> args = {"%s|", "a b", "$HOME", "*", "x;echo no", "'q'", "\"d\"", ""};
  auto r = proc::Run("printf", args, milliseconds(5000));
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ("a b|$HOME|*|x;echo no|'q'|\"d\"||", r.output);

  auto line = RunCommandLine("printf \"%s|\" \"a b\" c\\\"d", milliseconds(5000));
  EXPECT_TRUE(line.Succeeded());
  EXPECT_EQ("a b|c\"d|", line.output);
}

TEST(ProcessRun, ReadsOutputLargerThanThePipe) {
  auto r = proc::Run("head", {"-c", "300000", "/dev/zero"}, milliseconds(5000));
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(300000u, r.output.size());
}

TEST(ProcessRun, ReportsExitStatusAndMissingProgram) {
  auto failed = proc::Run("false", {}, milliseconds(5000));
  EXPECT_TRUE(failed.started);
  EXPECT_FALSE(failed.Succeeded());
  EXPECT_EQ(1, failed.exitCode);

  auto missing = proc::Run("tav-no-such-program-here", {"x"}, milliseconds(5000));
  EXPECT_FALSE(missing.started);
  EXPECT_TRUE(missing.output.empty());
  EXPECT_FALSE(RunCommandLine("   ").started);
}

TEST(ProcessRun, KillsProgramThatOutlivesItsTimeout) {
  // Long enough for the shell to write its line on a loaded machine; the kill is what counts.
  platform::process::SetDefaultTimeout(milliseconds(1500));
  auto start = std::chrono::steady_clock::now();
  // Writes a line, then keeps its output open far past the time-out.
  auto r = proc::Run("sh", {"-c", "echo partial; exec sleep 30"});
  auto took = std::chrono::steady_clock::now() - start;
  platform::process::SetDefaultTimeout(platform::process::kDefaultTimeout);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_EQ(SIGKILL, r.signal);
  EXPECT_EQ("partial\n", r.output);
  EXPECT_LT(took, std::chrono::seconds(20));  // not the 30 s of the sleep

  // A program that closes its output but does not exit is killed too.
  auto quiet = proc::Run("sh", {"-c", "exec sleep 30 >/dev/null"}, milliseconds(100));
  EXPECT_TRUE(quiet.timedOut);
}

// A process narrowed to some processors (taskset, a cpuset) sizes its threads for those, not
// for every processor of the machine.
TEST(ProcessProcessors, CountsOnlyTheProcessorsThisProcessMayUse) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
  EXPECT_EQ(static_cast<unsigned>(CPU_COUNT(&all)), proc::UsableProcessors());
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  unsigned narrowed = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) narrowed = proc::UsableProcessors();
  }).join();
  EXPECT_EQ(1u, narrowed);
}

#if defined(__has_feature)
#define TAV_HAS_FEATURE(x) __has_feature(x)
#else
#define TAV_HAS_FEATURE(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || TAV_HAS_FEATURE(address_sanitizer) || \
    TAV_HAS_FEATURE(thread_sanitizer)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

int ArenaCount() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return -1;
  malloc_info(0, out);
  std::fclose(out);
  int arenas = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++arenas;
  std::free(text);
  return arenas;
}

// Many threads allocating at once share the arenas the limit allows, and a limit the
// administrator set is kept. Each case runs in a fresh process: the allocator settles its
// arena count once, which the threads of earlier tests in this one have already done.
TEST(ProcessHeapArenas, ThreadsBeyondTheLimitShareTheArenas) {
  // A sanitizer's allocator stands in for glibc's: it has no arenas and refuses the setting.
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator has no arenas to limit";
  const char* probe = std::getenv("TAV_ARENA_PROBE");
  if (probe == nullptr) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    for (const char* environment : {"MALLOC_ARENA_MAX=", "MALLOC_ARENA_MAX=3"}) {
      auto run = proc::Run("env", {"-u", "MALLOC_ARENA_MAX", "-u", "GLIBC_TUNABLES", "TAV_ARENA_PROBE=1", environment,
                                   self, "--gtest_filter=ProcessHeapArenas.*"},
                           std::chrono::seconds(60));
      EXPECT_TRUE(run.Succeeded()) << environment << ":\n" << run.output;
    }
    return;
  }
  const bool administrator = std::getenv("MALLOC_ARENA_MAX") != nullptr && *std::getenv("MALLOC_ARENA_MAX") != '\0';
  if (!administrator) unsetenv("MALLOC_ARENA_MAX");
  const int limit = proc::LimitHeapArenas();
  const int expected = administrator ? 3 : static_cast<int>(std::max(2u, proc::UsableProcessors()));
  EXPECT_EQ(administrator ? 0 : expected, limit);
  // Four threads an arena allowed, all alive and allocating at once: without a limit each would
  // get an arena of its own, up to eight a processor.
  const int threads = 4 * expected;
  std::mutex mutex;
  std::condition_variable cv;
  int allocated = 0;
  bool done = false;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      void* volatile block = std::malloc(4096);  // volatile: not an allocation the compiler may drop
      std::unique_lock<std::mutex> lock(mutex);
      ++allocated;
      cv.notify_all();
      cv.wait(lock, [&] { return done; });
      std::free(block);
    });
  int arenas = -1;
  {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return allocated == threads; });
    arenas = ArenaCount();
    done = true;
  }
  cv.notify_all();
  for (std::thread& thread : pool) thread.join();
  EXPECT_GE(arenas, 1);
  EXPECT_LE(arenas, expected);
}

}  // namespace
