/*
 * Runs the uninstall helper against a complete small installation and then checks what is gone,
 * what stayed and which status came back. An Installation prepares the registry, files, password
 * store and running services, and puts its own tools first on PATH; a test may then spoil one part
 * before calling Run. Run gives the helper a shortened pause, so its waiting rounds can be counted
 * without being sat through. Two of the later tests need no services and call the helper's
 * settings and folder methods directly. PATH belongs to the whole process, so Installations must
 * not overlap.
 */
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/services/service_manager.h"
#include "setup/uninstall/uninstall_helper.h"
#include "tests/fakes/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace svc = platform::services;
using tavtest::FileExists;
using tavtest::ReadFile;
using tavtest::TempDir;
using tavtest::TempRegistry;

// The order matters: the constructor and its callers treat the third entry as the management
// server's service, which the helper must leave installed, while the first two are to be removed.
const char* kServices[] = {"DV Workload Advisor Kit", "DV TAV Tools", "DV Systems Lumerak Manager"};

// A fixture installation: the two product services and the management server's service
// running (the stand-in service program), the settings file, the product's files and folders.
class Installation {
 public:
  // qetoolExit goes through the registry to the qetool found on PATH, which ends with that code.
  // With withManagerService false the third service is never created.
  explicit Installation(uint32_t qetoolExit = 0, bool withManagerService = true)
      : m_registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nExtensionBase=" + m_dir.File("base") +
                   "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings]\nInstallPath=" +
                   m_dir.File("manager") + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Services]\nFolder=" +
                   m_dir.File("services") + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\ManagementServer]\nCallLog=" +
                   m_dir.File("calls.log") + "\nPasswordStore=" + m_dir.File("store") +
                   "\nQetoolExitCode=dword:" + std::to_string(qetoolExit) + "\n"),
        m_manager(m_dir.File("services")) {
    m_dir.Write("manager/config/globalsettings.props", kSettings);
    m_dir.Write("base/tavdatabase.props", "tav.Database.username=TAVOWNER");
    m_dir.Write("base/Query_Timeout.txt", "Query_Timeout_Value=60");
    m_dir.Write("base/TAVTools/htm/page.htm", "<html/>");
    m_dir.Write("base/htm/AdminHome.htm", "<html/>");
    // This file lies directly in the product folder, next to the files that are deleted, and must
    // survive: the helper may not clear the whole folder.
    m_dir.Write("base/TAVLog.txt", "kept");
    // The store holds two passwords, so a test can tell the removal of one entry from the loss of
    // the whole store.
    fs::permissions(m_dir.Write("store", "*key=k1\nQeTAVPassword=Tav-Secret\nQeDBUserPassword=Dv-Secret\n"),
                    fs::perms::owner_read | fs::perms::owner_write);
    m_dir.Write("outside/keep.txt", "outside");
    // The link sits inside a folder the helper deletes. A deletion that followed it would reach
    // outside/keep.txt.
    fs::create_directory_symlink(m_dir.File("outside"), m_dir.File("base/htm/linked"));
    for (const char* name : kServices) {
      if (!withManagerService && std::string(name) == kServices[2]) continue;
      svc::ServiceRecord r;
      r.name = name;
      r.command = std::string("\"") + TAV_LUMERAK_MANAGER + "\" run \"" + name + "\"";
      EXPECT_TRUE(m_manager.Create(r, ""));
      EXPECT_TRUE(m_manager.Start(name));
    }
    // Waiting happens in a second loop, after all services have been started, so their start-up
    // times overlap instead of adding up.
    for (const char* name : kServices) {
      if (withManagerService || std::string(name) != kServices[2]) {
        EXPECT_TRUE(WaitForState(name, 4));
      }
    }
    m_sOldPath = getenv("PATH");
    // Putting the folder in front makes its qetool and qepassword win over others of the same
    // name, while sh and the rest are still found.
    setenv("PATH", (std::string(TAV_MANAGER_TOOLS_DIR) + ":" + m_sOldPath).c_str(), 1);
  }
  ~Installation() {
    // The saved value predates all changes, so this also undoes a folder that a test case put in
    // front later.
    setenv("PATH", m_sOldPath.c_str(), 1);
    svc::ServiceRecord r;
    // Services the helper has removed fail the query and are skipped. Those still in state 4,
    // running, get control 1, the stop request, so no service process outlives the test.
    for (const char* name : kServices)
      if (m_manager.Query(name, &r) && r.state == 4) m_manager.Control(name, 1, &r);
  }

  // Gives up after 500 tries 20 ms apart, about 10 seconds. A failed query counts as "not yet" and
  // is tried again.
  bool WaitForState(const std::string& name, uint32_t state) {
    svc::ServiceRecord r;
    for (int i = 0; i < 500; ++i) {
      if (m_manager.Query(name, &r) && r.state == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool Exists(const std::string& name) {
    svc::ServiceRecord r;
    return m_manager.Query(name, &r);
  }

  // Runs the helper with pauses cut to a twentieth, counting them by length.
  int Run(std::string* pOutput = nullptr) {
    std::ostringstream out;
    UninstallHelper helper(out, [this](int ms) {
      // Counted under the length the helper asked for, not the shortened one: a pause of 1500 ms
      // is counted under 1500 but lasts 75 ms. The counts add up over repeated calls of Run on the
      // same Installation.
      ++pauses[ms];
      std::this_thread::sleep_for(std::chrono::milliseconds(ms / 20));
    });
    int status = helper.Run();
    if (pOutput) *pOutput = out.str();
    return status;
  }

  // Two lines must go and two look-alikes must stay: a key in lower case, and one with a space
  // before the equals sign. So the key is matched with its case and directly up to the "=". The
  // last line has no line break, which tests the end of the file too.
  static constexpr const char* kSettings =
      "dbType=MSSQL\nPerformanceModuleInstalled=true\nperformancemoduleinstalled=kept\nPerformanceModuleURL =kept\n"
      "Other=1\nPerformanceModuleURL=http://127.0.0.1:8410/TAV\nLast=no line break";
  // kSettings without the two product lines. The rest is the same byte for byte, including the
  // absent line break at the end.
  static constexpr const char* kCleaned =
      "dbType=MSSQL\nperformancemoduleinstalled=kept\nPerformanceModuleURL =kept\nOther=1\nLast=no line break";

  // Declaration order is construction order: both m_registry and m_manager are built from paths
  // m_dir supplies, so m_dir stays first.
  TempDir m_dir;
  TempRegistry m_registry;
  svc::ServiceManager m_manager;
  std::map<int, int> pauses;
  std::string m_sOldPath;
};

TEST(UninstallHelper, RemovesTheProductAndRestartsTheManagementServer) {
  Installation i;
  std::string output;
  EXPECT_EQ(0, i.Run(&output));
  EXPECT_FALSE(i.Exists("DV Workload Advisor Kit"));
  EXPECT_FALSE(i.Exists("DV TAV Tools"));
  EXPECT_NE(std::string::npos, output.find("The Last Error Value in service stop is 0\n"));
  EXPECT_NE(std::string::npos, output.find("The Last Error Value in service uninstall is 0\n"));
  EXPECT_EQ(Installation::kCleaned, ReadFile(i.m_dir.File("manager/config/globalsettings.props")));
  // No work file may be left beside the cleaned settings.
  EXPECT_FALSE(FileExists(i.m_dir.File("manager/config/settings.props")));
  EXPECT_FALSE(FileExists(i.m_dir.File("base/tavdatabase.props")));
  EXPECT_FALSE(FileExists(i.m_dir.File("base/Query_Timeout.txt")));
  EXPECT_FALSE(FileExists(i.m_dir.File("base/TAVTools")));
  EXPECT_FALSE(FileExists(i.m_dir.File("base/htm")));
  EXPECT_EQ("outside", ReadFile(i.m_dir.File("outside/keep.txt"))) << "a link's target survives";
  EXPECT_EQ("kept", ReadFile(i.m_dir.File("base/TAVLog.txt")));
  // The whole log is compared, which fixes three things at once: each tool runs exactly once, the
  // password entry goes first, and no other call is made.
  EXPECT_EQ("qepassword|-r|-x|QeTAVPassword|\nqetool|-r|-f|" + i.m_dir.File("manager") + "/Tools/tavtools.xml|\n",
            ReadFile(i.m_dir.File("calls.log")));
  std::string store = ReadFile(i.m_dir.File("store"));
  EXPECT_EQ(std::string::npos, store.find("QeTAVPassword")) << "the product schema's password is gone";
  EXPECT_NE(std::string::npos, store.find("QeDBUserPassword=Dv-Secret")) << "the management server's stays";
  EXPECT_TRUE(i.WaitForState("DV Systems Lumerak Manager", 4)) << "the management service runs again";
  // Two long pauses belong to a normal run in which the management service is present.
  EXPECT_EQ(2, i.pauses[1500]);
}

TEST(UninstallHelper, QetoolsExitCodeIsTheStatus) {
  Installation i(3);
  // A non-zero code from qetool comes out unchanged as the helper's own status.
  EXPECT_EQ(3, i.Run());
}

// The password entry does not decide the status: one the store does not hold, or no store
// at all, is removed already; a password tool that fails is told on the output.
TEST(UninstallHelper, ThePasswordEntryLeavesQetoolsStatus) {
  const char* kStoreKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\ManagementServer";
  struct Case {
    const char* name;
    // Serves twice: as the code qetool will end with and as the status expected from the helper.
    uint32_t qetool;
    std::function<void(Installation&)> arrange;
    // Whether the output must carry the line about the password entry. It must be absent in the
    // other cases, so a store without the entry is not reported as a failure.
    bool told;
  } cases[] = {
      {"no store set", 0, [&](Installation&) { platform::registry::DeleteValue(kStoreKey, "PasswordStore"); }, false},
      {"no store set, qetool 3", 3, [&](Installation&) { platform::registry::DeleteValue(kStoreKey, "PasswordStore"); },
       false},
      {"no entry in the store", 0,
       [](Installation& i) {
         fs::permissions(i.m_dir.Write("store", "*key=k1\nQeDBUserPassword=Dv-Secret\n"),
                         fs::perms::owner_read | fs::perms::owner_write);
       },
       false},
      {"a password tool that fails", 0,
       [](Installation& i) {
         fs::permissions(i.m_dir.Write("failing/qepassword", "#!/bin/sh\nexit 1\n"), fs::perms::owner_all);
         // The constructor has already extended PATH, so this puts the failing qepassword before
         // the working one, while qetool is still found in the folder behind it.
         setenv("PATH", (i.m_dir.File("failing") + ":" + getenv("PATH")).c_str(), 1);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation i(c.qetool);
    // Arranging has to follow construction, which writes the store and sets PATH, and precede Run,
    // which uses them.
    c.arrange(i);
    std::string output;
    EXPECT_EQ(static_cast<int>(c.qetool), i.Run(&output));
    EXPECT_EQ(c.told, output.find("The QeTAVPassword entry could not be removed") != std::string::npos) << output;
    // qetool is still called after the password step has failed or found nothing to do.
    EXPECT_NE(std::string::npos, ReadFile(i.m_dir.File("calls.log")).find("qetool|-r|-f|"));
    EXPECT_FALSE(i.Exists("DV TAV Tools"));
  }
}

TEST(UninstallHelper, AManagementFolderThatWouldChangeQetoolsCommandLineIsRefused) {
  Installation i;
  // Placed between quotes on a command line, the first quote in this value would end the path, and
  // -x would become an option of its own.
  const std::string folder = i.m_dir.File("manager") + "\" -x \"evil";
  ASSERT_TRUE(platform::registry::WriteString(
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings", "InstallPath", folder));
  std::string output;
  // 87 is the Windows code for an invalid parameter.
  EXPECT_EQ(87, i.Run(&output));
  EXPECT_NE(std::string::npos, output.find("qetool was not run")) << output;
  // Only qetool is looked for, since the password tool does not take the folder and may have been
  // logged.
  EXPECT_EQ(std::string::npos, ReadFile(i.m_dir.File("calls.log")).find("qetool")) << "no qetool call";
}

// A folder that ends in a backslash is joined with the file's name before it is quoted: the
// backslash never stands before the closing quote, and qetool gets the file's path whole.
TEST(UninstallHelper, AManagementFolderEndingInABackslashStillUnregistersTheTools) {
  Installation i;
  ASSERT_TRUE(platform::registry::WriteString(
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings", "InstallPath",
      i.m_dir.File("manager") + "\\"));
  EXPECT_EQ(0, i.Run());
  // The expected path has a single slash after the folder, so the backslash from the registry is
  // gone rather than kept inside the name.
  EXPECT_NE(std::string::npos,
            ReadFile(i.m_dir.File("calls.log")).find("qetool|-r|-f|" + i.m_dir.File("manager") + "/Tools/tavtools.xml|\n"));
  // The settings file is found through the same registry value, so it too has to cope with the
  // backslash.
  EXPECT_EQ(Installation::kCleaned, ReadFile(i.m_dir.File("manager/config/globalsettings.props")));
}

// A settings file that cannot be cleaned stays as it was; the status is 1 and a line says
// which file and why.
TEST(UninstallHelper, SettingsThatCannotBeCleanedStayAndTheStatusSaysSo) {
  struct Case {
    const char* name;
    std::function<void(Installation&)> spoil;
    // %M stands for the management server's folder, whose path exists only once the Installation
    // has been built.
    const char* told;     // the file the line names, inside the management server's folder
    const char* because;  // and why
  } cases[] = {
      // A stranger's link at the settings file in a folder every user may write: refused,
      // nothing written through it, and the link stays.
      {"stranger's link",
       [](Installation& i) {
         // The link's target gets the full product lines. If the helper wrote through the link,
         // they would vanish from this file and the comparison at the end would show it.
         const std::string outside = i.m_dir.Write("outside/globalsettings.props", Installation::kSettings);
         const std::string settings = i.m_dir.File("manager/config/globalsettings.props");
         fs::remove(settings);
         // The calls that follow give the link itself another owner, not its target, and make the
         // folder writable for all with the sticky bit, as /tmp is.
         fs::create_symlink(outside, settings);
         ::lchown(settings.c_str(), 65534, 65534);
         ::chmod(i.m_dir.File("manager/config").c_str(), 01777);
       },
       "The settings file %M/config/globalsettings.props could not be written",
       "belongs neither to the folder's owner nor to this program's user"},
      {"no settings file", [](Installation& i) { fs::remove(i.m_dir.File("manager/config/globalsettings.props")); },
       "The settings file %M/config/globalsettings.props could not be read", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a link to another user needs root, so without it this case is passed over and only
    // the missing file is tested.
    if (::geteuid() != 0 && std::string(c.name) == "stranger's link") continue;  // needs another user's link
    Installation i;
    c.spoil(i);
    // Taken after spoiling and before the run: it decides whether the file must be unchanged
    // afterwards or must still be absent. The helper may not create one.
    const bool hadSettings = FileExists(i.m_dir.File("manager/config/globalsettings.props"));
    std::string output;
    EXPECT_EQ(1, i.Run(&output));
    std::string told = c.told;
    told.replace(told.find("%M"), 2, i.m_dir.File("manager"));
    EXPECT_NE(std::string::npos, output.find(told)) << output;
    EXPECT_NE(std::string::npos, output.find(c.because)) << output;
    if (hadSettings) EXPECT_EQ(Installation::kSettings, ReadFile(i.m_dir.File("manager/config/globalsettings.props")));
    else EXPECT_FALSE(FileExists(i.m_dir.File("manager/config/globalsettings.props")));
    // The failure in the settings does not stop the rest of the removal.
    EXPECT_FALSE(i.Exists("DV TAV Tools"));
  }
}

// A link planted at the name of the work file earlier removals used (to a file outside):
// nothing outside changes, and the settings file is cleaned as a plain file.
TEST(UninstallHelper, ALinkAtAnEarlierWorkFilesNameIsNeverFollowed) {
  Installation i;
  const std::string outside = i.m_dir.Write("outside/v3", "theirs\n");
  fs::create_symlink(outside, i.m_dir.File("manager/config/settings.props"));
  EXPECT_EQ(0, i.Run());
  EXPECT_EQ("theirs\n", ReadFile(outside));
  // The settings file must still be a file of its own. Had the link been used as the work file and
  // renamed into place, this path would now be a link.
  EXPECT_FALSE(fs::is_symlink(i.m_dir.File("manager/config/globalsettings.props")));
  EXPECT_EQ(Installation::kCleaned, ReadFile(i.m_dir.File("manager/config/globalsettings.props")));
}

// The install's own lines, written after a line break of theirs, go with that line break.
TEST(UninstallHelper, AnInstallsLinesGoWithTheEmptyLineItWrote) {
  // Only the one empty line directly before the product's lines goes with them. In the third case
  // the two empty lines after a=1 stay and the one after b=2 goes; in the fourth, c=3 moves up
  // directly behind b=2. A file holding nothing else ends up empty.
  struct Case {
    const char* installed;
    const char* after;
  } cases[] = {
      {"dbType=MSSQL\n\nPerformanceModuleInstalled=true\nPerformanceModuleURL=u\n", "dbType=MSSQL\n"},
      {"\nPerformanceModuleInstalled=true\nPerformanceModuleURL=u\n", ""},
      {"a=1\n\n\nb=2\n\nPerformanceModuleInstalled=true\nPerformanceModuleURL=u\n", "a=1\n\n\nb=2\n"},
      {"a=1\n\nb=2\n\nPerformanceModuleURL=u\nc=3\n", "a=1\n\nb=2\nc=3\n"},
  };
  TempDir dir;
  // Cleaning the settings needs just this one registry value, so no services, tools or product
  // folder are set up.
  TempRegistry registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings]\nInstallPath=" +
                        dir.File("manager") + "\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed);
    // Write replaces the file of the case before, so one folder serves all cases.
    const std::string settings = dir.Write("manager/config/globalsettings.props", c.installed);
    std::ostringstream out;
    EXPECT_TRUE(UninstallHelper(out).CleanProductSettings()) << out.str();
    EXPECT_EQ(c.after, ReadFile(settings));
  }
}

TEST(UninstallHelper, AMissingManagementServiceEndsAfterItsRounds) {
  Installation i(0, false);
  std::string output;
  EXPECT_EQ(0, i.Run(&output));
  // The helper gives up after a fixed number of tries: 15 pauses of 500 ms and 15 of 300 ms, 12
  // seconds in real use and 0.6 seconds here. The status is still 0, so an absent management
  // service is no failure.
  EXPECT_EQ(15, i.pauses[500]);
  EXPECT_EQ(15, i.pauses[300]);
  // 1060 is the Windows code for a service that does not exist.
  EXPECT_NE(std::string::npos, output.find("The Last Error Value in service stop is 1060\n"));
}

TEST(UninstallHelper, FolderDeletionNeverFollowsLinksNorLeavesTheProductFolder) {
  TempDir dir;
  dir.Write("tree/a/b/file.txt", "x");
  dir.Write("elsewhere/precious.txt", "keep");
  // Both kinds of link are tested, one to a folder and one to a file: the links must go with the
  // tree and their targets must stay.
  fs::create_directory_symlink(dir.File("elsewhere"), dir.File("tree/a/link"));
  fs::create_symlink(dir.File("elsewhere/precious.txt"), dir.File("tree/filelink"));
  EXPECT_EQ(1, UninstallHelper::DeleteFolderTree(dir.File("tree")));
  EXPECT_FALSE(FileExists(dir.File("tree")));
  EXPECT_EQ("keep", ReadFile(dir.File("elsewhere/precious.txt")));
  // A folder that is not there gives 0, against 1 for a tree that was removed.
  EXPECT_EQ(0, UninstallHelper::DeleteFolderTree(dir.File("missing")));

  // A product folder that is not an absolute path, or is "/", deletes nothing.
  for (const char* base : {"relative/base", "/", "//"}) {
    SCOPED_TRACE(base);
    TempDir manager;
    manager.Write("config/globalsettings.props", "a=1\n");
    TempRegistry registry(std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit]\nExtensionBase=") + base +
                          "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings]\nInstallPath=" +
                          manager.path() + "\n");
    std::ostringstream out;
    // The pause does nothing here.
    UninstallHelper helper(out, [](int) {});
    // An unusable product folder does not keep the settings from being handled. They hold no
    // product line, so the call succeeds and the file keeps its content.
    EXPECT_TRUE(helper.CleanProductSettings());
    EXPECT_EQ("a=1\n", ReadFile(manager.File("config/globalsettings.props")));
  }
}

}  // namespace
