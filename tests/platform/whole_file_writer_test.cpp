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
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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
using platform::file::IsWorkFileName;
using platform::file::WriteWholeFile;
using platform::file::WriteWholeFileThrough;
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
  for (const char* name : {"registry.ini.work", ".~registry.ini.AAAAAA", ".~registry.ini.~AAAAAA", ".~registry.ini.~XXXXXX",
                           "registry.ini.XXXXXX"})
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
    // In place (a second name): the space is asked for before the first byte is overwritten.
    if (::link((folder + "/settings.props").c_str(), (folder + "/settings.bak").c_str()) != 0) return 15;
    if (WriteWholeFile(folder + "/settings.props", std::string(200000, 'x'), 0644, error)) return 16;
    if (error.find("No space left on device") == std::string::npos) return 17;
    if (ReadFile(folder + "/settings.bak") != "old\n") return 18;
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

// Nothing of a file written in place (it has a second name, as hard-link backups make) is
// cut or overwritten before its new text is whole: a line writer that fails, a file-size
// limit below the new text, a writer dropped before its commit. The old text stays under
// both names, and the failure says why.
TEST(WholeFileWriter, AFileWrittenInPlaceKeepsItsTextUntilTheNewOneIsWhole) {
  TempDir dir;
  const std::string old = "\"\",  0, \"srv\",  \"Kelvador\",  1\n";
  const std::string file = dir.Write("srv.txt", old);
  const std::string other = dir.File("srv.txt.snapshot");
  ASSERT_EQ(0, ::link(file.c_str(), other.c_str()));
  std::string error;
  EXPECT_FALSE(WriteWholeFileThrough(file, 0644, [](FILE* f) { return std::fputs("half a tree\n", f) >= 0 && false; }, error));
  EXPECT_NE(std::string::npos, error.find("making the lines of " + file + ": ")) << error;
  EXPECT_NE(std::string::npos, error.find("left as it was")) << error;
  EXPECT_EQ(old, ReadFile(file));
  {
    std::unique_ptr<WholeFileWriter> dropped = WholeFileWriter::Open(file, {}, error);
    ASSERT_NE(nullptr, dropped) << error;
    EXPECT_TRUE(dropped->InPlace());
    dropped->Write(std::string(200000, 'd'));
    EXPECT_EQ(old, ReadFile(file));
  }
  EXPECT_EQ(old, ReadFile(file));
  EXPECT_EQ(0, InChild([&] {
    platform::file::IgnoreFileSizeSignal();
    rlimit limit{5000, 5000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    std::string why;
    if (WriteWholeFile(file, std::string(10000, 'x'), 0644, why)) return 11;
    if (why.find(file + ": File too large") == std::string::npos) return 12;
    return 0;
  }));
  EXPECT_EQ(old, ReadFile(other));
  ASSERT_TRUE(WriteWholeFileThrough(file, 0644, [](FILE* f) { return std::fputs("whole\n", f) >= 0; }, error)) << error;
  EXPECT_EQ("whole\n", ReadFile(other));
  EXPECT_EQ((std::vector<std::string>{"srv.txt", "srv.txt.snapshot"}), FolderNames(dir.path()));
}

// A mode the caller requires (a file holding a secret) holds before the first byte of the new
// text is written, whatever mode the old file had, by rename and in place.
TEST(WholeFileWriter, ARequiredModeHoldsBeforeTheFirstByte) {
  struct Case {
    const char* name;
    mode_t old;
    bool secondName;
  } cases[] = {{"by rename", 0644, false}, {"in place", 0644, true}, {"in place, looser", 0666, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.Write("store", "old\n");
    ::chmod(file.c_str(), c.old);
    if (c.secondName) {
      ASSERT_EQ(0, ::link(file.c_str(), dir.File("store.backup").c_str()));
    }
    WholeFileWriter::Options secret;
    secret.newMode = 0600;
    secret.newModeAlways = true;
    std::string error;
    std::unique_ptr<WholeFileWriter> w = WholeFileWriter::Open(file, secret, error);
    ASSERT_NE(nullptr, w) << error;
    EXPECT_EQ(c.secondName, w->InPlace());
    for (const std::string& name : FolderNames(dir.path())) {
      // Every file that will hold the secret is private already.
      if (c.secondName || name != "store") {
        EXPECT_EQ(0600u, ModeOf(dir.File(name))) << name;
      }
    }
    ASSERT_TRUE(w->Write("secret\n") && w->Commit()) << w->Error();
    EXPECT_EQ(0600u, ModeOf(file));
    EXPECT_EQ("secret\n", ReadFile(file));
  }
}

// A rewrite keeps what the administrator gave the file (an ACL, a user's attribute, its mode),
// also when the working file lies on another file system; a new file takes the umask unless
// its mode is required.
TEST(WholeFileWriter, ARewriteKeepsAttributesAndANewFileTakesTheUmask) {
  TempDir dir;
  const std::string file = dir.Write("globalsettings.props", "old\n");
  ::chmod(file.c_str(), 0640);
  ASSERT_EQ(0, ::setxattr(file.c_str(), "user.probe", "kept", 4, 0)) << std::strerror(errno);
  // An ACL that also lets user 4321 read: owner rw, that user r, group r, mask r, others none.
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  } __attribute__((packed));
  struct {
    uint32_t version = 2;
    Entry entries[5] = {{0x01, 6, 0xffffffff}, {0x02, 4, 4321}, {0x04, 4, 0xffffffff}, {0x10, 4, 0xffffffff},
                        {0x20, 0, 0xffffffff}};
  } __attribute__((packed)) acl;
  const bool haveAcl = ::setxattr(file.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) == 0;
  auto attribute = [](const std::string& path, const char* name) {
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string() : std::string(value, static_cast<size_t>(n));
  };
  const std::string aclBefore = attribute(file, "system.posix_acl_access");
  const mode_t modeBefore = ModeOf(file);
  char pattern[] = "/dev/shm/tav-work-XXXXXX";
  const bool shm = ::mkdtemp(pattern) != nullptr;
  for (const std::string& work : {std::string(), shm ? std::string(pattern) : std::string()}) {
    SCOPED_TRACE(work.empty() ? "beside the file" : "work folder " + work);
    WholeFileWriter::Options options;
    options.workFolder = work;
    std::string error;
    ASSERT_TRUE(WriteWholeFile(file, "new " + work + "\n", options, error)) << error;
    EXPECT_EQ("new " + work + "\n", ReadFile(file));
    EXPECT_EQ("kept", attribute(file, "user.probe"));
    if (haveAcl) {
      EXPECT_EQ(aclBefore, attribute(file, "system.posix_acl_access"));
    }
    EXPECT_EQ(modeBefore, ModeOf(file));
  }
  if (shm) fs::remove_all(pattern);
  EXPECT_EQ(0, InChild([&] {
    ::umask(027);
    std::string error;
    if (!WriteWholeFile(dir.File("new.props"), "a\n", 0644, error)) return 10;
    if (ModeOf(dir.File("new.props")) != 0640) return 11;
    WholeFileWriter::Options required;
    required.newMode = 0604;
    required.newModeAlways = true;
    if (!WriteWholeFile(dir.File("required.props"), "a\n", required, error)) return 12;
    if (ModeOf(dir.File("required.props")) != 0604) return 13;
    return 0;
  }));
}

// A link the administrator placed (a chain, relative or not, or one whose file is not made
// yet) is followed where asked: the file it names is written whole beside itself, and the
// links stay. In a sticky folder every user may write, a link of neither the folder's owner
// nor the writer is refused with a line that says why.
TEST(WholeFileWriter, AnAdministratorsLinkIsFollowedAndAStrangersInASharedFolderRefused) {
  TempDir dir, outside;
  const std::string target = outside.Write("odbc.ini", "old\n");
  fs::create_symlink("odbc.ini", outside.File("mid.ini"));
  fs::create_symlink(outside.File("mid.ini"), dir.File("odbc.ini"));
  fs::create_symlink(outside.File("later.ini"), dir.File("later.ini"));
  WholeFileWriter::Options follow;
  follow.followLink = true;
  std::string error;
  ASSERT_TRUE(WriteWholeFile(dir.File("odbc.ini"), "new\n", follow, error)) << error;
  ASSERT_TRUE(WriteWholeFile(dir.File("later.ini"), "made\n", follow, error)) << error;
  EXPECT_EQ("new\n", ReadFile(target));
  EXPECT_EQ("made\n", ReadFile(outside.File("later.ini")));
  EXPECT_TRUE(fs::is_symlink(dir.File("odbc.ini")) && fs::is_symlink(outside.File("mid.ini")));
  EXPECT_EQ((std::vector<std::string>{"later.ini", "odbc.ini"}), FolderNames(dir.path()));
  EXPECT_EQ((std::vector<std::string>{"later.ini", "mid.ini", "odbc.ini"}), FolderNames(outside.path()));
  if (::geteuid() != 0) return;
  const std::string shared = dir.File("shared");
  fs::create_directory(shared);
  ASSERT_EQ(0, ::chown(shared.c_str(), 4321, 4321));
  ASSERT_EQ(0, ::chmod(shared.c_str(), 01777));
  struct Case {
    uid_t owner;
    bool followed;
  } cases[] = {{65534, false}, {4321, true}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    const std::string link = shared + "/tnsnames.ora";
    fs::remove(link);
    fs::create_symlink(target, link);
    ASSERT_EQ(0, ::lchown(link.c_str(), c.owner, c.owner));
    const bool written = WriteWholeFile(link, "through " + std::to_string(c.owner) + "\n", follow, error);
    EXPECT_EQ(c.followed, written) << error;
    if (!c.followed) {
      EXPECT_EQ(link + " is a symbolic link in " + shared +
                    ", a folder every user may write, and belongs neither to the folder's owner nor to this program's "
                    "user: it was not followed and nothing was written",
                error);
    }
    EXPECT_EQ(c.followed ? "through " + std::to_string(c.owner) + "\n" : ReadFile(target), ReadFile(target));
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

struct WorkName {
  const char* name;
  bool work;
};
const WorkName kWorkNames[] = {
    {".~1225202618173868.xml.~AbC123", true}, {".~report.~zzzzzz", true}, {".~.~ABCDEF", true},
    {".~x.ab.csv", false},  // a user's report
    {".~notes", false},       {".~odbc.ini.AbCdEf", false}, {"odbc.ini.~AbCdEf", false},
    {".~a.~ABCDE!", false},   {".~a.~ABCDEFG", false},      {".~a.ABCDEF", false},
};
TEST(WholeFileWriter, WorkingFileNames) {
  for (const auto& c : kWorkNames) EXPECT_EQ(c.work, IsWorkFileName(c.name)) << c.name;
}

// Crashed writers' files of every name (an event file's, a report's, beside or in a work
// folder) are removed by the first write of the next process into the folder, whatever its
// target; a live writer's, and files the writer did not make, stay.
TEST(WholeFileWriter, TheNextProcessRemovesEveryCrashedWritersFileAndNoOther) {
  TempDir dir;
  auto crash = [&](const std::string& name, const char* prefix) {
    ASSERT_EQ(9, InChild([&] {
      WholeFileWriter::Options options;
      options.workPrefix = prefix;
      std::string error;
      std::unique_ptr<WholeFileWriter> w = WholeFileWriter::Open(dir.File(name), options, error);
      if (w != nullptr) w->Write(std::string(100000, 'h'));
      ::_exit(9);  // as a crash: no destructor runs
      return 9;
    }));
  };
  auto workNames = [&] {
    std::vector<std::string> names;
    for (const std::string& name : FolderNames(dir.path()))
      if (IsWorkFileName(name)) names.push_back(name);
    return names;
  };
  for (const char* user : {".~x.ab.csv", ".~notes", ".~odbc.ini.AbCdEf"}) dir.Write(user, "a user's\n");
  crash("1225202618173868.xml", "");
  ASSERT_EQ(1u, workNames().size());
  EXPECT_EQ(0u, workNames()[0].rfind(".~1225202618173868.xml.~", 0)) << workNames()[0];
  crash("week.csv", "report");  // the next process: the event file's leftover goes
  ASSERT_EQ(1u, workNames().size());
  EXPECT_EQ(0u, workNames()[0].rfind(".~report.~", 0)) << workNames()[0];
  std::string error;
  std::unique_ptr<WholeFileWriter> alive = WholeFileWriter::Open(dir.File("odbc.ini"), {}, error);
  ASSERT_NE(nullptr, alive) << error;
  alive->Write("first\n");
  crash("1225202618999999.xml", "");
  EXPECT_EQ(0, InChild([&] {
    std::string why;
    return WriteWholeFile(dir.File("1225202619000000.xml"), "next\n", 0644, why) ? 0 : 10;
  }));
  ASSERT_EQ(1u, workNames().size()) << "the live writer's alone";
  EXPECT_EQ(0u, workNames()[0].rfind(".~odbc.ini.~", 0)) << workNames()[0];
  ASSERT_TRUE(alive->Commit()) << alive->Error();
  EXPECT_EQ((std::vector<std::string>{".~notes", ".~odbc.ini.AbCdEf", ".~x.ab.csv", "1225202619000000.xml", "odbc.ini"}),
            FolderNames(dir.path()));
}

// Two threads writing into the same fresh folders at once, each holding a crash's leftover:
// every leftover goes, no write is lost.
TEST(WholeFileWriter, TwoThreadsMeetingNewFolders) {
  TempDir dir;
  constexpr int kFolders = 40;
  for (int i = 0; i < kFolders; ++i) dir.Write("f" + std::to_string(i) + "/.~a.~AAAAAA", "left\n");
  auto writer = [&](char tag) {
    for (int i = 0; i < kFolders; ++i) {
      std::string error;
      EXPECT_TRUE(WriteWholeFile(dir.File("f" + std::to_string(i) + "/" + tag + ".txt"), "x\n", 0644, error)) << error;
    }
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  for (int i = 0; i < kFolders; ++i)
    EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), FolderNames(dir.File("f" + std::to_string(i))));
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
