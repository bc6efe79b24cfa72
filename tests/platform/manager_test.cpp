/*
 * Runs the management server's command-line tools and its service program as real child processes
 * and judges them by exit code, output and the files they leave behind. Most tests build a
 * Manager, whose temporary registry points the tools at a store and a call log in its own folder,
 * so tests share no state. A typical password test adds an entry, asks for the key with "-e", then
 * hands that key back with "-k" to read the entry. The last test drives a service through install,
 * start and stop by way of the service manager.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/services/service_manager.h"
#include "tests/fakes/temp_dir.h"

namespace {

using std::chrono::milliseconds;
using tavtest::ReadFile;
using tavtest::TempDir;
using tavtest::TempRegistry;

const std::string kTools = TAV_MANAGER_TOOLS_DIR;

// A private management server: the store and call log in a temporary folder.
struct Manager {
  // Must stay declared before the registry: members are built in declaration order, and the
  // registry's text is made from paths in this folder.
  TempDir dir;
  TempRegistry registry;
  // The extra text lands under the same key as the two paths, so it must be whole "Name=value"
  // lines, each with its line feed.
  Manager(const std::string& extra = "")
      : registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\ManagementServer]\nPasswordStore=" + dir.File("store") +
                 "\nCallLog=" + dir.File("calls.log") + "\n" + extra) {}
  platform::process::RunResult Tool(const std::string& name, const std::vector<std::string>& args) {
    return platform::process::Run(kTools + "/" + name, args, milliseconds(10000));
  }
  // Runs the password tool with the given standard input (through a shell pipe of our own).
  platform::process::RunResult WithInput(const std::string& input, const std::vector<std::string>& args) {
    // The input goes through a file because the run call used here takes arguments and a time
    // limit but no standard input.
    std::string file = dir.Write("input", input);
    // After "-c" and the script, the shell takes the next word as $0 and the rest as $@. With args
    // {"-a", "-x", "E"} it therefore runs qepassword -a -x E < file, each argument quoted and so
    // unsplit. The exec replaces the shell, so the exit code is the tool's own.
    std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" < \"" + file + "\"", kTools + "/qepassword"};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return platform::process::Run("sh", shellArgs, milliseconds(10000));
  }
};

TEST(ManagerPasswordTool, StoresAndReadsEntriesAsTheServicesDo) {
  Manager m;
  ASSERT_TRUE(m.WithInput("Sch3ma-Secret\n", {"-a", "-x", "QeTAVPassword"}).Succeeded());
  auto key = m.Tool("qepassword", {"-e", "thishost"});
  ASSERT_TRUE(key.Succeeded());
  // Keeps the first line only, without its line feed, so that the key can be passed as an
  // argument.
  std::string keyText = key.output.substr(0, key.output.find('\n'));
  ASSERT_FALSE(keyText.empty());
  auto value = m.Tool("qepassword", {"-l", "-x", "QeTAVPassword", "-k", keyText});
  EXPECT_TRUE(value.Succeeded());
  EXPECT_EQ("Sch3ma-Secret\n", value.output);

  // A wrong key or an unknown entry gives nothing.
  auto wrongKey = m.Tool("qepassword", {"-l", "-x", "QeTAVPassword", "-k", "guess"});
  EXPECT_EQ(1, wrongKey.exitCode);
  EXPECT_EQ("", wrongKey.output);
  EXPECT_EQ(1, m.Tool("qepassword", {"-l", "-x", "QeOther", "-k", keyText}).exitCode);

  // The store is the owner's only, and the password appears in no call's arguments.
  struct stat st {};
  ASSERT_EQ(0, stat(m.dir.File("store").c_str(), &st));
  // The mask drops the file-type bits that st_mode also carries.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  std::string calls = ReadFile(m.dir.File("calls.log"));
  // A logged call is the tool's name and its arguments, each followed by a bar. Finding this line
  // first proves the log was written, which gives the next check its meaning.
  EXPECT_NE(std::string::npos, calls.find("qepassword|-a|-x|QeTAVPassword|\n"));
  EXPECT_EQ(std::string::npos, calls.find("Sch3ma-Secret"));

  ASSERT_TRUE(m.Tool("qepassword", {"-r", "-x", "QeTAVPassword"}).Succeeded());
  EXPECT_EQ(1, m.Tool("qepassword", {"-l", "-x", "QeTAVPassword", "-k", keyText}).exitCode);
  // Removing an absent entry exits with 3, unlike the 1 of a failed lookup.
  EXPECT_EQ(3, m.Tool("qepassword", {"-r", "-x", "QeTAVPassword"}).exitCode) << "nothing left to remove";
}

TEST(ManagerPasswordTool, ValuesComeFromAPrivateFileNeverFromArguments) {
  Manager m;
  // Two lines on purpose: the read below expects only the first to have been stored.
  std::string valueFile = m.dir.Write("value", "From-File-1\nsecond line\n");
  chmod(valueFile.c_str(), 0600);
  ASSERT_TRUE(m.Tool("qepassword", {"-a", "-x", "QeDBUserPassword", "-f", valueFile}).Succeeded());
  std::string keyText = m.Tool("qepassword", {"-e", "h"}).output;
  keyText.pop_back();
  EXPECT_EQ("From-File-1\n", m.Tool("qepassword", {"-l", "-x", "QeDBUserPassword", "-k", keyText}).output);

  // The same file, now readable by others, is turned down with exit code 1; a malformed argument
  // below gives 2.
  chmod(valueFile.c_str(), 0644);
  EXPECT_EQ(1, m.Tool("qepassword", {"-a", "-x", "QeDBUserPassword", "-f", valueFile}).exitCode);
  // The old form "ENTRY=value" is refused.
  EXPECT_EQ(2, m.Tool("qepassword", {"-a", "-x", "QeDBUserPassword=In-Arguments"}).exitCode);
  // Neither refused call may have changed the entry stored before them.
  EXPECT_EQ("From-File-1\n", m.Tool("qepassword", {"-l", "-x", "QeDBUserPassword", "-k", keyText}).output);
}

// A link planted at the store (to a file outside): the tool refuses to write through it.
TEST(ManagerPasswordTool, ALinkAtTheStoreIsRefused) {
  Manager m;
  TempDir outside;
  const std::string victim = outside.Write("victim", "outside\n");
  ASSERT_EQ(0, ::symlink(victim.c_str(), m.dir.File("store").c_str()));
  EXPECT_FALSE(m.WithInput("Sch3ma-Secret\n", {"-a", "-x", "QeTAVPassword"}).Succeeded());
  EXPECT_EQ("outside\n", ReadFile(victim));
}

// A store an administrator left at 0644 with a second name (a hard-link backup): written in
// place, so both names show the new entry, and only its owner may read it from then on.
TEST(ManagerPasswordTool, AStoreWrittenInPlaceBecomesPrivate) {
  Manager m;
  const std::string store = m.dir.Write("store", "QeOther=x\n");
  ASSERT_EQ(0, chmod(store.c_str(), 0644));
  // Both names now share one inode. Replacing the store by a rename would leave the snapshot with
  // the old text and drop the link count to 1, which the last two checks would catch.
  ASSERT_EQ(0, link(store.c_str(), m.dir.File("store.snapshot").c_str()));
  std::string valueFile = m.dir.Write("value", "In-Place-2\n");
  chmod(valueFile.c_str(), 0600);
  ASSERT_TRUE(m.Tool("qepassword", {"-a", "-x", "QeTAVPassword", "-f", valueFile}).Succeeded());
  struct stat st {};
  ASSERT_EQ(0, stat(store.c_str(), &st));
  // The wider mask also covers the set-id and sticky bits, so none of those may be set either.
  EXPECT_EQ(0600u, st.st_mode & 07777);
  EXPECT_EQ(2u, st.st_nlink);
  EXPECT_NE(std::string::npos, ReadFile(m.dir.File("store.snapshot")).find("QeTAVPassword="));
}

// Calls at once (the set-up adding while both services ask for the key at their start) each
// edit the whole store under its lock: no call's entry is lost, and every call sees one key.
TEST(ManagerPasswordTool, CallsAtOnceKeepEveryEntryAndOneKey) {
  Manager m;
  constexpr int kCalls = 20;
  // Sized before the threads start: each writes only its own element, so the vector never moves
  // and needs no lock.
  std::vector<std::string> keys(kCalls);
  std::vector<std::thread> calls;
  for (int i = 0; i < kCalls; ++i)
    calls.emplace_back([&m, &keys, i] {
      const std::string n = std::to_string(i);
      const std::string value = m.dir.Write("value" + n, "Value-" + n + "\n");
      chmod(value.c_str(), 0600);
      // An EXPECT rather than an ASSERT, so a failed add still lets the thread go on and record
      // its key.
      EXPECT_TRUE(m.Tool("qepassword", {"-a", "-x", "Entry" + n, "-f", value}).Succeeded()) << n;
      keys[i] = m.Tool("qepassword", {"-e", "h"}).output;
    });
  // Joining comes before any read of the keys, and before the objects the threads hold by
  // reference go away.
  for (auto& t : calls) t.join();
  for (int i = 1; i < kCalls; ++i) EXPECT_EQ(keys[0], keys[i]) << "a key was made twice";
  std::string keyText = keys[0].substr(0, keys[0].find('\n'));
  ASSERT_FALSE(keyText.empty());
  // Counts matches by adding each comparison as 0 or 1, so one lost entry leaves 19 of 20.
  int kept = 0;
  for (int i = 0; i < kCalls; ++i)
    kept += m.Tool("qepassword", {"-l", "-x", "Entry" + std::to_string(i), "-k", keyText}).output ==
            "Value-" + std::to_string(i) + "\n";
  EXPECT_EQ(kCalls, kept);
}

// A store the tool cannot edit: it edits nothing and says why on its standard error.
TEST(ManagerPasswordTool, AStoreThatCannotBeEditedIsToldWhy) {
  // The Manager's helpers pass only a time limit, so this test calls Run itself with options that
  // keep standard error.
  platform::process::RunOptions keepErrors;
  keepErrors.timeout = milliseconds(10000);
  keepErrors.keepErrors = true;
  struct Case {
    const char* what;
    // Returns void because an ASSERT inside needs that; a failing one leaves only this function,
    // not the test.
    std::function<void(Manager&)> plant;
    const char* reason;
  };
  // Lives outside the loop, so the linked file outlasts every case's Manager and can be checked at
  // the end.
  TempDir outside;
  const std::string victim = outside.Write("victim", "outside\n");
  const std::vector<Case> cases = {
      {"a folder at the store", [](Manager& m) { ASSERT_EQ(0, ::mkdir(m.dir.File("store").c_str(), 0700)); },
       "a folder stands at its name"},
      {"a link at the store", [&](Manager& m) { ASSERT_EQ(0, ::symlink(victim.c_str(), m.dir.File("store").c_str())); },
       "The password store was not written"},
      {"a store in a missing folder",
       [](Manager& m) {
         // Points the store at a folder that is never created, overriding the path the Manager's
         // constructor set.
         platform::registry::WriteString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\ManagementServer", "PasswordStore",
                                         m.dir.File("gone/store"));
       },
       "cannot be locked for editing: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Manager m;
    c.plant(m);
    std::string value = m.dir.Write("value", "Sch3ma-Secret\n");
    chmod(value.c_str(), 0600);
    auto r = platform::process::Run(kTools + "/qepassword", {"-a", "-x", "QeTAVPassword", "-f", value}, keepErrors);
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.errors.find(c.reason)) << r.errors;
    EXPECT_EQ(std::string::npos, r.errors.find("Sch3ma-Secret"));
  }
  EXPECT_EQ("outside\n", ReadFile(victim));
}

TEST(ManagerPasswordTool, FailsWithoutAStore) {
  // No settings at all, hence no store path for the tool to find.
  TempRegistry registry;
  auto r = platform::process::Run(kTools + "/qepassword", {"-e", "h"}, milliseconds(10000));
  EXPECT_EQ(1, r.exitCode);
  EXPECT_EQ("", r.output);
}

TEST(ManagerRegistrationTool, RecordsItsCallAndExitsWithTheSetCode) {
  Manager m("QetoolExitCode=dword:3\n");
  EXPECT_EQ(3, m.Tool("qetool", {"-r", "-f", "/opt/manager/Tools/tavtools.xml"}).exitCode);
  // The set code 3 does not apply to this call, which exits with 2 yet is still logged.
  EXPECT_EQ(2, m.Tool("qetool", {"-x"}).exitCode);
  EXPECT_EQ("qetool|-r|-f|/opt/manager/Tools/tavtools.xml|\nqetool|-x|\n", ReadFile(m.dir.File("calls.log")));
}

TEST(ManagerService, InstallsRunsAndStops) {
  TempDir services;
  TempRegistry registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Services]\nFolder=" + services.path() + "\n");
  ASSERT_TRUE(platform::process::Run(TAV_LUMERAK_MANAGER, {"install"}, milliseconds(10000)).Succeeded());
  // The first install gave no name and is looked up below under its default one; this one
  // registers a second service under the name given.
  ASSERT_TRUE(platform::process::Run(TAV_LUMERAK_MANAGER, {"install", "Lumerak Manager 7"}, milliseconds(10000))
                  .Succeeded());
  platform::services::ServiceManager manager;
  platform::services::ServiceRecord record;
  ASSERT_TRUE(manager.Query("DV Systems Lumerak Manager", &record));
  EXPECT_EQ(platform::services::kStateStopped, record.state);
  ASSERT_TRUE(manager.Start("DV Systems Lumerak Manager"));
  // Polls up to 500 times, 20 ms apart, so about 10 seconds before giving up. Each successful
  // query also refreshes the shared record.
  auto waitFor = [&](uint32_t state) {
    for (int i = 0; i < 500; ++i) {
      if (manager.Query("DV Systems Lumerak Manager", &record) && record.state == state) return true;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
  };
  EXPECT_TRUE(waitFor(platform::services::kStateRunning));
  ASSERT_TRUE(manager.Control("DV Systems Lumerak Manager", platform::services::kControlStop, &record));
  EXPECT_TRUE(waitFor(platform::services::kStateStopped));
  // The second service must still be registered after the first has run and stopped.
  EXPECT_TRUE(manager.Query("Lumerak Manager 7", &record));
}

}  // namespace
