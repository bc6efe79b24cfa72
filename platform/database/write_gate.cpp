#include "platform/database/write_gate.h"

#include <map>
#include <utility>

#include "platform/database/catalog_handle.h"
#include "platform/database/handle_pool.h"

namespace platform::database {

std::atomic<int> WriteGate::g_iQueuedWriters{0};

namespace {

std::atomic<unsigned long long> g_ullWriterGeneration{0};

std::mutex g_gatesMutex;
// One gate per catalog file, made at its first open and kept for the process's life.
std::map<std::pair<dev_t, ino_t>, std::unique_ptr<WriteGate>>& Gates() {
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
    ++g_ullWriterGeneration;
    for (auto& [file, gate] : Gates()) closing.push_back(gate->DropWriter());
  }
}

bool WriteGate::CloseIdleWriters(long long cutoffMs, bool close) {
  std::vector<std::unique_ptr<CatalogHandle>> closing;  // closed outside every gate
  bool due = false;
  std::lock_guard<std::mutex> guard(g_gatesMutex);
  for (auto& [file, gate] : Gates()) {
    std::lock_guard<std::mutex> lock(gate->m_mutex);
    if (!gate->m_pWriter) continue;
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
  std::lock_guard<std::mutex> lock(m_mutex);
  if (generation == g_ullWriterGeneration.load() && !m_pWriter && !outgrown && writer->IsCurrent()) {
    m_pWriter = std::move(writer);
    m_llWriterSinceMs = SteadyMs();
    HandlePool::NoteIdleSince(m_llWriterSinceMs);
  }
  LeaveLocked();
  return writer;
}

int QueuedWriters() { return WriteGate::g_iQueuedWriters.load(); }

}  // namespace platform::database
