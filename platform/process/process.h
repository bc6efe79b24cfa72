// Runs an outside program with an argument list (never through a shell) and collects its
// standard output through a pipe; a program that outlives its time-out is killed with its
// whole process group. Stateless apart from the default time-out; any thread may call.
// Nothing here logs: the output (which may be a secret) goes only to the caller. It also
// tells how many processors this process may use, for sizing thread counts.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform::process {

inline constexpr std::chrono::milliseconds kDefaultTimeout{30000};

struct RunResult {
  bool started = false;    // false: the program could not be run at all (not found, no pipe)
  bool timedOut = false;   // killed because it outlived the time-out
  int exitCode = -1;       // the exit status when it exited by itself, else -1
  int signal = 0;          // the signal that ended it, 0 when it exited
  int spawnError = 0;      // when not started: the errno of the failed start (ENOENT ...)
  std::string output;      // everything it wrote to standard output, as written
  std::string errors;      // with RunOptions::keepErrors: what it wrote to standard error (64 KiB at most)
  // True when it ran, exited by itself with status 0.
  bool Succeeded() const { return started && !timedOut && signal == 0 && exitCode == 0; }
};

// Runs `program` (looked up on PATH when it holds no "/") with `arguments` (argv[1..]).
// Standard input is /dev/null, and so is standard error unless RunOptions::keepErrors asks
// for it; the environment is the caller's.
// Waits until the program has ended, or kills it (SIGKILL to its process group) once
// `timeout` has passed. Never throws.
RunResult Run(const std::string& program, const std::vector<std::string>& arguments,
              std::chrono::milliseconds timeout);
// The same with the default time-out (30 s unless a test changed it).
RunResult Run(const std::string& program, const std::vector<std::string>& arguments);

// How a program is run: its time-out, the folder it starts in (empty: the caller's), and
// whether its standard error is kept (a tool's reason for failing) rather than /dev/null.
struct RunOptions {
  std::chrono::milliseconds timeout = kDefaultTimeout;
  std::string workingFolder;
  bool keepErrors = false;
};
RunResult Run(const std::string& program, const std::vector<std::string>& arguments,
              const RunOptions& options);

// Splits a command text as the system built it for the command processor into its words
// by the Windows rules (first word: the program, up to a blank or inside double quotes;
// later words: double quotes group, backslashes escape only before a quote) and runs it.
// An empty command text gives a result with started == false.
RunResult RunCommandLine(const std::string& commandLine, std::chrono::milliseconds timeout);
RunResult RunCommandLine(const std::string& commandLine);
RunResult RunCommandLine(const std::string& commandLine, const RunOptions& options);

// The processors this process may run on (its processor affinity, which a cpuset or taskset
// narrows), at least 1: what the machine's processor count means for sizing its threads.
unsigned UsableProcessors();

// Limits the allocator to one arena a usable processor (at least two). Left to itself, glibc
// makes up to eight a processor of the machine, so a few dozen workers that each build and
// free trees of many servers spread them over as many heaps, each keeping its own free
// space. A limit the administrator set (MALLOC_ARENA_MAX, or arena_max in GLIBC_TUNABLES) is
// kept. Takes effect only before a second thread allocates: call it first on the main thread.
// Answers the limit set; 0 when the administrator's was kept or the allocator refused.
int LimitHeapArenas();

// Test seam: the time-out used when none is given; DefaultTimeout() reads it.
void SetDefaultTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds DefaultTimeout();

// Whether this process can open no file now (its open-file limit or the system's reached).
bool DescriptorsExhausted();

}  // namespace platform::process
