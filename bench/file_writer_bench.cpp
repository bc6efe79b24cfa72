// The one file writer rewriting the tree files of a folder that holds 100, 1,000 and 10,000
// files (the engine's htm folder holds one per server), each write timed, against the same
// writes with a listing of the whole folder before each one, as a writer that looked for
// leftovers at every open did.
//   file_writer_bench [FOLDER] [WRITES]   (FOLDER: where the folders are made, /dev/shm by default)
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file/whole_file_writer.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Microseconds a write, over `writes` writes cycling through the folder's first 100 files.
double PerWrite(const std::string& folder, int writes, bool listEachTime) {
  const std::string text(2048, 't');
  std::string error;
  const auto start = Clock::now();
  for (int i = 0; i < writes; ++i) {
    if (listEachTime) platform::file::RemoveLeftoverWorkFiles(folder, false);
    const std::string path = folder + "/server-" + std::to_string(i % 100) + ".txt";
    if (!platform::file::WriteWholeFile(path, text, 0644, error)) {
      std::fprintf(stderr, "the write failed: %s\n", error.c_str());
      std::exit(1);
    }
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / writes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string base = argc > 1 ? argv[1] : "/dev/shm";
  const int writes = argc > 2 ? std::atoi(argv[2]) : 10000;
  std::string pattern = base + "/file-writer-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::printf("%d writes of a 2 KiB file in %s, microseconds a write\n", writes, base.c_str());
  std::printf("%8s %12s %22s %8s\n", "files", "this writer", "listing at each write", "ratio");
  double first = 0;
  double last = 0;
  for (const int files : {100, 1000, 10000}) {
    double times[2] = {};
    for (const bool list : {false, true}) {
      const std::string folder = pattern + "/" + std::to_string(files) + (list ? "-listing" : "");
      fs::create_directories(folder);
      for (int i = 0; i < files; ++i) std::ofstream(folder + "/server-" + std::to_string(i) + ".txt") << "old\n";
      times[list] = PerWrite(folder, writes, list);
    }
    std::printf("%8d %12.1f %22.1f %8.2f\n", files, times[0], times[1], times[0] / times[1]);
    if (files == 100) first = times[0];
    last = times[0];
  }
  std::printf("this writer at 10,000 files against 100: %.2f (flat is 1)\n", last / first);
  fs::remove_all(pattern);
  return 0;
}
