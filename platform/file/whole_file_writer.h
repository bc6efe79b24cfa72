// The one way the programs write a file whole: the new text goes to a working file of an
// unpredictable name (created exclusively, never through a link) on the target's own file
// system, is synced, and then takes the target's name in one rename, so a reader meets the
// old file or the new one, never a part. The target keeps its mode and owner; a new file gets
// the mode the caller documents. A link at the target is never written through: it is
// refused with a clear reason, or, for a file the program alone owns, replaced by the file.
// Anything else but a regular file at the target is refused. Where the folder takes no working file (or a rename would drop the
// file's owner or its other names) but the file itself may be written, it is written in
// place: truncated, written, synced. Every failure is answered with the step, the path and
// the system's reason. A working file that a crashed writer left is removed by the next
// writer of that folder. One writer belongs to one thread; different writers run at once.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace platform::file {

class WholeFileWriter {
 public:
  struct Options {
    mode_t newMode = 0644;        // the mode of a file that did not exist
    bool newModeAlways = false;   // true: an existing file gets newMode too (a store of secrets)
    // A folder on any file system for the working file (one the web server never serves);
    // empty for the target's own folder. Where it is a link, missing or not writable the
    // target's folder is used; where it lies on another file system the finished file is
    // copied into the target's folder, synced and renamed there.
    std::string workFolder;
    // The working file's name before its six random letters in the work folder; empty for
    // ".~<name>.". In the target's folder it starts with ".~" in every case.
    std::string workPrefix;
    bool keepOldName = false;     // true: a file that appears under the name meanwhile is kept
                                  // and Commit fails with EEXIST
    bool inPlaceAllowed = true;   // false for a file that must never be seen half written
    bool replaceLink = false;     // true: a link at the name is replaced by the new file
  };

  ~WholeFileWriter();  // an uncommitted working file is removed
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  // Null, with the reason in `error` and its number in errno, when nothing can be written
  // under `path`.
  static std::unique_ptr<WholeFileWriter> Open(const std::string& path, const Options& options, std::string& error);

  // Appends bytes; the first failure is kept (Failed, Error) and later writes do nothing.
  bool Write(const char* data, size_t size);
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }
  // Flushes, syncs and puts the file under its name; false (the name as it was, unless the
  // file was written in place) with the reason in Error().
  bool Commit();

  bool Failed() const { return m_iErrno != 0; }
  int ErrorNumber() const { return m_iErrno; }
  // "<step> <path>: <system's reason>", empty while nothing failed.
  const std::string& Error() const { return m_sError; }
  bool InPlace() const { return m_bInPlace; }

 private:
  WholeFileWriter() = default;
  bool Fail(const char* step, const std::string& path, int error);
  bool Flush();
  bool CopyIntoTargetFolder();

  int m_fd = -1;
  int m_iWorkDir = -1;     // folder holding the working file
  int m_iTargetDir = -1;   // folder holding the target
  std::string m_sPath;     // the target as asked
  std::string m_sName;     // the target's last component
  std::string m_sWorkName; // empty while writing in place
  std::string m_sWorkPrefix;    // in the work folder
  std::string m_sBesidePrefix;  // in the target's folder
  mode_t m_mode = 0644;
  bool m_bKeepOldName = false;
  bool m_bInPlace = false;
  bool m_bDone = false;
  std::string m_sBuffer;
  int m_iErrno = 0;
  std::string m_sError;
};

// Writes `text` as the whole file `path`; false with the reason in `error`.
bool WriteWholeFile(const std::string& path, const std::string& text, mode_t newMode, std::string& error);
bool WriteWholeFile(const std::string& path, const std::string& text, const WholeFileWriter::Options& options,
                    std::string& error);

// The same for lines written through a FILE*: they are gathered in memory, and the file is
// written whole once `writeLines` answered true (nothing is written, and `error` stays
// empty, when it answers false).
bool WriteWholeFileThrough(const std::string& path, mode_t newMode, const std::function<bool(FILE*)>& writeLines,
                           std::string& error);

// Removes the working files that crashed writers left directly in `folder` (regular files
// named `prefix` and six letters that no live writer holds), following no link: neither the
// folder when `folderMayBeLink` is false, nor its entries.
void RemoveLeftoverWorkFiles(const std::string& folder, const std::string& prefix, bool folderMayBeLink);

// A file-size limit then fails a write with EFBIG instead of ending the program; every
// program calls it first.
void IgnoreFileSizeSignal();

// The system's reason for an error number, in the "C" locale's words.
std::string ReasonText(int error);

}  // namespace platform::file
