#include "tools/reports/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/service/tools_folder.h"

namespace {

constexpr size_t kBufferBytes = 1 << 16;
constexpr const char* kTempPrefix = "report.";

}  // namespace

ReportFile::~ReportFile() {
  if (m_pFile != nullptr) std::fclose(m_pFile);
  if (!m_bFinished && !m_sTempPath.empty()) ::unlink(m_sTempPath.c_str());
}

std::unique_ptr<ReportFile> ReportFile::Create(const std::string& path) {
  const std::string work = GetReportWorkFolder();
  ::mkdir(work.c_str(), 0755);  // the Tools folder stays as installed: only the last level is made
  std::string pattern = work + kTempPrefix + "XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return nullptr;
  ::fchmod(fd, 0644);  // served to the pages like the other files of the folder, once in place
  FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(temp.data());
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IOFBF, kBufferBytes);
  return std::unique_ptr<ReportFile>(new ReportFile(file, std::string(temp.data()), path));
}

void ReportFile::RemoveUnfinished() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(GetReportWorkFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kTempPrefix, 0) == 0 && it->is_regular_file(ec)) fs::remove(it->path(), ec);
  }
  ec.clear();
  for (fs::directory_iterator it(GetReportFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // ".~" + name + "." + six characters of mkstemp
    const bool leftover = name.size() > 9 && name.rfind(".~", 0) == 0 && name[name.size() - 7] == '.';
    if (leftover && it->is_regular_file(ec)) fs::remove(it->path(), ec);
  }
}

std::unique_ptr<ReportFile> ReportFile::Adopt(FILE* file) {
  if (file == nullptr) return nullptr;
  return std::unique_ptr<ReportFile>(new ReportFile(file, "", ""));
}

void ReportFile::Write(const std::string& text) {
  if (m_pFile == nullptr || m_bFailed) return;
  m_sBuffer.clear();
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    m_sBuffer.append(text, start, lf - start);
    m_sBuffer += "\r\n";
    start = lf + 1;
  }
  m_sBuffer.append(text, start, std::string::npos);
  if (std::fwrite(m_sBuffer.data(), 1, m_sBuffer.size(), m_pFile) != m_sBuffer.size()) m_bFailed = true;
}

bool ReportFile::Finish() {
  if (m_pFile == nullptr) return false;
  if (std::fflush(m_pFile) != 0 || std::ferror(m_pFile) != 0) m_bFailed = true;
  if (!m_bFailed && !m_sTempPath.empty() && ::fsync(::fileno(m_pFile)) != 0) m_bFailed = true;
  if (std::fclose(m_pFile) != 0) m_bFailed = true;
  m_pFile = nullptr;
  if (m_bFailed) return false;
  if (!m_sTempPath.empty() && std::rename(m_sTempPath.c_str(), m_sFinalPath.c_str()) != 0) return false;
  m_bFinished = true;
  return true;
}

bool IsPlainReportFileName(const std::string& fileName) {
  if (fileName.empty() || fileName.find_first_of("\\/:") != std::string::npos) return false;
  if (fileName.find("..") != std::string::npos) return false;
  for (char c : fileName)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

std::unique_ptr<ReportFile> OpenReportFile(const std::string& fileName) {
  if (!IsPlainReportFileName(fileName)) return nullptr;
  const std::string folder = GetReportFolder();
  struct stat entry {};
  if (::stat(folder.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode)) return nullptr;
  const long nameLimit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameLimit > 0 && fileName.size() > static_cast<size_t>(nameLimit)) return nullptr;
  const std::string path = folder + fileName;
  if (::lstat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) return nullptr;
  return ReportFile::Create(path);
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
