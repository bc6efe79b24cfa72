// Idle SQLite handles kept after their Connection closed, so that the next open of the same
// catalog reuses the handle and its prepared statements (ADO's session pooling). A handle
// is given back only outside a transaction and taken again only while its path still names
// the same file. One SQLite opened read-only is kept too, and reused, while the file keeps
// the mode it had then: SQLite does not free the descriptor of a closed handle while another
// handle of the process holds a lock of the file, so closing and opening one per request
// would pile descriptors up for as long as a long read runs. Once the mode has changed, or
// the handle is retired (a write found its catalog, or one it attached, read-only:
// WriteGate::Retire), it is closed instead; each take or give closes the retired and outgrown
// idle ones of every catalog. The pool is bounded in time as well as in count: a handle
// given back kIdleMs ago and not taken since is closed at the next CloseIdle, so that a busy
// service keeps the handles it reuses and a quiet one gives back their files, logs and page
// caches. Any thread; guarded by one mutex.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/database/catalog_handle.h"

namespace platform::database {

class HandlePool {
 public:
  // How long a handle that nothing uses is kept: the pool's, a catalog's writer between
  // turns, an open connection's that sits idle (Connection::LetIdleHandlesGo).
  static constexpr long long kIdleMs = 20000;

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

  // Closes the idle handles given back at cutoffMs or before (SteadyMs), or only notes them
  // (close false): the first step of Connection's look at the idle handles, which starts the
  // due time afresh; what is kept then notes its time again (NoteIdleSince). True when one
  // was closed, or would be.
  static bool CloseIdle(long long cutoffMs, bool close);
  // A handle sits idle from sinceMs (the pool's, a writer, an open connection's): IdleDue
  // answers true from kIdleMs later until the next CloseIdle. Cheap; any thread.
  static void NoteIdleSince(long long sinceMs);
  static bool IdleDue(long long nowMs);
};

}  // namespace platform::database
