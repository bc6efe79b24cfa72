// The engine's start work once its web server runs: the global opens of both databases, the
// clearing of the published status, the discovered-server refresh, the scheduler's start and
// the reset of the storage list's performance status, in that order; each step logs its own
// failures, and a settings file that cannot be read does not end the service thread. What the
// product catalog kept from being done is tried again every kRetrySeconds on a thread of its
// own until it is done: a catalog that cannot be opened (its folder not writable, say) leaves
// the scheduler without servers or workers, so the log says why nothing is sampled and the
// start is made again once the catalog opens; a read-only catalog refuses the reset, which is
// written once the catalog is writable again (its failure logged once). Made, run and stopped
// by the service thread; the retry thread alone uses the global interfaces while it runs.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/write_retry_log.h"

class RUXDatabaseInterface;
class ZR7DatabaseInterface;

class EngineStart {
 public:
  static constexpr int kRetrySeconds = 5;

  // The global interface objects, which live for the process.
  EngineStart(RUXDatabaseInterface& product, ZR7DatabaseInterface& management);
  ~EngineStart();  // Stop
  EngineStart(const EngineStart&) = delete;
  EngineStart& operator=(const EngineStart&) = delete;

  // The start steps; the retry thread begins when one is left to do.
  void Run();
  // Ends the retry thread (before the scheduler is destroyed at the stop); nothing more is
  // started afterwards.
  void Stop();

  // One retry of what is left; true when nothing is. Tests call it without the thread.
  bool RetryLeft();
  bool IsSchedulerStarted() const { return m_bSchedulerStarted; }
  bool IsPerfStatusReset() const { return m_bPerfStatusReset; }

 private:
  // The opens, status clearing and refresh that have not succeeded yet.
  void OpenAndRefresh();
  // Starts the scheduler; when it does not start because the product catalog cannot be
  // opened, logs why (the first time) and leaves the start to the retries.
  void StartScheduler();
  void ResetPerfStatus();
  void RetryLoop();

  RUXDatabaseInterface& m_product;
  ZR7DatabaseInterface& m_management;
  bool m_bProductOpened = false;
  bool m_bManagementOpened = false;
  bool m_bStatusCleared = false;
  bool m_bServersSynced = false;
  bool m_bSchedulerStarted = false;
  bool m_bWaitingForCatalog = false;  // the scheduler waits for the product catalog to open
  bool m_bPerfStatusReset = false;
  WriteRetryLog m_perfStatusRetries;

  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bStop = false;  // guarded by m_mutex
  std::thread m_thread;  // the retries; joined by Stop
};
