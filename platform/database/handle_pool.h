// Idle SQLite handles kept after their Connection closed, so that the next open of the same
// catalog reuses the handle and its prepared statements (ADO's session pooling). A handle
// is given back only outside a transaction and taken again only while its path still names
// the same file. One SQLite opened read-only is kept too, and reused, while the file keeps
// the mode it had then: SQLite does not free the descriptor of a closed handle while another
// handle of the process holds a lock of the file, so closing and opening one per request
// would pile descriptors up for as long as a long read runs. Once the mode has changed, or
// the handle is retired (a write found its catalog, or one it attached, read-only:
// WriteGate::Retire), it is closed instead; each take or give closes the retired and outgrown
// idle ones of every catalog. Any thread; guarded by one mutex.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/database/catalog_handle.h"

namespace platform::database {

class HandlePool {
 public:
  // An idle handle of the catalog file, or a newly opened one; null with *pError set.
  static std::unique_ptr<CatalogHandle> Take(const std::string& path, Error* pError);
  static void Give(std::unique_ptr<CatalogHandle> handle);
  // Closes the idle read-only handles of the catalog file whose mode has changed since they
  // opened, and the retired idle ones; true when there was one of the first.
  static bool DropOutgrown(const std::string& path);
  // Closes every idle handle, the catalogs' writer handles included (tests, removal of a
  // catalog).
  static void Clear();
  // Closes every idle handle and leaves the writers: their prepared statements and page
  // caches, which fill up to their bounds as a busy process runs, go back with them (the
  // engine's stop).
  static void ReleaseIdle();
  // The idle handles kept now, of every catalog.
  static size_t IdleCount();
};

}  // namespace platform::database
