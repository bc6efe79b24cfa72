#include "platform/web/static_folder.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>

#include "platform/file/whole_file_writer.h"

namespace platform::web {

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows in one lookup before it gives up.
constexpr int kMaxLinks = 40;

// A link the administrator made (root, or the user this service runs as, as when they
// linked a folder to a bigger disk) is followed wherever it leads. Anyone else's link is
// followed only where it still ends inside the folder, so that another user who can write
// below the folder cannot lead a request to a file the folder does not hold.
bool LinkOwnerIsTrusted(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

bool IsBelow(const std::string& path, const std::string& root) {
  const std::string prefix = root == "/" ? root : root + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

std::optional<std::string> ReadLinkText(const std::string& path, off_t size) {
  std::string text(static_cast<size_t>(size > 0 ? size : 255) + 1, '\0');
  const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
  if (n <= 0 || static_cast<size_t>(n) >= text.size()) return std::nullopt;
  text.resize(static_cast<size_t>(n));
  return text;
}

// Walks `below` (names inside `folder`, none of them "." or "..") one entry at a time, so
// that each link met is judged by its own owner before it is followed; the real path of the
// regular file reached, or nullopt.
std::optional<std::string> FollowLinks(const std::string& folder, const fs::path& below) {
  std::error_code ec;
  const std::string root = fs::canonical(folder, ec).string();
  if (ec || root.empty()) return std::nullopt;
  std::deque<std::string> pending;
  for (const fs::path& part : below) pending.push_back(part.string());
  std::string real = root;  // holds no link at any step
  bool confined = false;
  int links = 0;
  while (!pending.empty()) {
    const std::string part = pending.front();
    pending.pop_front();
    if (part.empty() || part == "." || part == "/") continue;
    if (part == "..") {  // only from a link's own text: the parent of a path without links
      const size_t slash = real.rfind('/');
      real = slash == 0 || slash == std::string::npos ? "/" : real.substr(0, slash);
      continue;
    }
    const std::string next = real == "/" ? "/" + part : real + "/" + part;
    struct stat entry {};
    if (::lstat(next.c_str(), &entry) != 0) return std::nullopt;
    if (!S_ISLNK(entry.st_mode)) {
      real = next;
      continue;
    }
    if (++links > kMaxLinks) return std::nullopt;
    if (!LinkOwnerIsTrusted(entry.st_uid)) confined = true;
    const std::optional<std::string> text = ReadLinkText(next, entry.st_size);
    if (!text) return std::nullopt;
    std::vector<std::string> parts;
    for (const fs::path& p : fs::path(*text)) parts.push_back(p.string());
    pending.insert(pending.begin(), parts.begin(), parts.end());
    if ((*text)[0] == '/') real = "/";
  }
  if (confined && !IsBelow(real, root)) return std::nullopt;
  struct stat file {};
  if (::lstat(real.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
  return real;
}

}  // namespace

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

  return FollowLinks(m_sFolder, candidate.lexically_relative(m_sFolder));
}

}  // namespace platform::web
