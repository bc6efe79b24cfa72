// A catalog's write turn among this process's connections. A connection that finds the turn
// held by another queues, and each end of a write hands the turn to the first in the queue,
// waking that one alone, so SQLite's own lock only meets writers of other processes. A
// queued connection may hand its whole transaction (WriteJob) to the holder, which runs it in
// its own transaction (CatalogHandle::RunWriteJob, catalog_write_turn.cpp). The gate also
// keeps the catalog's idle writer handle between turns (closed once unused for the handle
// pool's idle time: CloseIdleWriters), and the catalog's epoch: a write that finds the
// catalog read-only ends it, and no handle opened before (the writer, the pool's, those in
// use) is kept once given back; and the drain of the process's shared memory of the catalog,
// made read-only by a first open that could not write it, once its files are writable again.
// One gate per catalog file, made at its first open and kept
// for the process's life; any thread, its fields guarded by its mutex (the epoch is atomic).
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/database/error.h"

namespace platform::database {

// The steady clock in milliseconds: the deadlines of the write turn and of statements. Both
// ends of a wait are cut to the millisecond, so a wait has lasted its whole time only once the
// clock has passed its deadline, not when it reaches it.
inline long long SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class CatalogHandle;

// One connection's transaction handed whole to the catalog's write turn (RunWriteJob). The
// holder of the turn runs the jobs queued behind it in the same SQLite transaction, each in
// a savepoint of its own, and commits them together; each job keeps its own outcome.
struct WriteJob {
  // Before the transaction begins (the job that takes the turn only): attaches catalogs.
  std::function<void(std::unique_ptr<CatalogHandle>* pWriter)> prepare;
  // The job's statements, on the writer (null: on the connection's own handle), on the
  // thread that holds the turn. False when the job failed: its savepoint is undone and the
  // job has set its own error.
  std::function<bool(std::unique_ptr<CatalogHandle>* pWriter)> run;
  // Outcome, once RunWriteJob returns.
  bool ran = false;        // run was called
  bool succeeded = false;  // run answered true
  bool committed = false;  // and the transaction holding it committed
  size_t batchJobs = 0;    // jobs that transaction held (0: it never began)
  Error error;             // why a job that did not fail itself was not committed
  // Kept by the runner for the wait figures.
  std::chrono::steady_clock::time_point submitted;
  long long ownUs = 0;
  bool queued = false;
};

// Connections of this process queued for a catalog's write lock now (all catalogs).
int QueuedWriters();

class WriteGate {
 public:
  struct Waiter {
    std::condition_variable cv;
    WriteJob* job = nullptr;  // a whole transaction, which the holder may run in its own
    bool granted = false;     // the gate passed to this waiter
    bool taken = false;       // the holder took the job: it no longer times out
    bool done = false;        // the holder ran the job and its transaction ended
  };
  enum class Entry { Granted, Done, TimedOut };

  // Granted when the caller holds the gate; TimedOut when deadlineMs (0: none) passed first;
  // Done when another holder ran the caller's job. *pWaited tells whether it had to queue.
  Entry Enter(long long deadlineMs, bool* pWaited, WriteJob* job = nullptr) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_bHeld) {
      m_bHeld = true;
      return Entry::Granted;
    }
    *pWaited = true;
    Waiter me;
    me.job = job;
    m_queue.push_back(&me);
    ++g_iQueuedWriters;
    while (!me.granted && !me.done) {
      if (deadlineMs == 0 || me.taken) {
        me.cv.wait(lock);
      } else if (me.cv.wait_for(lock, std::chrono::milliseconds(std::max(0LL, deadlineMs - SteadyMs()) + 1)) ==
                     std::cv_status::timeout &&
                 !me.granted && !me.taken && SteadyMs() > deadlineMs) {
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), &me));
        --g_iQueuedWriters;
        return Entry::TimedOut;
      }
    }
    return me.granted ? Entry::Granted : Entry::Done;
  }

  // For the holder: the job queued first, when the first in the queue waits with a job.
  Waiter* TakeJob() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_queue.empty() || m_queue.front()->job == nullptr) return nullptr;
    Waiter* w = m_queue.front();
    m_queue.pop_front();
    --g_iQueuedWriters;
    w->taken = true;
    return w;
  }
  // Wakes the taken jobs' connections; a waiter is not touched afterwards (it may be gone).
  void Finish(const std::vector<Waiter*>& waiters) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Waiter* w : waiters) {
      w->done = true;
      w->cv.notify_one();
    }
  }

  void Leave() {
    std::lock_guard<std::mutex> lock(m_mutex);
    LeaveLocked();
  }

  // The idle writer handle (null: none yet, or leased). Only the gate's holder takes it.
  std::unique_ptr<CatalogHandle> TakeWriter();
  // Keeps the writer for the next turn and hands the turn on; a writer older than the last
  // CloseWriters or than the catalog's epoch, or one SQLite opened read-only whose file's mode
  // has changed since, comes back to be closed by the caller, outside the gate.
  std::unique_ptr<CatalogHandle> PutWriterAndLeave(std::unique_ptr<CatalogHandle> writer, unsigned long long generation);
  std::unique_ptr<CatalogHandle> DropWriter();

  // SQLite keeps one shared-memory node per catalog file and process, made read-only when the
  // first handle to open it could not write it, and kept so while any handle of the process
  // holds the file open, however writable the file has become since. A write that failed
  // as read-only therefore retires every handle of the catalog, and of the others that
  // attached it: the epoch moves on, and the idle writers of every catalog that are no
  // longer current come back for the caller to close outside the gates. The next open
  // after the last of them closed meets the file afresh.
  unsigned long long Epoch() const { return m_ullEpoch.load(); }
  std::vector<std::unique_ptr<CatalogHandle>> Retire();
  // A write refused on a handle SQLite opened read-only: the catalog's writable handles
  // opened before (which would still write through their descriptors) are retired, the
  // read-only ones are not. Their idle writers come back as Retire's do.
  unsigned long long WritableEpoch() const { return m_ullWritableEpoch.load(); }
  std::vector<std::unique_ptr<CatalogHandle>> RetireWritable();
  // The catalog's handles open now, counted by the epoch each opened at: those of an epoch
  // before the current one still hold what the last retirement was for, and by the thread
  // that holds each (none while it waits idle). A handle opened while no other was, whose
  // shared-memory file this thread could not write, maps the process's shared memory
  // read-only (sharedMemoryReadOnly). The last one to close ends a drain.
  void NoteOpened(unsigned long long epoch, bool sharedMemoryReadOnly);
  void NoteClosed(unsigned long long epoch, std::thread::id holder);
  void MoveHolder(std::thread::id from, std::thread::id to);
  int OlderOpen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_iOlderOpen;
  }

  // Once the catalog's files are writable again, the process's read-only shared memory goes
  // only with the last handle of the file: BeginDrain (called when an open finds the files
  // writable and SharedMemoryReadOnly) makes every handle of the catalog not current, so
  // that each is closed once given back instead of kept (the idle writer comes back to be
  // closed by the caller, outside the gates), and AwaitDrained has new opens wait meanwhile.
  // A write refused on a writable handle tells the memory is read-only too.
  bool SharedMemoryReadOnly() const { return m_bSharedMemoryReadOnly.load(); }
  void NoteSharedMemoryReadOnly();
  bool IsDraining() const { return m_bDraining.load(); }
  std::vector<std::unique_ptr<CatalogHandle>> BeginDrain();
  // Until the drain has ended, or deadlineMs (0: none) has passed (false). A thread that
  // holds a handle of the catalog itself does not wait: its handle keeps the memory mapped
  // until it gives it back, and only then can the drain end.
  bool AwaitDrained(long long deadlineMs);
  // Whether any catalog's shared memory is read-only in this process: a cheap look before
  // each open.
  static bool AnySharedMemoryReadOnly() { return g_iReadOnlySharedMemories.load() > 0; }

  // The gate of a catalog file, made at its first open.
  static WriteGate* Of(dev_t device, ino_t inode);
  // CloseWriters calls so far: a writer handle opened before the last one is not kept.
  static unsigned long long Generation();
  // Drops the idle writer of every catalog and closes them outside every gate; a leased
  // one comes back to PutWriterAndLeave older than the generation and is closed then.
  static void CloseWriters();
  // The same for the idle writers put back at cutoffMs or before (SteadyMs), or only notes
  // them (close false); those kept note their time again (HandlePool::NoteIdleSince). True
  // when one was closed, or would be.
  static bool CloseIdleWriters(long long cutoffMs, bool close);

  static std::atomic<int> g_iQueuedWriters;

 private:
  void LeaveLocked() {
    if (m_queue.empty()) {
      m_bHeld = false;
      return;
    }
    Waiter* next = m_queue.front();
    m_queue.pop_front();
    --g_iQueuedWriters;
    next->granted = true;  // the gate stays held: it passes to the waiter
    next->cv.notify_one();  // under the lock: the waiter cannot leave (and take its cv) before
  }

  std::mutex m_mutex;
  bool m_bHeld = false;                // guarded by m_mutex
  std::deque<Waiter*> m_queue;         // guarded by m_mutex; arrival order
  std::unique_ptr<CatalogHandle> m_pWriter;  // guarded by m_mutex
  long long m_llWriterSinceMs = 0;           // guarded by m_mutex; SteadyMs when it was put back
  // Idle writers of every catalog no longer current, for the caller to close.
  static std::vector<std::unique_ptr<CatalogHandle>> TakeRetiredWriters();

  std::atomic<unsigned long long> m_ullEpoch{0};  // moved on under m_mutex
  std::atomic<unsigned long long> m_ullWritableEpoch{0};
  int m_iOpen = 0;       // guarded by m_mutex
  int m_iOlderOpen = 0;  // guarded by m_mutex; of m_iOpen, those opened before the epoch
  std::map<std::thread::id, int> m_holders;  // guarded by m_mutex; of m_iOpen, by holding thread
  // Set and cleared under m_mutex; read without it.
  std::atomic<bool> m_bSharedMemoryReadOnly{false};
  std::atomic<bool> m_bDraining{false};
  std::condition_variable m_drained;  // with m_mutex: the drain ended
  void SetSharedMemoryReadOnlyLocked(bool readOnly);
  static std::atomic<int> g_iReadOnlySharedMemories;  // gates with m_bSharedMemoryReadOnly set
};

}  // namespace platform::database
