#include "platform/database/handle_pool.h"

#include <list>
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

// Moves the retired idle handles of every catalog out, to be closed outside the lock, so
// that a catalog is opened afresh once the last of them is closed (WriteGate::Retire).
void TakeRetired(std::list<std::unique_ptr<CatalogHandle>>& idle, std::vector<std::unique_ptr<CatalogHandle>>* pOut) {
  for (auto it = idle.begin(); it != idle.end();) {
    if ((*it)->IsCurrent()) {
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
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    auto& idle = Idle();
    TakeRetired(idle, &stale);
    for (auto it = idle.begin(); it != idle.end(); ++it) {
      if ((*it)->GetPath() != path) continue;
      std::unique_ptr<CatalogHandle> h = std::move(*it);
      idle.erase(it);
      if (h->IsSameFile()) return h;  // the stale ones close as this returns, outside the lock
      stale.push_back(std::move(h));
      break;
    }
  }
  stale.clear();
  return CatalogHandle::Open(path, false, pError);
}

void HandlePool::Give(std::unique_ptr<CatalogHandle> handle) {
  // A read-only handle is not kept: the next open finds the file writable again, once it is;
  // nor a retired one.
  const bool keep = handle && !handle->InTransaction() && !handle->IsReadOnly() && handle->IsCurrent();
  std::vector<std::unique_ptr<CatalogHandle>> closing;  // closed outside the lock
  if (!keep) closing.push_back(std::move(handle));
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    auto& idle = Idle();
    TakeRetired(idle, &closing);
    if (keep) idle.push_front(std::move(handle));
    if (idle.size() > kMaxIdle) {
      closing.push_back(std::move(idle.back()));
      idle.pop_back();
    }
  }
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
