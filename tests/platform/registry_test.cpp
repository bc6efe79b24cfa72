#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/locale/locale.h"
#include "platform/paths/paths.h"
#include "tests/fakes/temp_dir.h"

namespace reg = platform::registry;

namespace {

const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit";

TEST(Registry, MissingFileKeyOrValue) {
  tavtest::TempRegistry r("[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nA=1\n");
  EXPECT_FALSE(reg::ReadString(kKey, "Missing"));
  EXPECT_FALSE(reg::ReadString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Other", "A"));
  EXPECT_EQ("fallback", reg::ReadSetting(kKey, "Missing", "fallback"));
  setenv("TAV_REGISTRY", r.dir().File("none.ini").c_str(), 1);
  EXPECT_FALSE(reg::ReadString(kKey, "A"));
  EXPECT_FALSE(reg::KeyExists(kKey));
}

TEST(Registry, KeysAndNamesMatchInAnyCaseValuesKeepTheirs) {
  tavtest::TempRegistry r(
      "; comment\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\r\n"
      "ExtensionBase=C:\\Program Files\\TAV\r\n"
      "InstallValue=dword:7\n"
      "Spaced = a = b\n");
  EXPECT_EQ("C:\\Program Files\\TAV",
            reg::ReadString("hkey_local_machine\\software\\dv\\WORKLOAD ADVISOR KIT", "extensionbase"));
  EXPECT_EQ(7u, reg::ReadDword(kKey, "INSTALLVALUE"));
  EXPECT_EQ("7", reg::ReadString(kKey, "InstallValue"));
  EXPECT_FALSE(reg::ReadDword(kKey, "ExtensionBase"));
  EXPECT_EQ(" a = b", reg::ReadString(kKey, "Spaced"));
  EXPECT_EQ((std::vector<std::string>{"ExtensionBase", "InstallValue", "Spaced"}),
            reg::ValueNames(kKey));
}

TEST(Registry, WritesSurviveARereadAndReplaceTheFile) {
  tavtest::TempRegistry r;
  ASSERT_TRUE(reg::WriteString(kKey, "ExtensionBase", "/opt/tav"));
  ASSERT_TRUE(reg::WriteDword(kKey, "InstallValue", 1));
  ASSERT_TRUE(reg::WriteString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAV", "Port", "8410"));
  ASSERT_TRUE(reg::WriteString(kKey, "extensionbase", "/srv/tav"));
  EXPECT_EQ("/srv/tav", reg::ReadString(kKey, "ExtensionBase"));
  EXPECT_EQ(1u, reg::ReadDword(kKey, "InstallValue"));
  EXPECT_EQ((std::vector<std::string>{"Web"}),
            reg::SubKeyNames("HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform"));
  EXPECT_FALSE(reg::WriteString(kKey, "Bad", "two\nlines"));
  ASSERT_TRUE(reg::DeleteValue(kKey, "InstallValue"));
  EXPECT_FALSE(reg::ReadString(kKey, "InstallValue"));
  ASSERT_TRUE(reg::DeleteKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform"));
  EXPECT_FALSE(reg::KeyExists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web\\TAV"));
  EXPECT_EQ("/srv/tav", reg::ReadString(kKey, "ExtensionBase"));
  // No temporary file is left beside the registry.
  EXPECT_FALSE(tavtest::FileExists(r.file() + ".tmp." + std::to_string(getpid())));
}

// A link planted (to a file outside) at the registry file, and at every name an earlier
// writer's temporary file had (the pid and the next pids): no write goes through any of them.
// A link at the registry file itself is the administrator's and is followed.
TEST(Registry, NothingIsWrittenThroughAPlantedLink) {
  tavtest::TempRegistry r("[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nA=1\n");
  tavtest::TempDir outside;
  const std::string victim = outside.Write("victim.ini", "outside\n");
  for (int pid = getpid(); pid < getpid() + 64; ++pid)
    ::symlink(victim.c_str(), (r.file() + ".tmp." + std::to_string(pid)).c_str());
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(reg::WriteDword(kKey, "Round", i));
  EXPECT_EQ(19u, reg::ReadDword(kKey, "Round"));
  struct stat st {};
  ASSERT_EQ(0, ::lstat(r.file().c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ("outside\n", tavtest::ReadFile(victim));

  // The administrator's link at the file itself is followed: the file it names is written
  // whole, and the link stays. A stranger's link in a folder every user may write is not.
  const std::string shared = outside.Write("registry.ini", "");
  ::unlink(r.file().c_str());
  ASSERT_EQ(0, ::symlink(shared.c_str(), r.file().c_str()));
  EXPECT_TRUE(reg::WriteString(kKey, "KORDSNName", "x"));
  EXPECT_EQ("x", reg::ReadString(kKey, "KORDSNName"));
  EXPECT_NE(std::string::npos, tavtest::ReadFile(shared).find("KORDSNName=x\n"));
  ASSERT_EQ(0, ::lstat(r.file().c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  if (::geteuid() == 0) {
    const std::string folder = r.file().substr(0, r.file().rfind('/'));
    ::unlink(r.file().c_str());
    ASSERT_EQ(0, ::symlink(victim.c_str(), r.file().c_str()));
    ASSERT_EQ(0, ::lchown(r.file().c_str(), 65534, 65534));
    ASSERT_EQ(0, ::chmod(folder.c_str(), 01777));
    EXPECT_FALSE(reg::WriteString(kKey, "KORDSNName", "y"));
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ("outside\n", tavtest::ReadFile(victim));
  }
}

// Another process changing the file, in place or by replacing it, is seen at the next read,
// also once the file is old enough for its parsed form to be kept between reads.
TEST(Registry, ChangedValuesTakeEffectAtTheNextRead) {
  tavtest::TempRegistry r("[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nLevel=1\n");
  auto rewrite = [&](const std::string& file, char level) {
    std::ofstream(file, std::ios::trunc) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nLevel=" << level
                                         << "\n";
  };
  const timespec aged[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
  EXPECT_EQ("1", reg::ReadString(kKey, "Level"));
  rewrite(r.file(), '2');  // same size, at once
  EXPECT_EQ("2", reg::ReadString(kKey, "Level"));
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, r.file().c_str(), aged, 0));
  EXPECT_EQ("2", reg::ReadString(kKey, "Level"));
  rewrite(r.file(), '3');
  EXPECT_EQ("3", reg::ReadString(kKey, "Level"));
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, r.file().c_str(), aged, 0));
  EXPECT_EQ("3", reg::ReadString(kKey, "Level"));
  // Replaced by another file of the same size and times.
  std::string other = r.dir().File("other.ini");
  rewrite(other, '4');
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, other.c_str(), aged, 0));
  ASSERT_EQ(0, std::rename(other.c_str(), r.file().c_str()));
  EXPECT_EQ("4", reg::ReadString(kKey, "Level"));
  std::remove(r.file().c_str());
  EXPECT_FALSE(reg::ReadString(kKey, "Level"));
}

TEST(Registry, RemoteMachinesAreNotReachable) {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_TRUE(reg::IsLocalMachine(""));
  EXPECT_TRUE(reg::IsLocalMachine(host));
  EXPECT_TRUE(reg::IsLocalMachine(std::string("\\\\") + host));
  EXPECT_FALSE(reg::IsLocalMachine("some-other-machine"));
}

TEST(Paths, SystemFolderTextsBecomeNativePaths) {
  struct Case {
    const char* base;
    const char* rest;
    const char* want;
  };
  const Case cases[] = {
      {"/opt/tav", "\\TAVLog.txt", "/opt/tav/TAVLog.txt"},
      {"/opt/tav/", "\\htm\\", "/opt/tav/htm/"},
      {"/opt/mgr", "\\config\\globalsettings.props", "/opt/mgr/config/globalsettings.props"},
      {"/opt/tav", "\\TAVTools\\HTM\\Reports\\", "/opt/tav/TAVTools/HTM/Reports/"},
      {"", "\\x", "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    EXPECT_EQ(c.want, platform::paths::Join(c.base, c.rest));
  }
}

TEST(Locale, FixedTextsUseAPoint) {
  EXPECT_EQ("5.500", platform::locale::FormatFixed(5.5, 3));
  EXPECT_EQ("0.1235", platform::locale::FormatFixed(0.12345, 4));
  EXPECT_EQ("C", platform::locale::CurrentName());
}

}  // namespace
