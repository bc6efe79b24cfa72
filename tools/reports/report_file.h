// One report file being written into the report folder. The lines go to a temporary file
// of the report work folder (outside the served content, under a short name of its own, so
// any name the folder takes can be written) and replace the name only when Finish has
// written, flushed and closed them all, so a reader never meets a half-written report and a
// failed write leaves no partial file. A symbolic link planted under the name is refused, never followed. Every
// line end is written as a carriage return and a line feed. Owned by the one request that
// opened it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class ReportFile {
 public:
  ~ReportFile();  // an unfinished file is removed; the name stays as it was
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // The file that will replace `path` (no test of the name here); null when it cannot be made.
  static std::unique_ptr<ReportFile> Create(const std::string& path);
  // Removes the temporary files a run that was killed or lost its machine left: every one of
  // the work folder, and those that earlier versions kept in the report folder itself
  // (".~name.XXXXXX"). For the service's start, before any report is written.
  static void RemoveUnfinished();
  // A file already open for writing, for tests of failing devices (/dev/full); Finish
  // closes it and renames nothing.
  static std::unique_ptr<ReportFile> Adopt(FILE* file);

  // Writes the text with each line feed as carriage return and line feed. A failure is
  // remembered for Finish.
  void Write(const std::string& text);
  // Flushes, syncs and closes, then puts the file in place of the name. False when any
  // write, the flush, the sync, the close or the rename failed: the name is left as it was.
  bool Finish();
  bool Failed() const { return m_bFailed; }

 private:
  ReportFile(FILE* file, std::string tempPath, std::string finalPath)
      : m_pFile(file), m_sTempPath(std::move(tempPath)), m_sFinalPath(std::move(finalPath)) {}

  FILE* m_pFile;
  std::string m_sTempPath;   // empty for an adopted file
  std::string m_sFinalPath;
  std::string m_sBuffer;     // one converted text, kept for its storage
  bool m_bFailed = false;
  bool m_bFinished = false;
};

// A name a report may have: not empty, no "\" or "/", no ":", no "..", no control character.
bool IsPlainReportFileName(const std::string& fileName);
// The report folder's file of that name, for writing; null for a name that is not plain,
// a name longer than the folder takes, a link or folder under the name, or a file that
// cannot be made (missing folder, no rights).
std::unique_ptr<ReportFile> OpenReportFile(const std::string& fileName);
// True when something stands under the plain name in the report folder (a link too).
bool ReportFileExists(const std::string& fileName);
// Takes away what stands under the plain name in the report folder (a link itself, never
// what it points to); true when nothing stands there afterwards.
bool RemoveReportFile(const std::string& fileName);
// The one way a line reaches a report file: the text, one blank and a line end. Always true;
// a failed write shows in ReportFile::Finish.
bool WriteReportLine(const std::string& text, ReportFile& file);
