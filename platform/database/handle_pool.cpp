#include "platform/database/handle_pool.h"

#include <sys/stat.h>

#include <algorithm>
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

// Most recently given first.
std::list<std::unique_ptr<CatalogHandle>>& Idle() {
  static auto* idle = new std::list<std::unique_ptr<CatalogHandle>>();
  return *idle;
}

// The files of the idle read-only handles as they are now, by path (absent: gone). Looked
// at outside the lock, with the paths copied under it.
using FileStates = std::map<std::string, std::optional<struct stat>>;
FileStates ReadOnlyFiles() {
  FileStates files;
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    for (const auto& h : Idle())
      if (h->IsReadOnly()) files.emplace(h->GetPath(), std::nullopt);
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
void TakeRetired(std::list<std::unique_ptr<CatalogHandle>>& idle, const FileStates& files,
                 std::vector<std::unique_ptr<CatalogHandle>>* pOut) {
  for (auto it = idle.begin(); it != idle.end();) {
    bool outgrown = false;
    if ((*it)->IsReadOnly()) {
      auto file = files.find((*it)->GetPath());
      outgrown = file != files.end() && (!file->second || (*it)->FileModeChanged(*file->second));
    }
    if ((*it)->IsCurrent() && !outgrown) {
      ++it;
      continue;
    }
    pOut->push_back(std::move(*it));
    it = idle.erase(it);
  }
}

}  // namespace

std::unique_ptr<CatalogHandle> HandlePool::Take(const std::string& path, Error* pError) {
  std::vector<std::unique_ptr<CatalogHandle>> stale;  // closed outside the lock
  const FileStates files = ReadOnlyFiles();
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    auto& idle = Idle();
    TakeRetired(idle, files, &stale);
    for (auto it = idle.begin(); it != idle.end(); ++it) {
      if ((*it)->GetPath() != path) continue;
      std::unique_ptr<CatalogHandle> h = std::move(*it);
      idle.erase(it);
      // The stale ones close as this returns, outside the lock.
      if (h->IsReadOnly() ? !h->FileModeChanged() : h->IsSameFile()) return h;
      stale.push_back(std::move(h));
      break;
    }
  }
  stale.clear();
  return CatalogHandle::Open(path, false, pError);
}

void HandlePool::Give(std::unique_ptr<CatalogHandle> handle) {
  // A read-only handle is kept while its file's mode stays (closing it would not free its
  // descriptor while another handle holds a lock of the file, and the next open would take
  // another); a retired one is not.
  const bool keep = handle && !handle->InTransaction() && handle->IsCurrent() && !handle->IsOutgrown();
  std::vector<std::unique_ptr<CatalogHandle>> closing;  // closed outside the lock
  if (!keep) closing.push_back(std::move(handle));
  const FileStates files = ReadOnlyFiles();
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    auto& idle = Idle();
    TakeRetired(idle, files, &closing);
    if (keep) idle.push_front(std::move(handle));
    if (idle.size() > kMaxIdle) {
      closing.push_back(std::move(idle.back()));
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
  std::list<std::unique_ptr<CatalogHandle>> all;  // closed outside the lock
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
  std::list<std::unique_ptr<CatalogHandle>> all;
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    all.swap(Idle());
  }
  CatalogHandle::CloseWriters();
}

}  // namespace platform::database
