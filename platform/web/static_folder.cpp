#include "platform/web/static_folder.h"

#include <strings.h>

#include <filesystem>

#include "platform/file/whole_file_writer.h"

namespace platform::web {

namespace fs = std::filesystem;

StaticFolder::StaticFolder(std::string prefix, std::string folder, ExtensionProc extension)
    : m_sPrefix(std::move(prefix)), m_sFolder(std::move(folder)), m_extension(std::move(extension)) {
  while (m_sPrefix.size() > 1 && m_sPrefix.back() == '/') m_sPrefix.pop_back();
}

std::optional<std::string> StaticFolder::Below(const std::string& prefix, const std::string& path) {
  std::string p = prefix;
  while (!p.empty() && p.back() == '/') p.pop_back();
  if (path.size() < p.size() || strncasecmp(path.c_str(), p.c_str(), p.size()) != 0) return std::nullopt;
  if (path.size() == p.size()) return std::string();
  if (path[p.size()] != '/') return std::nullopt;
  return path.substr(p.size() + 1);
}

std::optional<std::string> StaticFolder::Resolve(const std::string& relative) const {
  if (relative.find('\0') != std::string::npos) return std::nullopt;
  fs::path candidate(m_sFolder);
  bool any = false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    std::string segment = relative.substr(start, slash - start);
    start = slash + 1;
    if (segment.empty()) continue;
    if (segment == "." || segment == "..") return std::nullopt;
    if (platform::file::IsWorkFileName(segment)) return std::nullopt;  // half written, or a crash's leftover
    candidate /= segment;
    any = true;
  }
  if (!any) return std::nullopt;

  // Links are followed; what they lead to must still lie inside the folder.
  std::error_code ec;
  fs::path root = fs::canonical(m_sFolder, ec);
  if (ec) return std::nullopt;
  fs::path real = fs::canonical(candidate, ec);
  if (ec) return std::nullopt;
  std::string rootText = root.string();
  std::string realText = real.string();
  if (rootText.back() != '/') rootText += '/';
  if (realText.compare(0, rootText.size(), rootText) != 0) return std::nullopt;
  if (!fs::is_regular_file(real, ec)) return std::nullopt;
  return realText;
}

}  // namespace platform::web
