// The device and storage-list tags over HTTP for an enclosure the registry read from the
// Windows fixture server's agent (storage index 1), as the fibre-channel layer registers it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine/storage/fibre/ns_array.h"
#include "engine/storage/fibre/ns_cntlr.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_scsi_bus.h"
#include "foundation/gate_lock_guard.h"
#include "engine/web/device_lookup.h"
#include "engine/web/monitored_list_maintenance.h"
#include "tests/engine/storage/storage_test_agent.h"
#include "tests/engine/web/web_test_support.h"
#include "tests/fakes/test_installation.h"

namespace {

using tavtest::ProductRows;
using tavtest::Rows;
using tavtest::WithoutTimeLine;

constexpr const char* kSerial = "NSE-SER-0001";
constexpr const char* kRowQuery =
    "SELECT Serial_Number, Log_Statistics, Analysis_Samples FROM TAV_Licensed_Storage ORDER BY 1";

// Every window the enclosure keeps, its own and its components', as "samples" when they agree.
std::string Windows(NSEncl& e) {
  std::string out = std::to_string(e.GetAnalysisSamples());
  auto add = [&](const char* what, int window) {
    if (window != e.GetAnalysisSamples()) out += std::string(" ") + what + "=" + std::to_string(window);
  };
  for (int i = 0; i < e.GetControllerCount(); ++i) add("controller", e.GetController(i)->GetAnalysisSamples());
  for (int i = 0; i < e.GetDriveArrayCount(); ++i) add("array", e.GetDriveArray(i)->GetAnalysisSamples());
  for (int i = 0; i < e.GetLogicalDriveCount(); ++i) add("logical", e.GetLogicalDrive(i)->GetAnalysisSamples());
  for (int i = 0; i < e.GetScsiBusCount(); ++i) add("bus", e.GetScsiBus(i)->GetAnalysisSamples());
  return out;
}

TEST(RegisteredEnclosureTags, ActiveStateStorageRowAndApply) {
  tavtest::TestInstallation install;
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Serve("server-win", AgentVersionInfo::kOsWindows));
  NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
  NSEncl* encl;
  {
    GateLockGuard hold(registry.GetLock());
    encl = registry.CreateAndAdd(agent.session, 1);  // kept by the registry until exit
  }
  ASSERT_NE(nullptr, encl);
  ASSERT_EQ(kSerial, encl->GetSerial());
  const std::string key = std::to_string(encl->GetDeviceKey());
  ASSERT_GT(encl->GetDeviceKey(), 0) << install.LogText();
  tavtest::EngineWeb web;

  // Found but seen by no server yet: not active (the found form ends with a blank).
  const std::string active = "IsDeviceActive?device_key=NSE-SER-0001&device_type=storage";
  EXPECT_EQ("Active = false; \n ", web.Get(active, ""));
  {
    GateLockGuard hold(encl->GetLock());
    encl->AddSeeingServer("fixture-srv1");
  }
  EXPECT_EQ("Active = true; \n ", web.Get(active, ""));
  EXPECT_EQ("Active = true; \n ", web.Get("IsDeviceActive", "device_key=NSE-SER-0001&device_type=Storage"));
  EXPECT_EQ("Active = false; \n", web.Get("IsDeviceActive", "device_key=NSE-SER-0010&device_type=storage"));

  // Its row, made by its first initialisation, with logging off.
  const std::string tail = "page_no = 1;\n view_mode = 0;\n total_servers= 1; sort_column = 1;\n sort_order= 0; ";
  EXPECT_EQ("Storage[0] = new LicensedStorage(" + key +
                ", 'NSE-SER-0001', 'Lab Enclosure A', 0, 5, 'TVE Fabric Storage Enclosure 300', 0 )\n" + tail,
            WithoutTimeLine(web.Get("GetLicensedStorageList", "view_mode=0&sort_column=1&sort_order=0&page_no=1")));

  // Apply switches logging on in the row, the answer and the live enclosure with its components.
  EXPECT_EQ("done = 'success';Storage[0] = new LicensedStorage(" + key +
                ", 'NSE-SER-0001', 'Lab Enclosure A', 1, 7, 'TVE Fabric Storage Enclosure 300', 0 )\n" + tail,
            WithoutTimeLine(web.Post("GetLicensedStorageList",
                                     "postfunction=Apply&monitor=NSE-SER-0001&mode_of_operation=1&analysis_samples=7"
                                     "&view_mode=0&sort_column=1&sort_order=0&page_no=1")));
  EXPECT_EQ((Rows{{kSerial, "1", "7"}}), ProductRows(kRowQuery));
  {
    GateLockGuard hold(encl->GetLock());
    EXPECT_TRUE(encl->IsLogStatistics());
    EXPECT_EQ("7", Windows(*encl));
  }

  // An unknown serial changes nothing, neither alone nor beside the enclosure's.
  for (const char* monitor : {"monitor=NSE-SER-0010", "monitor=NSE-SER-0001&monitor=NSE-SER-0010"}) {
    SCOPED_TRACE(monitor);
    const std::string answer = web.Post("GetLicensedStorageList", std::string("postfunction=Apply&") + monitor +
                                                                      "&mode_of_operation=0&analysis_samples=9");
    EXPECT_EQ(0u, answer.find("done = 'failed';Storage[0] = new LicensedStorage(" + key +
                              ", 'NSE-SER-0001', 'Lab Enclosure A', 1, 7, "))
        << answer;
    EXPECT_EQ((Rows{{kSerial, "1", "7"}}), ProductRows(kRowQuery));
    GateLockGuard hold(encl->GetLock());
    EXPECT_TRUE(encl->IsLogStatistics());
    EXPECT_EQ("7", Windows(*encl));
  }
}

// Holds an enclosure's lock on another thread, as a server sampling it does, until released.
class BusyEnclosure {
 public:
  explicit BusyEnclosure(NSEncl* e) : m_thread([this, e] {
      e->GetLock().Lock();
      m_bLocked = true;
      while (!m_bRelease) std::this_thread::yield();
      e->GetLock().Unlock();
      m_bUnlocked = true;
    }) {
    while (!m_bLocked) std::this_thread::yield();
  }
  ~BusyEnclosure() {
    Release();
    m_thread.join();
  }
  // Returns once the lock is free again.
  void Release() {
    m_bRelease = true;
    while (!m_bUnlocked) std::this_thread::yield();
  }

 private:
  std::atomic<bool> m_bLocked{false};
  std::atomic<bool> m_bRelease{false};
  std::atomic<bool> m_bUnlocked{false};
  std::thread m_thread;
};

TEST(RegisteredEnclosureTags, StorageSettingsReachABusyEnclosure) {
  tavtest::TestInstallation install;
  install.WriteBaseFile("htm/.keep", "");  // the tree file's folder
  tavtest::StorageTestAgent agent;
  ASSERT_TRUE(agent.Serve("server-win", AgentVersionInfo::kOsWindows));
  NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
  NSEncl* encl;
  {
    GateLockGuard hold(registry.GetLock());
    encl = registry.CreateAndAdd(agent.session, 10);  // kept by the registry until exit
  }
  ASSERT_NE(nullptr, encl);
  const std::string serial = encl->GetSerial();
  const std::string key = std::to_string(encl->GetDeviceKey());
  const std::string row = "SELECT Serial_Number, Log_Statistics, Analysis_Samples FROM TAV_Licensed_Storage "
                          "WHERE Serial_Number = '" + serial + "'";
  ASSERT_EQ((Rows{{serial, "0", "5"}}), ProductRows(row));
  auto metricsRows = [&] {
    return ProductRows("SELECT COUNT(*) FROM NS_Enclosure_Metrics WHERE TAV_Device_Key = " + key)[0][0];
  };
  auto sample = [&] {
    GateLockGuard hold(encl->GetLock());
    EXPECT_TRUE(encl->SampleMetrics());
    EXPECT_TRUE(encl->AnalyzePerformance());
  };
  sample();
  ASSERT_EQ("0", metricsRows());  // logging off

  // Busy while Apply switches logging on and changes the window; the holder lets go while
  // Apply waits.
  {
    BusyEnclosure busy(encl);
    LookupRetryPolicy policy;
    policy.iTries = 3;
    policy.wait = [&](int) { busy.Release(); };
    SetLookupRetryPolicy(policy);
    EXPECT_TRUE(UpdateStorageSettings({serial}, 1, 7));
  }
  EXPECT_EQ((Rows{{serial, "1", "7"}}), ProductRows(row));
  {
    GateLockGuard hold(encl->GetLock());
    EXPECT_TRUE(encl->IsLogStatistics());
    EXPECT_EQ("7", Windows(*encl));
  }
  sample();
  EXPECT_EQ("1", metricsRows());
  EXPECT_EQ(7, encl->GetTransfersMetric().GetAnalysisSamples());

  // Busy through the whole wait: "failed", and row and enclosure keep agreeing.
  {
    BusyEnclosure busy(encl);
    LookupRetryPolicy policy;
    policy.iTries = 3;
    policy.wait = [](int) {};
    SetLookupRetryPolicy(policy);
    EXPECT_FALSE(UpdateStorageSettings({serial}, 0, 9));
  }
  SetLookupRetryPolicy(LookupRetryPolicy());
  EXPECT_EQ((Rows{{serial, "1", "7"}}), ProductRows(row));
  {
    GateLockGuard hold(encl->GetLock());
    EXPECT_TRUE(encl->IsLogStatistics());
    EXPECT_EQ("7", Windows(*encl));
  }
  sample();
  EXPECT_EQ("2", metricsRows());
}

}  // namespace
