// The one file writer on a real machine's conditions: a file-size limit, a full file system
// (a small tmpfs in a mount namespace of a child), a work folder on another file system
// (/dev/shm), links planted at the name and at working-file names, a folder that takes no
// working file, the mode and owner an administrator gave, a crashed writer's leftover, and
// read-modify-writes of two threads under the shared-edit lock.
#include "platform/file/whole_file_writer.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file/shared_file_edit.h"
#include "tests/fakes/in_child.h"
#include "tests/fakes/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tavtest::FolderNames;
using tavtest::InChild;
using platform::file::WholeFileWriter;
using platform::file::WriteWholeFile;
using tavtest::ReadFile;
using tavtest::TempDir;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(WholeFileWriter, WritesWholeKeepsModeAndGivesANewFileItsDocumentedMode) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(WriteWholeFile(dir.File("new.props"), "a=1\n", 0600, error)) << error;
  EXPECT_EQ("a=1\n", ReadFile(dir.File("new.props")));
  EXPECT_EQ(0600u, ModeOf(dir.File("new.props")));
  const std::string admin = dir.Write("admin.props", "old\n");
  ::chmod(admin.c_str(), 0640);
  ASSERT_TRUE(WriteWholeFile(admin, "new\n", 0644, error)) << error;
  EXPECT_EQ("new\n", ReadFile(admin));
  EXPECT_EQ(0640u, ModeOf(admin));
  EXPECT_EQ((std::vector<std::string>{"admin.props", "new.props"}), FolderNames(dir.path()));
  if (::geteuid() == 0) {
    // An owner the writer may give is kept through the rename.
    ASSERT_EQ(0, ::chown(admin.c_str(), 4321, 4322));
    ASSERT_TRUE(WriteWholeFile(admin, "owned\n", 0644, error)) << error;
    struct stat st {};
    ::stat(admin.c_str(), &st);
    EXPECT_EQ(4321u, st.st_uid);
    EXPECT_EQ(4322u, st.st_gid);
  }
}

// A file with a second name keeps it: written in place, both names show the new text.
TEST(WholeFileWriter, AFileWithAnotherNameIsWrittenInPlace) {
  TempDir dir;
  const std::string file = dir.Write("shared.ora", "old\n");
  ASSERT_EQ(0, ::link(file.c_str(), dir.File("other.ora").c_str()));
  std::string error;
  ASSERT_TRUE(WriteWholeFile(file, "new\n", 0644, error)) << error;
  EXPECT_EQ("new\n", ReadFile(dir.File("other.ora")));
}

// A link at the name is refused with a clear reason (or, where asked, replaced); links at
// names a working file could have are never written through either.
TEST(WholeFileWriter, NothingIsWrittenThroughALink) {
  TempDir dir, outside;
  const std::string victim = outside.Write("victim", "outside\n");
  fs::create_symlink(victim, dir.File("registry.ini"));
  std::string error;
  EXPECT_FALSE(WriteWholeFile(dir.File("registry.ini"), "x\n", 0644, error));
  EXPECT_NE(std::string::npos, error.find("is a symbolic link")) << error;
  EXPECT_TRUE(fs::is_symlink(dir.File("registry.ini")));

  // The names of the earlier writers (a pid, a fixed suffix) and working-file names.
  fs::remove(dir.File("registry.ini"));
  for (int pid = ::getpid(); pid < ::getpid() + 20; ++pid)
    fs::create_symlink(victim, dir.File("registry.ini.tmp." + std::to_string(pid)));
  for (const char* name : {"registry.ini.work", ".~registry.ini.AAAAAA", ".~registry.ini.XXXXXX", "registry.ini.XXXXXX"})
    fs::create_symlink(victim, dir.File(name));
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(WriteWholeFile(dir.File("registry.ini"), "round\n", 0644, error)) << error;
  EXPECT_EQ("round\n", ReadFile(dir.File("registry.ini")));
  EXPECT_FALSE(fs::is_symlink(dir.File("registry.ini")));
  EXPECT_EQ("outside\n", ReadFile(victim));

  WholeFileWriter::Options replace;
  replace.replaceLink = true;
  fs::create_symlink(victim, dir.File("test.sql"));
  ASSERT_TRUE(WriteWholeFile(dir.File("test.sql"), "quit\n", replace, error)) << error;
  EXPECT_FALSE(fs::is_symlink(dir.File("test.sql")));
  EXPECT_EQ("quit\n", ReadFile(dir.File("test.sql")));
  EXPECT_EQ("outside\n", ReadFile(victim));
}

// A user who may write the file but not its folder: the file is written in place, keeping
// its owner; one who may write neither gets the reason.
TEST(WholeFileWriter, AFolderThatTakesNoWorkingFileIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  const std::string folder = dir.path() + "/home";
  fs::create_directory(folder);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(folder.c_str(), 0755);
  const std::string writable = dir.Write("home/test.sql", "previous\n");
  ::chmod(writable.c_str(), 0666);
  const std::string locked = dir.Write("home/locked.sql", "kept\n");
  ::chmod(locked.c_str(), 0644);
  EXPECT_EQ(0, InChild([&] {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return 10;
    std::string error;
    if (!WriteWholeFile(writable, "current\n", 0644, error)) return 11;
    if (WriteWholeFile(locked, "x\n", 0644, error)) return 12;
    if (error.find("Permission denied") == std::string::npos) return 13;
    if (WriteWholeFile(folder + "/new.sql", "x\n", 0644, error)) return 14;
    return 0;
  }));
  EXPECT_EQ("current\n", ReadFile(writable));
  EXPECT_EQ("kept\n", ReadFile(locked));
  struct stat st {};
  ::stat(writable.c_str(), &st);
  EXPECT_EQ(0u, st.st_uid);
  EXPECT_EQ((std::vector<std::string>{"locked.sql", "test.sql"}), FolderNames(folder));
}

// A file-size limit below the text: the write answers EFBIG (the signal is ignored), the
// process lives, the old file stays and no working file is left.
TEST(WholeFileWriter, AFileSizeLimitIsAFailedWrite) {
  TempDir dir;
  const std::string file = dir.Write("big.csv", "old\n");
  EXPECT_EQ(0, InChild([&] {
    platform::file::IgnoreFileSizeSignal();
    rlimit limit{5000, 5000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    std::string error;
    std::unique_ptr<WholeFileWriter> w = WholeFileWriter::Open(file, {}, error);
    if (w == nullptr) return 11;
    const std::string block(1000, 'x');
    for (int i = 0; i < 100; ++i) w->Write(block);
    if (w->Commit()) return 12;
    if (w->ErrorNumber() != EFBIG) return 13;
    if (w->Error().find("writing " + file + ": File too large") == std::string::npos) return 14;
    return 0;
  }));
  EXPECT_EQ("old\n", ReadFile(file));
  EXPECT_EQ((std::vector<std::string>{"big.csv"}), FolderNames(dir.path()));
}

// A full file system: a 64 KiB tmpfs mounted over a folder in a child's own mount namespace.
TEST(WholeFileWriter, AFullFileSystemIsAFailedWrite) {
  TempDir dir;
  const std::string folder = dir.path() + "/small";
  fs::create_directory(folder);
  const int status = InChild([&] {
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
    std::string error;
    if (!WriteWholeFile(folder + "/settings.props", "old\n", 0644, error)) return 10;
    if (WriteWholeFile(folder + "/settings.props", std::string(200000, 'x'), 0644, error)) return 11;
    if (error.find("No space left on device") == std::string::npos) return 12;
    if (ReadFile(folder + "/settings.props") != "old\n") return 13;
    if (FolderNames(folder) != std::vector<std::string>{"settings.props"}) return 14;
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace here (needs root): the full file system is not tried";
  EXPECT_EQ(0, status);
}

// A work folder on another file system (/dev/shm): the file is copied beside its name,
// synced and renamed; nothing is left in either folder.
TEST(WholeFileWriter, AWorkFolderOnAnotherFileSystemIsCopiedBesideTheName) {
  struct stat shm {}, tmp {};
  TempDir dir;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "no /dev/shm on another file system here";
  char pattern[] = "/dev/shm/tav-work-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(pattern));
  const std::string work = pattern;
  WholeFileWriter::Options options;
  options.workFolder = work;
  options.workPrefix = "report.";
  options.keepOldName = true;
  options.inPlaceAllowed = false;
  std::string error;
  std::unique_ptr<WholeFileWriter> w = WholeFileWriter::Open(dir.File("week.csv"), options, error);
  ASSERT_NE(nullptr, w) << error;
  EXPECT_EQ(1u, FolderNames(work).size());
  const std::string text(300000, 'r');
  w->Write(text);
  ASSERT_TRUE(w->Commit()) << w->Error();
  EXPECT_EQ(text, ReadFile(dir.File("week.csv")));
  EXPECT_TRUE(FolderNames(work).empty());
  EXPECT_EQ((std::vector<std::string>{"week.csv"}), FolderNames(dir.path()));
  // keepOldName: a file that came under the name meanwhile stays.
  w = WholeFileWriter::Open(dir.File("late.csv"), options, error);
  ASSERT_NE(nullptr, w) << error;
  w->Write("mine\n");
  dir.Write("late.csv", "theirs\n");
  EXPECT_FALSE(w->Commit());
  EXPECT_EQ(EEXIST, w->ErrorNumber());
  EXPECT_EQ("theirs\n", ReadFile(dir.File("late.csv")));
  w.reset();
  EXPECT_TRUE(FolderNames(work).empty());
  fs::remove_all(work);
}

// A writer killed mid-file leaves its working file; the next writer of the folder removes
// it, but never the working file of a writer still alive.
TEST(WholeFileWriter, ACrashedWritersLeftoverGoesAtTheNextWrite) {
  TempDir dir;
  ASSERT_EQ(9, InChild([&] {
    std::string error;
    std::unique_ptr<WholeFileWriter> w = WholeFileWriter::Open(dir.File("odbc.ini"), {}, error);
    if (w != nullptr) w->Write(std::string(100000, 'h'));
    ::_exit(9);  // as a crash: no destructor runs
    return 9;
  }));
  ASSERT_EQ(1u, FolderNames(dir.path()).size());
  std::string error;
  std::unique_ptr<WholeFileWriter> alive = WholeFileWriter::Open(dir.File("odbc.ini"), {}, error);
  ASSERT_NE(nullptr, alive) << error;
  alive->Write("first\n");
  ASSERT_EQ(1u, FolderNames(dir.path()).size());  // the leftover went, the live one stands
  ASSERT_TRUE(WriteWholeFile(dir.File("odbc.ini"), "second\n", 0644, error)) << error;
  ASSERT_TRUE(alive->Commit()) << alive->Error();
  EXPECT_EQ("first\n", ReadFile(dir.File("odbc.ini")));
  EXPECT_EQ((std::vector<std::string>{"odbc.ini"}), FolderNames(dir.path()));
}

// Two threads each adding 100 lines by read-modify-write under the shared-edit lock: none lost.
TEST(SharedFileEdit, TwoEditorsKeepEveryLine) {
  TempDir dir;
  const std::string file = dir.Write("tnsnames.ora", "");
  auto editor = [&](char tag) {
    for (int i = 0; i < 100; ++i) {
      platform::file::SharedFileEdit edit(file);
      std::string error;
      ASSERT_TRUE(edit.Held());
      ASSERT_TRUE(WriteWholeFile(file, ReadFile(file) + tag + std::to_string(i) + "\n", 0644, error)) << error;
    }
  };
  std::thread a(editor, 'a'), b(editor, 'b');
  a.join();
  b.join();
  const std::string text = ReadFile(file);
  EXPECT_EQ(200, std::count(text.begin(), text.end(), '\n'));
}

}  // namespace
