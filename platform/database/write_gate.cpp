/*
 * Keeps for each catalog file at most one idle writer and the counts of its open handles, and
 * sorts out which writers must be closed instead of reused. A writer is leased with TakeWriter and
 * comes back through PutWriterAndLeave, which keeps it only if nothing has retired it meanwhile.
 * Code that walks the gates takes g_gatesMutex first and then one gate's m_mutex; the reverse
 * order could deadlock. Handles taken out of the gates are closed after these locks are released.
 */
#include "platform/database/write_gate.h"

#include <map>
#include <utility>

#include "platform/database/catalog_handle.h"
#include "platform/database/handle_pool.h"

namespace platform::database {

std::atomic<int> WriteGate::g_iQueuedWriters{0};
std::atomic<int> WriteGate::g_iReadOnlySharedMemories{0};

namespace {

std::atomic<unsigned long long> g_ullWriterGeneration{0};

std::mutex g_gatesMutex;
// One gate per catalog file, made at its first open and kept for the process's life.
std::map<std::pair<dev_t, ino_t>, std::unique_ptr<WriteGate>>& Gates() {
  // The map is never freed, so the gate pointers handed out by Of stay valid even while static
  // objects are destroyed at exit.
  static auto* s_gates = new std::map<std::pair<dev_t, ino_t>, std::unique_ptr<WriteGate>>();
  return *s_gates;
}

}  // namespace

WriteGate* WriteGate::Of(dev_t device, ino_t inode) {
  std::lock_guard<std::mutex> guard(g_gatesMutex);
  auto& gate = Gates()[{device, inode}];
  if (!gate) gate = std::make_unique<WriteGate>();
  return gate.get();
}

unsigned long long WriteGate::Generation() { return g_ullWriterGeneration.load(); }

void WriteGate::CloseWriters() {
  std::vector<std::unique_ptr<CatalogHandle>> closing;
  {
    std::lock_guard<std::mutex> guard(g_gatesMutex);
    // Raised before the gates are emptied: a writer put back meanwhile either meets the new
    // generation and is refused, or is already in its gate and is dropped by the loop.
    ++g_ullWriterGeneration;
    for (auto& [file, gate] : Gates()) closing.push_back(gate->DropWriter());
  }
}

bool WriteGate::CloseIdleWriters(long long cutoffMs, bool close) {
  // Locals are destroyed in reverse order, so the guard below is released before this vector
  // closes its handles.
  std::vector<std::unique_ptr<CatalogHandle>> closing;  // closed outside every gate
  bool due = false;
  std::lock_guard<std::mutex> guard(g_gatesMutex);
  for (auto& [file, gate] : Gates()) {
    std::lock_guard<std::mutex> lock(gate->m_mutex);
    if (!gate->m_pWriter) continue;
    // The cutoff itself counts as due: with cutoffMs 5000, a writer put back at 5000 is due and
    // one put back at 5001 is not.
    const bool writerDue = gate->m_llWriterSinceMs <= cutoffMs;
    due = due || writerDue;
    if (writerDue && close)
      closing.push_back(std::move(gate->m_pWriter));
    else
      HandlePool::NoteIdleSince(gate->m_llWriterSinceMs);
  }
  return due;
}

std::unique_ptr<CatalogHandle> WriteGate::TakeWriter() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::move(m_pWriter);
}

std::unique_ptr<CatalogHandle> WriteGate::DropWriter() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::move(m_pWriter);
}

std::vector<std::unique_ptr<CatalogHandle>> WriteGate::Retire() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_ullEpoch;
    // Every handle open now belongs to an epoch before the new one, so the older count becomes the
    // whole count. The lock is released before the sweep, which takes g_gatesMutex and then this
    // mutex again.
    m_iOlderOpen = m_iOpen;
  }
  return TakeRetiredWriters();
}

std::vector<std::unique_ptr<CatalogHandle>> WriteGate::RetireWritable() {
  ++m_ullWritableEpoch;
  return TakeRetiredWriters();
}

std::vector<std::unique_ptr<CatalogHandle>> WriteGate::TakeRetiredWriters() {
  std::vector<std::unique_ptr<CatalogHandle>> retired;
  std::lock_guard<std::mutex> guard(g_gatesMutex);
  for (auto& [file, gate] : Gates()) {
    std::lock_guard<std::mutex> lock(gate->m_mutex);
    if (gate->m_pWriter && !gate->m_pWriter->IsCurrent()) retired.push_back(std::move(gate->m_pWriter));
  }
  return retired;
}

std::unique_ptr<CatalogHandle> WriteGate::PutWriterAndLeave(std::unique_ptr<CatalogHandle> writer,
                                                            unsigned long long generation) {
  const bool outgrown = writer->IsOutgrown();  // looks at the file: outside the gate
  writer->SetHeld(false);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Checked under the same lock that Retire moves the epoch under, so a writer stored just before
  // a retirement is found by the sweep that follows it.
  if (generation == g_ullWriterGeneration.load() && !m_pWriter && !outgrown && writer->IsCurrent()) {
    m_pWriter = std::move(writer);
    m_llWriterSinceMs = SteadyMs();
    HandlePool::NoteIdleSince(m_llWriterSinceMs);
  }
  LeaveLocked();
  // Null when the gate kept the writer; otherwise the caller now owns a handle to close.
  return writer;
}

void WriteGate::SetSharedMemoryReadOnlyLocked(bool readOnly) {
  // The exchange tells whether the flag really changed, so setting it twice counts this gate once
  // in g_iReadOnlySharedMemories.
  if (m_bSharedMemoryReadOnly.exchange(readOnly) != readOnly) g_iReadOnlySharedMemories += readOnly ? 1 : -1;
}

void WriteGate::NoteOpened(unsigned long long epoch, bool sharedMemoryReadOnly) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only the first handle maps the memory; the others share what it mapped.
  if (m_iOpen == 0 && sharedMemoryReadOnly) SetSharedMemoryReadOnlyLocked(true);
  ++m_iOpen;
  // A retirement may have come between the reading of the epoch passed in and this call; such a
  // handle is counted as older from the start.
  if (epoch != m_ullEpoch.load()) ++m_iOlderOpen;
  ++m_holders[std::this_thread::get_id()];
}

void WriteGate::NoteClosed(unsigned long long epoch, std::thread::id holder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_iOpen;
  // Mirrors NoteOpened and Retire: with two handles open at epoch 3, Retire moves to 4 and sets
  // the older count to 2, and each of their closes lowers it by one.
  if (epoch != m_ullEpoch.load()) --m_iOlderOpen;
  // A default thread id stands for a handle that no thread holds, which has no entry in m_holders.
  if (holder != std::thread::id()) {
    auto it = m_holders.find(holder);
    if (it != m_holders.end() && --it->second == 0) m_holders.erase(it);
  }
  if (m_iOpen != 0) return;
  // SQLite let the shared memory go with the last handle: the next open maps it afresh.
  SetSharedMemoryReadOnlyLocked(false);
  if (m_bDraining.exchange(false)) m_drained.notify_all();
}

void WriteGate::MoveHolder(std::thread::id from, std::thread::id to) {
  if (from == to) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (from != std::thread::id()) {
    auto it = m_holders.find(from);
    if (it != m_holders.end() && --it->second == 0) m_holders.erase(it);
  }
  if (to != std::thread::id()) ++m_holders[to];
}

void WriteGate::NoteSharedMemoryReadOnly() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_iOpen > 0) SetSharedMemoryReadOnlyLocked(true);
}

std::vector<std::unique_ptr<CatalogHandle>> WriteGate::BeginDrain() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // With nothing open, no close would come to end the drain, and threads in AwaitDrained would
    // wait on.
    if (m_iOpen == 0) {
      SetSharedMemoryReadOnlyLocked(false);
      return {};
    }
    // Set before the sweep, which asks each idle writer whether it is current.
    m_bDraining = true;
  }
  return TakeRetiredWriters();
}

bool WriteGate::AwaitDrained(long long deadlineMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_holders.count(std::this_thread::get_id()) != 0) return true;
  while (m_bDraining.load()) {
    // The extra millisecond carries the wait past the deadline: with deadlineMs 1000 and the clock
    // at 990 it waits 11 ms. A wakeup at exactly 1000 goes round again.
    if (deadlineMs == 0) {
      m_drained.wait(lock);
    } else if (m_drained.wait_for(lock, std::chrono::milliseconds(std::max(0LL, deadlineMs - SteadyMs()) + 1)) ==
                   std::cv_status::timeout &&
               m_bDraining.load() && SteadyMs() > deadlineMs) {
      return false;
    }
  }
  return true;
}

int QueuedWriters() { return WriteGate::g_iQueuedWriters.load(); }

}  // namespace platform::database
