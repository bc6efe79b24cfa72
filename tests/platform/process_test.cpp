#include <sched.h>

#include <csignal>
#include <chrono>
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

}  // namespace
