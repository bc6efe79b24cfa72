/*
 * Exercises the service manager through both of its faces, the C-style calls on handles and the
 * ServiceManager class, which work on the same stored records. Each test first builds a
 * ServiceDatabase, because the registry value it sets decides which folder the manager uses.
 * Starts and stops finish in another process, so tests poll the recorded state with WaitFor rather
 * than expect it at once. The probe program leaves the files "main" and "stopped" in the temporary
 * folder, and the tests read them as proof of what the service itself saw.
 */
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/services/service_api.h"
#include "platform/services/service_manager.h"
#include "tests/fakes/temp_dir.h"

namespace {

namespace svc = platform::services;
namespace fs = std::filesystem;

// Polls every 2 ms for at most 5 s.
bool WaitFor(const std::function<bool()>& done) {
  // The condition is tested before the clock, so it runs at least once. Callers rely on its side
  // effects: several conditions refill a record that is read after the wait.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A private service database: the registry names a folder inside a temporary one.
struct ServiceDatabase {
  // Members are initialised in this order and each needs the one before: the folder path comes
  // from dir, the registry text from folder. Reordering them would read an unbuilt member.
  tavtest::TempDir dir;
  std::string folder = dir.path() + "/services";
  tavtest::TempRegistry registry{"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Services]\nFolder=" + folder + "\n"};
};

// A failed query reads as 0, so inside WaitFor it shows up as a time-out.
uint32_t StateOf(SC_HANDLE service) {
  SERVICE_STATUS s{};
  return QueryServiceStatus(service, &s) ? s.dwCurrentState : 0;
}

TEST(Services, InstallStartStopAndDeleteAService) {
  ServiceDatabase db;
  SC_HANDLE scm = OpenSCManager(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  ASSERT_NE(nullptr, scm);
  // Program and argument are quoted separately so that a space in either path does not split it.
  // TAV_SERVICE_PROBE must be a string literal, as it is joined to its neighbours at compile time.
  const std::string command = "\"" TAV_SERVICE_PROBE "\" \"" + db.dir.path() + "\"";
  SC_HANDLE service = CreateService(scm, "TAV Probe", "TAV Probe Service", SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE,
                                    command.c_str(), nullptr, nullptr, nullptr, "svcuser", "Pa55-w0rd!");
  ASSERT_NE(nullptr, service);
  EXPECT_EQ(static_cast<uint32_t>(SERVICE_STOPPED), StateOf(service));

  svc::ServiceRecord record;
  // Looked up in lower case: names match without regard to case, yet the record keeps the spelling
  // given at creation.
  ASSERT_TRUE(svc::ServiceManager().Query("tav probe", &record));
  EXPECT_EQ("TAV Probe", record.name);
  EXPECT_EQ("TAV Probe Service", record.displayName);
  EXPECT_EQ(command, record.command);
  EXPECT_EQ("svcuser", record.account);
  EXPECT_EQ(svc::kStartAuto, record.startType);
  // The password must not appear as plain text in any file of the database.
  for (const auto& f : fs::directory_iterator(db.folder))
    EXPECT_EQ(std::string::npos, tavtest::ReadFile(f.path().string()).find("Pa55-w0rd!")) << f.path();

  EXPECT_EQ(nullptr, CreateService(scm, "tav PROBE", "", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                   SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, command.c_str(), nullptr,
                                   nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(static_cast<uint32_t>(svc::ServiceError::Exists), GetLastServiceError());

  ASSERT_EQ(1, StartService(service, 0, nullptr));
  ASSERT_TRUE(WaitFor([&] { return StateOf(service) == SERVICE_RUNNING; }));
  ASSERT_TRUE(svc::ServiceManager().Query("TAV Probe", &record));
  EXPECT_GT(record.processId, 0);
  EXPECT_EQ(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN, record.controlsAccepted);
  // Read without waiting, so the probe has to write this file before it reports itself running.
  EXPECT_EQ("1 TAV Probe", tavtest::ReadFile(db.dir.File("main")));
  EXPECT_EQ(0, StartService(service, 0, nullptr));
  EXPECT_EQ(static_cast<uint32_t>(svc::ServiceError::AlreadyRunning), GetLastServiceError());

  SERVICE_STATUS status{};
  ASSERT_EQ(1, ControlService(service, SERVICE_CONTROL_STOP, &status));
  // Both states are right: the probe may already have ended by the time the status is filled in.
  EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING || status.dwCurrentState == SERVICE_STOPPED);
  ASSERT_TRUE(WaitFor([&] { return StateOf(service) == SERVICE_STOPPED; }));
  // This one is polled, since the file may appear later than the stopped state.
  EXPECT_TRUE(WaitFor([&] { return tavtest::ReadFile(db.dir.File("stopped")) == "control=1"; }));
  EXPECT_EQ(0, ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(static_cast<uint32_t>(svc::ServiceError::NotActive), GetLastServiceError());

  EXPECT_EQ(1, DeleteService(service));
  EXPECT_EQ(1, CloseServiceHandle(service));
  EXPECT_EQ(nullptr, OpenService(scm, "TAV Probe", SERVICE_ALL_ACCESS));
  EXPECT_EQ(static_cast<uint32_t>(svc::ServiceError::DoesNotExist), GetLastServiceError());
  EXPECT_EQ(1, CloseServiceHandle(scm));
}

TEST(Services, DispatcherTurnsSigintIntoStop) {
  ServiceDatabase db;
  svc::ServiceManager scm;
  svc::ServiceRecord r;
  r.name = "TAV Probe";
  r.command = std::string(TAV_SERVICE_PROBE) + " " + db.dir.path();
  ASSERT_TRUE(scm.Create(r, ""));
  ASSERT_TRUE(scm.Start("TAV Probe"));
  ASSERT_TRUE(WaitFor([&] { return scm.Query("TAV Probe", &r) && r.state == svc::kStateRunning; }));
  // The signal goes straight to the process, past the manager; the id is the one filled in by the
  // last Query of the wait above. The probe must still see control=1, as after an ordinary stop
  // request.
  ASSERT_EQ(0, kill(r.processId, SIGINT));
  EXPECT_TRUE(WaitFor([&] { return scm.Query("TAV Probe", &r) && r.state == svc::kStateStopped; }));
  EXPECT_TRUE(WaitFor([&] { return tavtest::ReadFile(db.dir.File("stopped")) == "control=1"; }));
}

TEST(Services, StateFollowsAProgramWithoutDispatcher) {
  ServiceDatabase db;
  svc::ServiceManager scm;
  svc::ServiceRecord r;
  r.name = "Sleeper";
  // A plain program never reports a state, so it stays start-pending while it runs. Its 30 s
  // outlast WaitFor's 5 s, so reaching the stopped state shows that the control ended it, not that
  // it ran out.
  r.command = "sleep 30";
  ASSERT_TRUE(scm.Create(r, ""));
  ASSERT_TRUE(scm.Start("Sleeper"));
  ASSERT_TRUE(scm.Query("Sleeper", &r));
  EXPECT_EQ(svc::kStateStartPending, r.state);
  EXPECT_GT(r.processId, 0);
  // Start-pending already counts as running for a second start.
  EXPECT_FALSE(scm.Start("Sleeper"));
  EXPECT_EQ(svc::ServiceError::AlreadyRunning, scm.LastError());
  ASSERT_TRUE(scm.Control("Sleeper", svc::kControlStop, &r));
  EXPECT_EQ(svc::kStateStopPending, r.state);
  EXPECT_TRUE(WaitFor([&] { return scm.Query("Sleeper", &r) && r.state == svc::kStateStopped; }));
  EXPECT_EQ(0, r.processId);
  // It can be started again once stopped.
  ASSERT_TRUE(scm.Start("Sleeper"));
  ASSERT_TRUE(scm.Control("Sleeper", svc::kControlShutdown, &r));
  EXPECT_TRUE(WaitFor([&] { return scm.Query("Sleeper", &r) && r.state == svc::kStateStopped; }));
}

// A link planted at the folder's lock file (pointing at nothing, or at another file): every
// operation is refused, and the link's target is neither made nor changed.
TEST(Services, ALinkAtTheLockFileIsRefused) {
  ServiceDatabase db;
  svc::ServiceManager scm;
  svc::ServiceRecord r;
  r.name = "Probe";
  r.command = "x";
  // Made while the lock file is still in order, so there is a record to query and delete in the
  // loop.
  ASSERT_TRUE(scm.Create(r, ""));
  const std::string lock = db.folder + "/.lock";
  const std::string victim = db.dir.Write("victim", "not the manager's\n");
  for (const std::string& target : {db.dir.File("made-by-the-link"), victim}) {
    SCOPED_TRACE(target);
    // On the second pass this removes the link of the first, not the file it points to.
    fs::remove(lock);
    fs::create_symlink(target, lock);
    r.name = "Other";
    EXPECT_FALSE(scm.Create(r, ""));
    EXPECT_EQ(svc::ServiceError::CannotAccessDatabase, scm.LastError());
    EXPECT_FALSE(scm.Query("Probe", &r));
    EXPECT_FALSE(scm.Delete("Probe"));
    EXPECT_TRUE(fs::is_symlink(lock));
  }
  EXPECT_FALSE(fs::exists(db.dir.File("made-by-the-link")));
  EXPECT_EQ("not the manager's\n", tavtest::ReadFile(victim));
  fs::remove(lock);
  // Found again, so the refused Delete calls left the record alone.
  EXPECT_TRUE(scm.Query("Probe", &r));
}

TEST(Services, RefusesWhatCannotBeDone) {
  ServiceDatabase db;
  svc::ServiceManager scm;
  auto record = [](const char* name, const char* command, uint32_t startType = svc::kStartDemand) {
    svc::ServiceRecord r;
    r.name = name;
    r.command = command;
    r.startType = startType;
    return r;
  };
  struct CreateCase {
    const char* name;
    svc::ServiceRecord record;
    svc::ServiceError error;
  };
  const CreateCase creates[] = {
      {"empty name", record("", "x"), svc::ServiceError::InvalidName},
      {"slash", record("../x", "x"), svc::ServiceError::InvalidName},
      {"backslash", record("a\\b", "x"), svc::ServiceError::InvalidName},
      {"line break in name", record("a\nState=4", "x"), svc::ServiceError::InvalidName},
      {"line break in command", record("a", "x\nState=4"), svc::ServiceError::InvalidParameter},
      {"no command", record("a", ""), svc::ServiceError::InvalidParameter},
  };
  for (const auto& c : creates) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(scm.Create(c.record, ""));
    EXPECT_EQ(c.error, scm.LastError());
  }

  // Creating does not check that the program exists; only the start fails, and the state stays
  // stopped.
  ASSERT_TRUE(scm.Create(record("Missing", "/nonexistent/tav-program"), ""));
  EXPECT_FALSE(scm.Start("Missing"));
  EXPECT_EQ(svc::ServiceError::CannotStart, scm.LastError());
  svc::ServiceRecord r;
  ASSERT_TRUE(scm.Query("Missing", &r));
  EXPECT_EQ(svc::kStateStopped, r.state);

  // The command itself could run, so the refusal comes from the start type alone.
  ASSERT_TRUE(scm.Create(record("Off", "sleep 30", svc::kStartDisabled), ""));
  EXPECT_FALSE(scm.Start("Off"));
  EXPECT_EQ(svc::ServiceError::Disabled, scm.LastError());

  // Names that differ only where a file name could not tell them apart stay apart.
  ASSERT_TRUE(scm.Create(record("a b", "x"), ""));
  ASSERT_TRUE(scm.Create(record("a%20b", "x"), ""));
  // Two dots alone are a valid name, while "../x" above is refused for its slash.
  ASSERT_TRUE(scm.Create(record("..", "x"), ""));
  ASSERT_TRUE(scm.Query("a b", &r));
  EXPECT_EQ("a b", r.name);
  // The percent sign is taken literally: this finds "a%20b" whatever the case, not "a b".
  ASSERT_TRUE(scm.Query("A%20B", &r));
  EXPECT_EQ("a%20b", r.name);
  for (const auto& f : fs::directory_iterator(db.folder)) EXPECT_NE("..service", f.path().filename());

  EXPECT_FALSE(scm.Query("Nobody", &r));
  EXPECT_EQ(svc::ServiceError::DoesNotExist, scm.LastError());
  EXPECT_FALSE(scm.Delete("Nobody"));
  EXPECT_FALSE(scm.Control("Missing", svc::kControlStop, &r));
  EXPECT_EQ(svc::ServiceError::NotActive, scm.LastError());
  // Same stopped service, other error: a pause is refused as a control it cannot take, not as a
  // service that is not active.
  EXPECT_FALSE(scm.Control("Missing", svc::kControlPause, &r));
  EXPECT_EQ(svc::ServiceError::CannotAcceptControl, scm.LastError());
  EXPECT_EQ(nullptr, OpenSCManager("some-other-machine", nullptr, SC_MANAGER_CONNECT));
}

}  // namespace
