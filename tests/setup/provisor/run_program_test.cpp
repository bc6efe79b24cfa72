/*
 * Starts real child processes through RunProgram, loaded from the shared library and linked in
 * directly, and checks the answers, folder, arguments, time limit and debug lines. A TempRegistry
 * made first in each test supplies the settings. $TMPDIR and the debug sink are process-wide, so
 * small scope objects change them and undo the change when the test ends.
 */
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "setup/provisor/debug_output.h"
#include "setup/provisor/provisor_exports.h"
#include "setup/provisor/run_hidden.h"
#include "tests/fakes/temp_dir.h"

namespace {

using tavtest::ReadFile;
using tavtest::TempDir;
using tavtest::TempRegistry;

// Points $TMPDIR at a private folder for one test.
class TempFolderScope {
 public:
  explicit TempFolderScope(const std::string& folder) {
    // An unset $TMPDIR is told apart from an empty one, so the destructor can unset it again. The
    // value is copied before setenv, which may invalidate getenv's pointer.
    if (const char* old = getenv("TMPDIR")) {
      m_bHad = true;
      m_sOld = old;
    }
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TempFolderScope() {
    if (m_bHad) setenv("TMPDIR", m_sOld.c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  bool m_bHad = false;
  std::string m_sOld;
};

// Collects the debug lines for one test.
class DebugCapture {
 public:
  DebugCapture() {
    // The sink holds this object's address, so the destructor must take it out before m_lines is
    // gone.
    setup::SetDebugSink([this](const std::string& line) { m_lines.push_back(line); });
  }
  ~DebugCapture() { setup::SetDebugSink({}); }
  const std::vector<std::string>& lines() const { return m_lines; }

 private:
  std::vector<std::string> m_lines;
};

TEST(ProvisorLibrary, ExportsTheInstallersFunctions) {
  void* library = dlopen(TAV_PROVISOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << dlerror();
  for (const char* name : {"RunProgram", "IsValidOS", "ValidAccount"}) {
    EXPECT_NE(nullptr, dlsym(library, name)) << name;
  }
  TempRegistry registry;
  auto run = reinterpret_cast<int32_t (*)(const char*)>(dlsym(library, "RunProgram"));
  ASSERT_NE(nullptr, run);
  EXPECT_EQ(0, run("true"));
  EXPECT_EQ(3, run("sh -c \"exit 3\""));
  EXPECT_EQ(2, run("tav-no-such-program-anywhere"));
  dlclose(library);
}

TEST(RunProgram, ExitCodesAndStartFailures) {
  TempRegistry registry;
  TempDir dir;
  // want holds the child's own exit code or a start failure: 2 when there is nothing to start, 5
  // when the file is there but is no program.
  struct Case {
    const char* name;
    std::string commandLine;
    int32_t want;
  } cases[] = {
      {"true", "true", 0},
      {"exit 3", "sh -c \"exit 3\"", 3},
      {"missing program", "tav-no-such-program-anywhere -x", 2},
      {"missing program by path", dir.File("nothing-here"), 2},
      {"not a program", dir.Write("plain.txt", "text"), 5},
      {"empty command line", "", 2},
      {"reads standard input and ends at once", "cat", 0},
      {"killed by a signal", "sh -c \"kill -9 $$\"", setup::kProgramKilled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, RunProgram(c.commandLine.c_str()));
  }
  EXPECT_EQ(2, RunProgram(nullptr));
}

TEST(RunProgram, StartsInTheTemporaryFolderWithArgumentsIntact) {
  TempRegistry registry;
  TempDir tmp;
  TempFolderScope scope(tmp.path());
  std::string out = tmp.File("args.txt");
  // The script writes its folder and each argument it got, one per line.
  std::string script = tmp.Write("show.sh", "pwd > \"$1\"; shift; for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$0.out\"\n");
  // The program gets c\"d as c"d, both blanks in "e  f", and $HOME;* unexpanded, because no shell
  // reads this line. In the script $1 is args.txt, which shift drops, and $0 names the second
  // output file.
  std::string commandLine = "sh \"" + script + "\" \"" + out + "\" \"a b\" c\\\"d \"e  f\" \"$HOME;*\"";
  ASSERT_EQ(0, RunProgram(commandLine.c_str()));
  EXPECT_EQ(tmp.path() + "\n", ReadFile(out));
  EXPECT_EQ("a b\nc\"d\ne  f\n$HOME;*\n", ReadFile(script + ".out"));
}

TEST(RunProgram, TheTimeOutKillsAProgramThatNeverEnds) {
  TempRegistry registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit\\Setup]\nProgramTimeoutSeconds=dword:1\n");
  auto start = std::chrono::steady_clock::now();
  // The limit is 1 second; the bound of 30 allows for a slow machine yet fails if the sleep runs
  // its full 60.
  EXPECT_EQ(setup::kProgramTimedOut, RunProgram("sleep 60"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(RunProgram, DebugLinesNameTheCommandOrTheDisplayText) {
  TempRegistry registry;
  DebugCapture capture;
  RunProgram("true --flag");
  // The second argument is logged in place of the command, which keeps the password out.
  // RunQuietly adds no line, as the whole-list comparison shows.
  setup::RunHidden("tool -password Secret-1", "tool -password");
  setup::RunQuietly("true");
  EXPECT_EQ((std::vector<std::string>{"RunProgram true --flag", "Executing tool -password"}), capture.lines());
}

}  // namespace
