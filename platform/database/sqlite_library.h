// The SQLite library's set-up for this process, made once before any other call into the
// library (the library refuses to be configured once it is initialised): a service of many
// threads, each using its own connections one at a time. The first catalog opened makes it,
// so no program can forget it; a program or test that calls the library itself first calls
// it too. Any thread.
#pragma once

namespace platform::database {

// Memory statistics off: with them on, every allocation of every connection takes one
// mutex of the whole process, so threads stepping through statements at once wait on each
// other (a query that copies a text per row took 0.84 s alone, 30 s eight at once).
// Multi-thread mode: no connection is used by two threads at once (the catalog handles open
// so anyway), so the library guards none. The default lookaside, made larger, measured no
// different. True when this set-up is in force; false when the library was already in use
// before the first call (it then runs with its defaults). Later calls answer the first one's
// result.
bool SetUpSqliteLibrary();

}  // namespace platform::database
