#include "platform/database/handle_pool.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <list>
#include <map>
#include <optional>
#include <mutex>
#include <vector>

namespace platform::database {

namespace {

constexpr size_t kMaxIdle = 32;

// Both kept for the process's life: connections of static objects give their handles back
// at the exit.
std::mutex& PoolMutex() {
  static auto* m = new std::mutex();
  return *m;
}

struct IdleHandle {
  std::unique_ptr<CatalogHandle> handle;
  long long givenMs;  // SteadyMs when it was given back
};
using IdleList = std::list<IdleHandle>;

// Most recently given first, so the oldest are last.
IdleList& Idle() {
  static auto* idle = new IdleList();
  return *idle;
}

// The earliest time something idle is due to close (LLONG_MAX: nothing is): looked at every
// sweep of a web server's serving thread, so a lone atomic.
std::atomic<long long> g_llIdleDueMs{LLONG_MAX};

// The files of the idle read-only handles as they are now, by path (absent: gone). Looked
// at outside the lock, with the paths copied under it.
using FileStates = std::map<std::string, std::optional<struct stat>>;
FileStates ReadOnlyFiles() {
  FileStates files;
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    for (const auto& idle : Idle())
      if (idle.handle->IsReadOnly()) files.emplace(idle.handle->GetPath(), std::nullopt);
  }
  for (auto& [path, state] : files) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) state = st;
  }
  return files;
}

// Moves the retired idle handles of every catalog out, to be closed outside the lock, so
// that a catalog is opened afresh once the last of them is closed (WriteGate::Retire), and
// the read-only ones whose file's mode has changed since they opened (files: ReadOnlyFiles).
void TakeRetired(IdleList& idle, const FileStates& files, std::vector<std::unique_ptr<CatalogHandle>>* pOut) {
  for (auto it = idle.begin(); it != idle.end();) {
    const CatalogHandle& h = *it->handle;
    bool outgrown = false;
    if (h.IsReadOnly()) {
      auto file = files.find(h.GetPath());
      outgrown = file != files.end() && (!file->second || h.FileModeChanged(*file->second));
    }
    if (h.IsCurrent() && !outgrown) {
      ++it;
      continue;
    }
    pOut->push_back(std::move(it->handle));
    it = idle.erase(it);
  }
}

}  // namespace

std::unique_ptr<CatalogHandle> HandlePool::Take(const std::string& path, Error* pError) {
  std::vector<std::unique_ptr<CatalogHandle>> stale;  // closed outside the lock
  const FileStates files = ReadOnlyFiles();
  std::unique_ptr<CatalogHandle> found;
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    auto& idle = Idle();
    TakeRetired(idle, files, &stale);
    for (auto it = idle.begin(); it != idle.end(); ++it) {
      if (it->handle->GetPath() != path) continue;
      std::unique_ptr<CatalogHandle> h = std::move(it->handle);
      idle.erase(it);
      if (h->IsReadOnly() ? !h->FileModeChanged() : h->IsSameFile())
        found = std::move(h);
      else
        stale.push_back(std::move(h));
      break;
    }
  }
  stale.clear();
  if (found) {
    found->SetHeld(true);
    return found;
  }
  return CatalogHandle::Open(path, false, pError);
}

void HandlePool::Give(std::unique_ptr<CatalogHandle> handle) {
  // A read-only handle is kept while its file's mode stays (closing it would not free its
  // descriptor while another handle holds a lock of the file, and the next open would take
  // another); a retired one is not.
  const bool keep = handle && !handle->InTransaction() && handle->IsCurrent() && !handle->IsOutgrown();
  std::vector<std::unique_ptr<CatalogHandle>> closing;  // closed outside the lock
  if (!keep) closing.push_back(std::move(handle));
  else handle->SetHeld(false);
  const FileStates files = ReadOnlyFiles();
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    auto& idle = Idle();
    // Put in before the look at what is retired: a drain or a retirement begun since the
    // look above swept the pool before this handle was in it, and must find it now.
    if (keep) {
      const long long now = SteadyMs();
      idle.push_front({std::move(handle), now});
      NoteIdleSince(now);
    }
    TakeRetired(idle, files, &closing);
    if (idle.size() > kMaxIdle) {
      closing.push_back(std::move(idle.back().handle));
      idle.pop_back();
    }
  }
}

bool HandlePool::DropOutgrown(const std::string& path) {
  FileStates files{{path, std::nullopt}};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) files[path] = st;
  std::vector<std::unique_ptr<CatalogHandle>> closing;  // closed outside the lock
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    TakeRetired(Idle(), files, &closing);
  }
  return std::any_of(closing.begin(), closing.end(), [](const auto& h) { return h->IsReadOnly(); });
}

void HandlePool::ReleaseIdle() {
  IdleList all;  // closed outside the lock
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    all.swap(Idle());
  }
}

size_t HandlePool::IdleCount() {
  std::lock_guard<std::mutex> lock(PoolMutex());
  return Idle().size();
}

void HandlePool::Clear() {
  IdleList all;
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    all.swap(Idle());
  }
  CatalogHandle::CloseWriters();
}

bool HandlePool::CloseIdle(long long cutoffMs, bool close) {
  // What is due from now on is noted again, by what stays here and by the writers and
  // connections looked at after this.
  g_llIdleDueMs.store(LLONG_MAX);
  IdleList closing;  // closed outside the lock
  std::lock_guard<std::mutex> lock(PoolMutex());
  auto& idle = Idle();
  if (idle.empty()) return false;
  const bool due = idle.back().givenMs <= cutoffMs;  // the oldest is last
  if (close) {
    auto firstDue = std::find_if(idle.begin(), idle.end(), [&](const IdleHandle& h) { return h.givenMs <= cutoffMs; });
    closing.splice(closing.begin(), idle, firstDue, idle.end());
  }
  if (!idle.empty()) NoteIdleSince(idle.back().givenMs);
  return due;
}

void HandlePool::NoteIdleSince(long long sinceMs) {
  const long long due = sinceMs + kIdleMs;
  long long earliest = g_llIdleDueMs.load(std::memory_order_relaxed);
  while (due < earliest && !g_llIdleDueMs.compare_exchange_weak(earliest, due)) {
  }
}

bool HandlePool::IdleDue(long long nowMs) { return nowMs >= g_llIdleDueMs.load(std::memory_order_relaxed); }

}  // namespace platform::database
