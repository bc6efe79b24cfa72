#include "tools/reports/report_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "foundation/log.h"
#include "tools/service/tools_folder.h"

namespace {

constexpr const char* kReportWorkPrefix = "report";

// The names reports are being written under now, of every kind: one report to a name.
std::mutex g_reportNameMutex;
std::set<std::string> g_claimedReportNames;  // guarded by g_reportNameMutex

thread_local ReportFileFailure t_lastReportFileFailure;

bool ClaimReportName(const std::string& name) {
  std::lock_guard<std::mutex> guard(g_reportNameMutex);
  return g_claimedReportNames.insert(name).second;
}

void ReleaseReportName(const std::string& name) {
  std::lock_guard<std::mutex> guard(g_reportNameMutex);
  g_claimedReportNames.erase(name);
}

// `detail` is the writer's "<step> <path>: <reason>": the path tells the folder whose disk
// failed, the work folder's working file or the report folder's file.
void NoteReportFileFailure(const std::string& what, const std::string& detail, int error) {
  Log("The report file " + what + detail);
  const std::string work = GetReportWorkFolder();
  t_lastReportFileFailure.reason = platform::file::ReasonText(error);
  t_lastReportFileFailure.folder = detail.find(" " + work) != std::string::npos ? "ReportWork" : "Reports";
}

}  // namespace

ReportFile::ReportFile(std::unique_ptr<platform::file::WholeFileWriter> writer, FILE* adopted, std::string name,
                       ReportText text)
    : m_pWriter(std::move(writer)), m_pAdopted(adopted), m_sName(std::move(name)), m_text(text) {}

ReportFile::~ReportFile() {
  if (m_pAdopted != nullptr) std::fclose(m_pAdopted);
  m_pWriter.reset();  // an unfinished working file goes before the name is free again
  if (!m_sName.empty()) ReleaseReportName(m_sName);
}

void ReportFile::RemoveUnfinished() {
  // Only the writer's own working files, whose live writers are left alone: a report a user
  // named ".~" is kept.
  platform::file::RemoveLeftoverWorkFiles(GetReportWorkFolder(), false);
  const std::string reports = GetReportFolder();
  platform::file::RemoveLeftoverWorkFiles(reports.substr(0, reports.size() - 1), false);
}

std::unique_ptr<ReportFile> ReportFile::Adopt(FILE* file) {
  if (file == nullptr) return nullptr;
  return std::unique_ptr<ReportFile>(new ReportFile(nullptr, file, "", ReportText::Page));
}

bool ReportFile::Failed() const { return m_bFailed || (m_pWriter != nullptr && m_pWriter->Failed()); }

void ReportFile::Write(const std::string& text) {
  if (Failed()) return;
  m_sBuffer.clear();
  const bool csv = m_text == ReportText::Csv;
  for (char c : text) {
    // A doubled quote inside a value toggles twice and leaves the state as it was.
    if (csv && c == '"') m_bInQuotes = !m_bInQuotes;
    if (c == '\n' && !m_bInQuotes) m_sBuffer += '\r';
    m_sBuffer += c;
  }
  if (m_pAdopted != nullptr) {
    if (std::fwrite(m_sBuffer.data(), 1, m_sBuffer.size(), m_pAdopted) != m_sBuffer.size()) m_bFailed = true;
  } else if (m_pWriter != nullptr) {
    m_pWriter->Write(m_sBuffer);
  }
}

bool ReportFile::Finish() {
  if (m_pAdopted != nullptr) {
    if (std::fflush(m_pAdopted) != 0 || std::ferror(m_pAdopted) != 0) m_bFailed = true;
    if (std::fclose(m_pAdopted) != 0) m_bFailed = true;
    m_pAdopted = nullptr;
    return !m_bFailed;
  }
  if (m_pWriter == nullptr) return false;
  if (m_pWriter->Commit()) return true;
  NoteReportFileFailure("was not written: ", m_pWriter->Error(), m_pWriter->ErrorNumber());
  return false;
}

bool IsPlainReportFileName(const std::string& fileName) {
  if (fileName.empty() || fileName.find_first_of("\\/:") != std::string::npos) return false;
  if (fileName.find("..") != std::string::npos) return false;
  // Such a file would be taken for a writer's leftover, and is never served.
  if (platform::file::IsWorkFileName(fileName)) return false;
  for (char c : fileName)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

std::unique_ptr<ReportFile> OpenReportFile(const std::string& fileName, ReportText text, bool newName,
                                           ReportFileRefusal* refusal) {
  ReportFileRefusal ignored;
  ReportFileRefusal& why = refusal != nullptr ? *refusal : ignored;
  why = ReportFileRefusal::BadName;
  if (!IsPlainReportFileName(fileName)) return nullptr;
  const std::string folder = GetReportFolder();
  const long nameLimit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameLimit > 0 && fileName.size() > static_cast<size_t>(nameLimit)) return nullptr;
  why = ReportFileRefusal::NameInUse;
  if (!ClaimReportName(fileName)) return nullptr;
  struct stat entry {};
  const std::string path = folder + fileName;
  if (newName && ::lstat(path.c_str(), &entry) == 0) {
    ReleaseReportName(fileName);
    return nullptr;
  }
  why = ReportFileRefusal::NotWritable;
  const std::string work = GetReportWorkFolder();
  ::mkdir(work.c_str(), 0755);  // the Tools folder stays as installed: only the last level is made
  platform::file::WholeFileWriter::Options options;
  options.newMode = 0644;  // served to the pages like the other files of the folder, once in place
  options.workFolder = work;
  options.workPrefix = kReportWorkPrefix;
  options.keepOldName = newName;
  options.inPlaceAllowed = false;
  std::string error;
  std::unique_ptr<platform::file::WholeFileWriter> writer = platform::file::WholeFileWriter::Open(path, options, error);
  if (writer == nullptr) {
    const int why = errno;
    ReleaseReportName(fileName);
    NoteReportFileFailure("could not be made: ", error, why);
    return nullptr;
  }
  why = ReportFileRefusal::None;
  return std::unique_ptr<ReportFile>(new ReportFile(std::move(writer), nullptr, fileName, text));
}

bool ReportFileExists(const std::string& fileName) {
  if (!IsPlainReportFileName(fileName)) return false;
  struct stat entry {};
  return ::lstat((GetReportFolder() + fileName).c_str(), &entry) == 0;
}

bool RemoveReportFile(const std::string& fileName) {
  if (!IsPlainReportFileName(fileName)) return false;
  return ::unlink((GetReportFolder() + fileName).c_str()) == 0 || errno == ENOENT;
}

bool WriteReportLine(const std::string& text, ReportFile& file) {
  file.Write(text + " \n");
  return true;
}

ReportFileFailure TakeReportFileFailure() {
  ReportFileFailure failure;
  std::swap(failure, t_lastReportFileFailure);
  return failure;
}
