#include "engine/service/engine_start.h"

#include <chrono>

#include "engine/server/server_scheduler.h"
#include "engine/status/server_status_tracker.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "engine/web/discovered_server_sync.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"

namespace {

constexpr const char* kSubject = "EngineStart";

// Why the product catalog cannot be opened now (its provider's text); empty when it opens.
// Nothing is logged.
std::string ProductOpenFailure() {
  RUXDatabaseInterface probe;
  probe.SetFailuresLogged(false);
  try {
    if (probe.OpenConnection()) {
      probe.CloseConnection();
      return "";
    }
  } catch (const CWOLKException& e) {
    return "exception code " + std::to_string(e.GetCode());
  }
  const std::string why = probe.GetErrorDescription();
  return why.empty() ? probe.GetErrorMessage() : why;
}

}  // namespace

EngineStart::EngineStart(RUXDatabaseInterface& product, ZR7DatabaseInterface& management)
    : m_product(product), m_management(management) {}

EngineStart::~EngineStart() { Stop(); }

void EngineStart::Run() {
  OpenAndRefresh();
  StartScheduler();
  ResetPerfStatus();
  // A scheduler that did not start for its own reasons (a stop came first, no worker could
  // be made) is not tried again.
  if (!m_bWaitingForCatalog && m_bPerfStatusReset) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_bStop) m_thread = std::thread(&EngineStart::RetryLoop, this);
}

void EngineStart::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void EngineStart::RetryLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_cv.wait_for(lock, std::chrono::seconds(kRetrySeconds), [this] { return m_bStop; })) {
    lock.unlock();
    const bool done = RetryLeft();
    lock.lock();
    if (done) return;
  }
}

bool EngineStart::RetryLeft() {
  if (m_bWaitingForCatalog) {
    if (!ProductOpenFailure().empty()) return false;  // logged at the first attempt
    LogDetail(kSubject, "The product database opens now - starting the engine's work");
    OpenAndRefresh();
    StartScheduler();
  }
  if (!m_bPerfStatusReset) ResetPerfStatus();
  return !m_bWaitingForCatalog && m_bPerfStatusReset;
}

void EngineStart::OpenAndRefresh() {
  // A settings file that cannot be read, or a failed initialisation, counts as a failed open.
  try {
    if (!m_bProductOpened) m_bProductOpened = m_product.OpenGlobalConnection();
  } catch (const CWOLKException&) {
  }
  try {
    if (!m_bManagementOpened) m_bManagementOpened = m_management.OpenGlobalConnection();
  } catch (const CWOLKException&) {
  }
  try {
    if (!m_bStatusCleared) {
      ServerStatusTracker tracker;
      m_bStatusCleared = tracker.ClearAllStatus();
    }
  } catch (const CWOLKException&) {
  }
  try {
    if (!m_bServersSynced) m_bServersSynced = SyncDiscoveredServers();
  } catch (const CWOLKException&) {
  }
}

void EngineStart::StartScheduler() {
  // A catalog that opens by the time its failure is looked into is given one more start.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      m_bSchedulerStarted = GetServerScheduler().Start();
    } catch (const CWOLKException&) {
      m_bSchedulerStarted = false;
    }
    if (m_bSchedulerStarted) {
      m_bWaitingForCatalog = false;
      return;
    }
    const std::string why = ProductOpenFailure();
    if (!why.empty()) {
      if (!m_bWaitingForCatalog)
        LogDetail(kSubject, "No server is sampled: the product database cannot be opened (" + why +
                                "); tried again every " + std::to_string(kRetrySeconds) + " seconds");
      m_bWaitingForCatalog = true;
      return;
    }
  }
  m_bWaitingForCatalog = false;  // the scheduler failed for a reason of its own
}

void EngineStart::ResetPerfStatus() {
  try {
    m_bPerfStatusReset = GetNSEnclosureRegistry().ResetPerfStatus(m_perfStatusRetries.LogsNextFailure());
  } catch (const CWOLKException&) {
    m_bPerfStatusReset = false;
  }
  m_perfStatusRetries.Attempted(m_bPerfStatusReset, kSubject, "TAV_Licensed_Storage Perf_Status reset");
}
