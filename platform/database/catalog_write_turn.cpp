// The catalog handle's part in the writers' turn (write_gate.h): entering the turn before a
// statement that writes, lending the catalog's writer handle for a transaction, and running
// queued connections' transactions together in one (batching). Called by the handle's owner.
#include "platform/database/catalog_handle.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/database/lock_wait_figures.h"
#include "platform/database/write_gate.h"

namespace platform::database {

namespace {

// Jobs one transaction holds at most, and the time after which it takes no more: each job's
// connection waits for the commit of all.
std::atomic<size_t> g_batchJobs{32};
std::atomic<long long> g_batchUs{2000};

}  // namespace

bool CatalogHandle::EnterWriteGate() {
  if (m_bGateHeld || m_pGate == nullptr) return true;
  const long long start = SteadyMs();
  const auto since = std::chrono::steady_clock::now();
  bool waited = false;
  const bool entered =
      m_pGate->Enter(m_lTimeout > 0 ? start + m_lTimeout * 1000LL : 0, &waited) == WriteGate::Entry::Granted;
  if (waited && !m_bWaited) {
    m_bWaited = true;
    m_llBusySinceMs = start;
    m_busySince = since;
  }
  m_bGateHeld = entered;
  return entered;
}

bool CatalogHandle::LeaseWriter(std::unique_ptr<CatalogHandle>* pWriter, Error* pError) {
  pWriter->reset();
  if (m_pGate == nullptr) return true;
  if (!EnterWriteGate()) {
    EndStatement();
    *pError = Failure(SQLITE_BUSY, "");
    return false;
  }
  std::unique_ptr<CatalogHandle> writer = TakeWriterForTurn();
  if (!writer) return true;  // the turn stays with this handle
  m_bGateHeld = false;
  if (m_bWaited) {  // the begin on the writer ends this wait
    writer->m_bWaited = true;
    writer->m_llBusySinceMs = m_llBusySinceMs;
    writer->m_busySince = m_busySince;
    m_bWaited = false;
  }
  *pWriter = std::move(writer);
  return true;
}

std::unique_ptr<CatalogHandle> CatalogHandle::TakeWriterForTurn() {
  std::unique_ptr<CatalogHandle> writer = m_pGate->TakeWriter();
  if (writer && writer->IsOutgrown()) writer.reset();  // kept while read-only: replaced once
  if (writer) writer->SetHeld(true);
  if (!writer) {
    Error ignored;
    writer = Open(m_sPath, false, &ignored);
    // The path may name another file by now: its writer is not this catalog's.
    if (writer && writer->m_pGate != m_pGate) writer.reset();
  }
  if (writer) {
    writer->m_eProvider = m_eProvider;
    writer->m_lTimeout = m_lTimeout;
    writer->m_bGateHeld = true;
    writer->m_bLeased = true;
  }
  return writer;
}

bool CatalogHandle::RunWriteJob(WriteJob* job) {
  job->submitted = std::chrono::steady_clock::now();
  const long long startMs = SteadyMs();
  bool waited = false;
  const WriteGate::Entry entry = m_pGate->Enter(m_lTimeout > 0 ? startMs + m_lTimeout * 1000LL : 0, &waited, job);
  if (entry == WriteGate::Entry::Done) return job->committed;
  if (entry == WriteGate::Entry::TimedOut) {
    m_bWaited = true;  // counted as a begin that waited
    m_llBusySinceMs = startMs;
    m_busySince = job->submitted;
    EndStatement();
    job->error = Failure(SQLITE_BUSY, "");
    return false;
  }
  job->queued = waited;
  std::unique_ptr<CatalogHandle> writer = TakeWriterForTurn();
  CatalogHandle* runner = writer ? writer.get() : this;
  if (!writer) {  // the job runs alone on this handle
    m_bGateHeld = true;
    m_bLeased = true;
  }
  job->prepare(&writer);
  Error beginError;
  const bool begun = runner->Run("BEGIN IMMEDIATE", &beginError);
  struct Member {
    WriteJob* job;
    WriteGate::Waiter* waiter;  // null: this connection's own
  };
  std::vector<Member> batch{{job, nullptr}};
  bool lost = false;  // an error ended the whole transaction (SQLite rolls back on some)
  Error lostError;
  const auto batchStart = std::chrono::steady_clock::now();
  for (size_t i = 0; begun && !lost; ++i) {
    if (i == batch.size()) {
      if (!writer || batch.size() >= g_batchJobs.load() ||
          std::chrono::steady_clock::now() - batchStart >= std::chrono::microseconds(g_batchUs.load()))
        break;
      WriteGate::Waiter* w = m_pGate->TakeJob();
      if (w == nullptr) break;
      batch.push_back({w->job, w});
    }
    WriteJob* j = batch[i].job;
    const auto t0 = std::chrono::steady_clock::now();
    Error error;
    if (!runner->Run("SAVEPOINT tav_job", &error)) {
      j->error = error;  // as a begin that failed
      continue;
    }
    j->ran = true;
    j->succeeded = j->run(&writer);
    j->ownUs += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    if (!runner->InTransaction()) {
      lost = true;
      lostError = runner->Failure(SQLITE_ABORT, "");
      break;
    }
    if (!j->succeeded) runner->Run("ROLLBACK TO tav_job", &error);
    runner->Run("RELEASE tav_job", &error);
  }
  bool committed = false;
  Error commitError = lost ? lostError : beginError;
  long long commitUs = 0;
  if (begun && !lost) {
    const auto t0 = std::chrono::steady_clock::now();
    committed = runner->Run("COMMIT", &commitError);
    commitUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    Error ignored;
    if (!committed && runner->InTransaction()) runner->Run("ROLLBACK", &ignored);
  }
  const auto done = std::chrono::steady_clock::now();
  std::vector<WriteGate::Waiter*> others;
  for (const Member& m : batch) {
    WriteJob* j = m.job;
    j->committed = j->succeeded && committed;
    j->batchJobs = batch.size();
    if (!j->ran && !begun) j->error = beginError;
    if (j->succeeded && !committed) j->error = commitError;
    // Waited: the time it was not running itself nor committing, when others' work came in it.
    if (j->queued || batch.size() > 1) {
      const long long us = std::chrono::duration_cast<std::chrono::microseconds>(done - j->submitted).count() -
                           j->ownUs - (j->succeeded ? commitUs : 0);
      AddLockWait(std::max(0LL, us));
    }
    if (m.waiter) others.push_back(m.waiter);
  }
  // The turn passes on first; then the jobs' connections wake.
  bool checkpoint = false;
  if (writer) {
    checkpoint = writer->m_iWalPages >= kCheckpointPages;
    if (checkpoint) writer->m_iWalPages = 0;
    writer->m_bLeased = false;
    writer->m_bGateHeld = false;
    const unsigned long long generation = writer->m_ullGeneration;
    std::unique_ptr<CatalogHandle> stale = m_pGate->PutWriterAndLeave(std::move(writer), generation);
    m_pGate->Finish(others);
  } else {
    m_bLeased = false;
    m_bGateHeld = false;
    checkpoint = m_iWalPages >= kCheckpointPages;
    if (checkpoint) m_iWalPages = 0;
    m_pGate->Leave();
  }
  if (checkpoint) sqlite3_wal_checkpoint_v2(m_pDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return job->committed;
}

void CatalogHandle::ReturnWriter(std::unique_ptr<CatalogHandle> writer) {
  if (!writer) return;
  if (writer->InTransaction()) {
    Error ignored;
    writer->Run("ROLLBACK", &ignored);
  }
  const bool checkpoint = writer->m_iWalPages >= kCheckpointPages;
  if (checkpoint) writer->m_iWalPages = 0;
  writer->m_bLeased = false;
  writer->m_bGateHeld = false;
  writer->m_bWaited = false;
  const unsigned long long generation = writer->m_ullGeneration;
  WriteGate* gate = writer->m_pGate;
  std::unique_ptr<CatalogHandle> stale = gate->PutWriterAndLeave(std::move(writer), generation);
  stale.reset();
  // As after a commit on this handle: the log is copied back once the turn has passed on.
  if (checkpoint) sqlite3_wal_checkpoint_v2(m_pDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void CatalogHandle::SetWriteBatchLimits(size_t jobs, long long microseconds) {
  g_batchJobs = std::max<size_t>(1, jobs);
  g_batchUs = microseconds;
}

void CatalogHandle::CloseWriters() { WriteGate::CloseWriters(); }

}  // namespace platform::database
