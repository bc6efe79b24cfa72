// One report file being written into the report folder, through the one file writer: the
// lines go to a working file of the report work folder (outside the served content, under a
// short name of its own, so any name the folder takes can be written; the report folder
// itself where the work folder is a link or not usable) and take the name only when Finish
// has written and synced them all, copied into the report folder first where the work folder
// lies on another file system. A reader never meets a half-written report, and a failed write
// leaves no partial file. A symbolic link planted under the name is refused, never followed.
// A name is claimed by one report at a time, of whatever kind. Every line end the report
// writes is a carriage return and a line feed; in CSV text a line end inside a quoted value
// is the value's own and stays as stored. Every failure is logged with the file, the step and
// the system's reason. Owned by the one request that opened it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/file/whole_file_writer.h"

// What the text of a report file is, for its line ends.
enum class ReportText { Page, Csv };
// Why no report file was opened.
enum class ReportFileRefusal { None, BadName, NameInUse, NotWritable };

class ReportFile {
 public:
  ~ReportFile();  // an unfinished file is removed; the name stays as it was and is free again
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Removes the working files a run that was killed or lost its machine left, in the work
  // folder and in the report folder itself, following no link; a live writer's file and
  // any file the writer did not make stay. For the service's start.
  static void RemoveUnfinished();
  // A file already open for writing, for tests of failing devices (/dev/full); Finish
  // closes it and renames nothing.
  static std::unique_ptr<ReportFile> Adopt(FILE* file);

  // Writes the text with each line feed the report writes as carriage return and line feed.
  // A failure is remembered for Finish.
  void Write(const std::string& text);
  // Flushes, syncs and puts the file in place of the name. False (logged) when any write,
  // the sync or the rename failed: the name is left as it was.
  bool Finish();
  bool Failed() const;

 private:
  ReportFile(std::unique_ptr<platform::file::WholeFileWriter> writer, FILE* adopted, std::string name,
             ReportText text);
  friend std::unique_ptr<ReportFile> OpenReportFile(const std::string&, ReportText, bool, ReportFileRefusal*);

  std::unique_ptr<platform::file::WholeFileWriter> m_pWriter;  // null for an adopted file
  FILE* m_pAdopted = nullptr;
  std::string m_sName;       // the claimed name; empty for an adopted file
  ReportText m_text;
  bool m_bInQuotes = false;  // CSV text: the last text written ended inside a quoted value
  bool m_bFailed = false;
  std::string m_sBuffer;     // one converted text, kept for its storage
};

// A name a report may have: not empty, no "\" or "/", no ":", no "..", no control character.
bool IsPlainReportFileName(const std::string& fileName);
// The report folder's file of that name, for writing, with the name claimed until the object
// goes; null (with the reason in `refusal`, and logged) for a name that is not plain, a name
// another report holds, with `newName` a name under which something stands already, a name
// longer than the folder takes, a link or folder under the name, or a file that cannot be made
// (missing folder, no rights).
std::unique_ptr<ReportFile> OpenReportFile(const std::string& fileName, ReportText text = ReportText::Csv,
                                           bool newName = false, ReportFileRefusal* refusal = nullptr);
// True when something stands under the plain name in the report folder (a link too).
bool ReportFileExists(const std::string& fileName);
// Takes away what stands under the plain name in the report folder (a link itself, never
// what it points to); true when nothing stands there afterwards.
bool RemoveReportFile(const std::string& fileName);
// The one way a line reaches a report file: the text, one blank and a line end. Always true;
// a failed write shows in ReportFile::Finish.
bool WriteReportLine(const std::string& text, ReportFile& file);
// Why this thread's last report file could not be opened or written: the system's reason
// ("No space left on device", ...) and the folder whose file failed, "Reports" or
// "ReportWork" (where the working file was written); for the page's words.
struct ReportFileFailure {
  std::string reason;  // empty when nothing failed
  std::string folder;
};
// The failure, emptied by the call.
ReportFileFailure TakeReportFileFailure();
