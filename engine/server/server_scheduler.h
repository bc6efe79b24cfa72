// The one owner of the monitored servers and of the engine's worker threads. Workers take
// the list lock, pick one due server round-robin, release the list and run the server's
// cycle under the server's own lock; a worker that finds nothing due waits until the
// earliest next run it saw, a new server or a stop (an idle worker that finds work wakes
// another, so a burst of due servers draws in as many workers as it needs); deactivated
// servers are unlinked by the workers under the list lock and destroyed after it is released.
// Of the automatic count all work at the start (every configuration is loaded then). Servers
// loaded in the same second fall due together in every interval after, so the workers in use
// must carry a burst that comes once an interval: one leaves only after two of the longest
// sampling intervals (at least kKeepInUseSeconds) with no pick late, and the next one only
// after as long again, down to the processors + 2. A pick past its due second holds them; one
// kLateSeconds late takes one more into use again. The request tags find servers in the same
// list under the same lock. The list lock is held only to look, link and unlink.
// One global instance (GetServerScheduler); Start and Destroy from any thread (they take
// turns); Destroy is final: a Start after it starts nothing, an AddServer adds nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/gate_lock.h"

class ManagedServer;

class ServerScheduler {
 public:
  static constexpr int kStatusReportSeconds = 300;
  // The registry value (under the product key) that sets the worker count; 0 or none: the
  // automatic count.
  static constexpr const char* kWorkerThreadsValue = "WorkerThreads";
  static constexpr int kMaxWorkers = 256;
  // The map of a catalog file each of the engine's catalog handles gets (the service sets it
  // before its first open, Start again for whatever process runs a scheduler). The engine
  // reads back little but its own recent rows, which the page cache holds: read through a
  // map, every page it ever touched would stay resident for the handle's life, and the
  // resident size would grow with the catalog.
  static constexpr long long kCatalogMapBytes = 0;
  // Another map for the handles of the starts that follow (a bench comparing the two); any
  // thread, before a Start.
  static void SetCatalogMapBytes(long long bytes);
  static long long GetCatalogMapBytes();
  // A pick this many seconds after the server's next-run time takes one more worker into use.
  static constexpr int kLateSeconds = 2;
  // The last worker in use leaves it only after this long without a late pick, and after
  // two of the longest sampling intervals seen.
  static constexpr int kKeepInUseSeconds = 30;
  // The automatic worker count: each worker has one request outstanding and mostly waits on
  // an agent, so the count grows with the servers (one worker per 12, the processors times
  // five at most) and never falls below the processors + 2.
  static int AutomaticWorkerCount(int processors, int servers);
  // Destroy deletes the servers, and then refreshes the enclosures they left, on at most this
  // many threads, one for each kPiecesPerStopThread servers or enclosures.
  static constexpr size_t kStopThreads = 8;
  static constexpr size_t kPiecesPerStopThread = 64;

  ServerScheduler();
  virtual ~ServerScheduler();
  ServerScheduler(const ServerScheduler&) = delete;
  ServerScheduler& operator=(const ServerScheduler&) = delete;

  // Loads the monitored servers and starts the workers; false when the product database
  // cannot be read, a worker cannot be created, or Destroy came first (no worker runs then).
  bool Start();
  bool LoadServers();
  // Takes the list lock (also when the caller already holds it) and wakes an idle worker.
  // Answers the server, now owned by the list; null once Destroy has begun (the server is
  // then destroyed at once).
  ManagedServer* AddServer(std::unique_ptr<ManagedServer> server);
  // The caller holds the list lock for these four. The pointers are views owned by the list.
  int GetServerCount() const;
  ManagedServer* GetServer(int index) const;
  ManagedServer* FindServerBySerial(const std::string& serial) const;
  // Unlinks the server and hands it to the caller (null when it is not in the list); the
  // caller destroys it after releasing the list lock.
  std::unique_ptr<ManagedServer> RemoveServer(ManagedServer* server);
  // Clears the published status, stops the workers after their current cycle, removes every
  // server's status row (in batches), deletes the servers (on a few threads) and hands the
  // freed heap pages back to the system. A Start running on another thread finishes first.
  void Destroy();

  GateLock& GetListLock() { return m_ListLock; }
  int GetThreadCount() const { return m_iThreads; }
  // With every worker in use; of fewer, the first half (at least one) load.
  int GetLoaderCount() const { return m_iLoaders; }
  int GetWorkersInUse() const { return m_iInUse.load(); }

  // Tests and tuning: the processor count behind the worker count (0: the machine's), and
  // the longest an idle worker waits without a wake-up (tests on a fixed clock make it short).
  void SetProcessorCountForTest(int processors) { m_iProcessorsOverride = processors; }
  void SetIdleWaitMsForTest(int ms) { m_iIdleWaitMs = ms; }
  // Replaces the whole keep-in-use period (the sampling intervals then do not count).
  void SetKeepInUseSecondsForTest(int seconds) { m_iKeepInUseOverride = seconds; }
  // Starts the workers over the servers already in the list, without reading the database.
  bool StartWorkersForTest();
  // The index of the worker running on the calling thread; -1 on any other thread.
  static int CurrentWorkerIndex();

 private:
  bool StartWorkers();
  void WorkerThread(int index);
  // One pass of a worker: picks a due server (locked) or returns null and sets `nextDue`
  // to the earliest later run of the servers it could take (0: none), and `loadsWaiting` when
  // a load was due that only a loader may take. Called with the list lock held; deactivated
  // servers it meets are unlinked into `removed`.
  ManagedServer* PickServer(bool loader, int& position, std::time_t now, std::time_t& nextDue, bool& loadsWaiting,
                            std::vector<std::unique_ptr<ManagedServer>>& removed);
  // Waits until `until` (the clock seam's seconds), a wake-up or a stop, at most the idle
  // ceiling. False when stopped.
  bool IdleWait(std::time_t now, std::time_t until);
  void WakeOneWorker();
  // A worker out of use waits here until it is taken into use again or a stop. False when stopped.
  bool WaitOutOfUse(int index);
  // A pick past its due second holds the workers in use; one kLateSeconds late also takes the
  // next into use. The last one in use, idle, may leave.
  void NoteLatePick(std::time_t now, bool takeOneMore);
  bool LeaveUse(int index, std::time_t now);
  // Outside the list lock: their published status goes, then they are destroyed.
  static void DisposeServers(std::vector<std::unique_ptr<ManagedServer>>& removed);
  // Destroy's last step: deletes every server of the list taken out of the scheduler and
  // empties it, then refreshes once each enclosure they left; on a few threads of its own.
  static void DeleteServers(std::vector<std::unique_ptr<ManagedServer>>& servers);
  // work(i) for every i below count, from the last down, on the calling thread and up to
  // kStopThreads - 1 more; returns when all are done.
  static void OnStopThreads(size_t count, const std::function<void(size_t)>& work);
  // The status report's log lines; with the list lock held.
  std::vector<std::string> StatusReportLines(std::time_t now) const;
  void RunServer(ManagedServer* server, std::time_t now);
  bool StopRequested();
  void JoinWorkers();

  std::mutex m_LifeMutex;            // Start and Destroy take turns under it
  std::vector<std::thread> m_threads;  // under m_LifeMutex
  std::mutex m_StopMutex;            // guards the three flags and the wake-up count below
  std::condition_variable m_StopCv;  // stop and wake-ups of idle workers
  std::condition_variable m_InUseCv;  // stop and workers taken into use (their own, so no
                                      // wake-up meant for an idle worker goes to one out of use)
  bool m_bStopCreated = false;
  bool m_bStop = false;
  bool m_bDestroyed = false;
  int m_iWakeups = 0;                // wake-ups not yet taken, never more than the idle workers
  int m_iIdleWorkers = 0;            // workers in IdleWait
  GateLock m_ListLock;
  std::vector<std::unique_ptr<ManagedServer>> m_ServerList;  // under m_ListLock
  int m_iThreads = 0;
  int m_iLoaders = 0;
  // Workers with an index below it pick servers; written under m_StopMutex, read anywhere.
  std::atomic<int> m_iInUse{0};
  int m_iFewestInUse = 0;                 // these two are set before the workers start
  int m_iMostInUse = 0;
  // The last late pick or the last worker's leaving, whichever came later; under m_StopMutex.
  std::time_t m_tLastLate = 0;
  std::atomic<int> m_iLongestInterval{0};  // the longest sampling interval a worker ran
  std::atomic<int> m_iKeepInUseOverride{-1};
  std::time_t m_tNextStatusReport = 0;  // under m_ListLock
  int m_iProcessorsOverride = 0;
  int m_iIdleWaitMs = 10000;
};

ServerScheduler& GetServerScheduler();
