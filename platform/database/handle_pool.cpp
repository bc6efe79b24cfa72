#include "platform/database/handle_pool.h"

#include <list>
#include <mutex>

namespace platform::database {

namespace {

constexpr size_t kMaxIdle = 32;

std::mutex& PoolMutex() {
  static std::mutex m;
  return m;
}

// Most recently given first.
std::list<std::unique_ptr<CatalogHandle>>& Idle() {
  static std::list<std::unique_ptr<CatalogHandle>> idle;
  return idle;
}

}  // namespace

std::unique_ptr<CatalogHandle> HandlePool::Take(const std::string& path, Error* pError) {
  std::unique_ptr<CatalogHandle> stale;
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    auto& idle = Idle();
    for (auto it = idle.begin(); it != idle.end(); ++it) {
      if ((*it)->GetPath() != path) continue;
      std::unique_ptr<CatalogHandle> h = std::move(*it);
      idle.erase(it);
      if (h->IsSameFile()) return h;
      stale = std::move(h);  // closed outside the lock
      break;
    }
  }
  stale.reset();
  return CatalogHandle::Open(path, false, pError);
}

void HandlePool::Give(std::unique_ptr<CatalogHandle> handle) {
  // A read-only handle is not kept: the next open finds the file writable again, once it is.
  if (!handle || handle->InTransaction() || handle->IsReadOnly()) return;
  std::unique_ptr<CatalogHandle> evicted;
  {
    std::lock_guard<std::mutex> lock(PoolMutex());
    auto& idle = Idle();
    idle.push_front(std::move(handle));
    if (idle.size() > kMaxIdle) {
      evicted = std::move(idle.back());
      idle.pop_back();
    }
  }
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
