// The one way the programs write a file whole: the new text goes to a working file of an
// unpredictable name (created exclusively, never through a link) on the target's own file
// system, is synced, and then takes the target's name in one rename, so a reader meets the
// old file or the new one, never a part. The target keeps its mode, owner, extended
// attributes and ACLs; a new file gets the mode the caller documents, less the umask, or the
// mode the caller requires, which no reader outside it ever sees loosened. A link at the
// target is refused with a clear reason, replaced by the file (a file the program alone
// owns), or followed to the file it names (a file the administrator shares, which is then
// written beside its target) unless the kernel's protected-link rule would refuse it.
// Anything else but a regular file at the target is refused. Where the folder takes no
// working file (or a rename would drop the file's owner, attributes or other names) but the
// file itself may be written, it is written in place at the commit, once the text is whole:
// overwritten, cut to its length, synced. Every failure is answered with the step, the path
// and the system's reason. Every working file's name matches IsWorkFileName; the first
// writer of a folder in a process removes those that crashed writers left there. One writer
// belongs to one thread; different writers run at once.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::file {

class WholeFileWriter {
 public:
  struct Options {
    mode_t newMode = 0644;        // the mode of a file that did not exist, less the umask
    // true: newMode is required, whatever the file had and whatever the umask (a file holding
    // a secret): the file has it before the first byte of the new text is written.
    bool newModeAlways = false;
    // A folder on any file system for the working file (one the web server never serves);
    // empty for the target's own folder. Where it is a link, missing or not writable the
    // target's folder is used; where it lies on another file system the finished file is
    // copied into the target's folder, synced and renamed there.
    std::string workFolder;
    // The middle of the working file's name ".~<workPrefix>.~<six letters>"; empty for the
    // target's name.
    std::string workPrefix;
    bool keepOldName = false;     // true: a file that appears under the name meanwhile is kept
                                  // and Commit fails with EEXIST
    bool inPlaceAllowed = true;   // false for a file that must never be seen half written
    // true: a link at the name is replaced by the new file, and a secret (newModeAlways)
    // replaces a file with other names rather than reach them (files the program alone owns)
    bool replaceLink = false;
    // true: a link at the name is followed to the file it names, which is written (a file
    // the administrator shares with other programs and may have placed elsewhere)
    bool followLink = false;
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
  bool CommitInPlace();
  // The old file's owner, mode and extended attributes on `fd`; false with errno when one
  // that matters cannot be given (a security label a writer may not set does not matter).
  bool KeepAttributes(int fd) const;
  const std::string& WritePath() const { return m_bInPlace || m_iWorkDir == m_iTargetDir ? m_sPath : m_sWorkPath; }

  int m_fd = -1;
  int m_iWorkDir = -1;     // folder holding the working file
  int m_iTargetDir = -1;   // folder holding the target
  std::string m_sPath;     // the target as asked
  std::string m_sName;     // the target's last component
  std::string m_sWorkName; // empty while writing in place
  std::string m_sWorkPath; // the working file's path, for the errors of its writes
  std::string m_sWorkPrefix;    // in the work folder
  std::string m_sBesidePrefix;  // in the target's folder
  mode_t m_mode = 0644;
  bool m_bModeRequired = false;
  bool m_bExisted = false;
  uid_t m_oldUid = 0;
  gid_t m_oldGid = 0;
  std::vector<std::pair<std::string, std::string>> m_vAttributes;  // the old file's xattrs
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
// written whole once `writeLines` answered true (nothing is written when it answers false,
// and `error` says so).
bool WriteWholeFileThrough(const std::string& path, mode_t newMode, const std::function<bool(FILE*)>& writeLines,
                           std::string& error);

// Removes the working files that crashed writers left directly in `folder` (regular files
// whose name IsWorkFileName takes and that no live writer holds), following no link: neither
// the folder when `folderMayBeLink` is false, nor its entries.
void RemoveLeftoverWorkFiles(const std::string& folder, bool folderMayBeLink);

// False, with the line that says why, where a link stands at `path` that the kernel's
// protected-link rule would not follow (see followLink); true otherwise. For files that
// another library writes, which would follow the link.
bool MayFollowLinkAt(const std::string& path, std::string& why);

// True for a name the writer gives its working files, in any folder: ".~", a middle, ".~"
// and six letters or digits. A web server never serves such a file.
bool IsWorkFileName(const std::string& name);

// A file-size limit then fails a write with EFBIG instead of ending the program; every
// program calls it first.
void IgnoreFileSizeSignal();

// The system's reason for an error number, in the "C" locale's words.
std::string ReasonText(int error);

}  // namespace platform::file
