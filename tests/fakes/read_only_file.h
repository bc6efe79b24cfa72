// A file made read-only for the calling thread while the object lives, also when the tests
// run as root: root writes through any file mode, so the thread drops that override (the
// effective capabilities are each thread's own) and takes it back at the end, when the file
// is writable again. Used by one test thread; the code under test must open the file on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavtest {

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // False when this thread can write the file all the same (the test then skips).
  bool Holds() const { return m_bHolds; }
  // Gives the file its writable mode back; the thread still obeys file modes.
  void MakeWritable();

  // Has another thread obey file modes too while it lives, as the thread that made the file
  // read-only does (root's override dropped, and taken back at the end).
  class ThreadObeysModes {
   public:
    ThreadObeysModes();
    ~ThreadObeysModes();
    ThreadObeysModes(const ThreadObeysModes&) = delete;
    ThreadObeysModes& operator=(const ThreadObeysModes&) = delete;

   private:
    bool m_bOverrideDropped = false;
  };

 private:
  std::string m_sPath;
  bool m_bOverrideDropped = false;
  bool m_bHolds = false;
};

// A catalog's log and shared memory as a process leaves them that ran `statement` through
// `connection` and ended without closing it; false when that process could not.
bool LeaveLogAndSharedMemory(const std::string& connection, const std::string& statement);

// The catalog file `path`, its log and its shared memory read-only for the calling thread;
// empty when this thread writes read-only files all the same (the test then skips).
std::vector<std::unique_ptr<ReadOnlyFile>> ReadOnlyCatalogFiles(const std::string& path);

}  // namespace tavtest
