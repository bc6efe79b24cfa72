#include "tools/reports/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "tools/service/tools_folder.h"

namespace {

constexpr size_t kBufferBytes = 1 << 16;

}  // namespace

ReportFile::~ReportFile() {
  if (m_pFile != nullptr) std::fclose(m_pFile);
  if (!m_bFinished && !m_sTempPath.empty()) ::unlink(m_sTempPath.c_str());
}

std::unique_ptr<ReportFile> ReportFile::Create(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = folder + ".~" + name + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return nullptr;
  ::fchmod(fd, 0644);  // served to the pages like the other files of the folder
  FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(temp.data());
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IOFBF, kBufferBytes);
  return std::unique_ptr<ReportFile>(new ReportFile(file, std::string(temp.data()), path));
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
  const std::string path = GetReportFolder() + fileName;
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) return nullptr;
  return ReportFile::Create(path);
}

bool ReportFileExists(const std::string& fileName) {
  if (!IsPlainReportFileName(fileName)) return false;
  struct stat entry {};
  return ::lstat((GetReportFolder() + fileName).c_str(), &entry) == 0;
}

bool WriteReportLine(const std::string& text, ReportFile& file) {
  file.Write(text + " \n");
  return true;
}
