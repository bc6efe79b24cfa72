/*
 * Keeps keys and their values in one text file, which Load parses into a Document of sections and
 * Save writes back whole. Readers take a shared, read-only Document from Current, which parses
 * again only when the file's path or stamp differs from the cached one. Writers hold a
 * RegistryEdit, load a fresh Document of their own, change it and save it, and Save drops the
 * cache. Keys are compared in the form Canon and Lower give them, so every lookup goes through
 * both.
 */
#include "platform/registry/registry.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/file/shared_file_edit.h"
#include "platform/file/whole_file_writer.h"

namespace platform::registry {
namespace {

std::mutex g_writeMutex;

// A change is a read, an edit and a write of the whole file: this process's writers take
// the mutex, and every process's take the file's shared-edit lock, so no change is lost.
struct RegistryEdit {
  // Members are built in this order and released in reverse: a thread first waits for its own
  // process's writers, then for other processes. Each writer declares its RegistryEdit before
  // Load, so the lock covers the read as well as the write.
  std::lock_guard<std::mutex> thread{g_writeMutex};
  platform::file::SharedFileEdit process{FilePath()};
};

// Works byte by byte, so the length never changes; SubKeyNames relies on this when it cuts a
// prefix measured on the lowered text from the text as written.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Canonical key path: components joined by one backslash, no leading/trailing separators.
std::string Canon(const std::string& path) {
  // A separator only ends the part collected so far, and empty parts are skipped: "\A\\B/C\"
  // becomes "A\B\C". A forward slash separates too, so a component cannot contain one.
  std::string out;
  std::string part;
  auto flush = [&] {
    if (!part.empty()) {
      if (!out.empty()) out += '\\';
      out += part;
      part.clear();
    }
  };
  for (char c : path) {
    if (c == '\\' || c == '/') flush();
    else part += c;
  }
  // The last component has no separator after it, so it is added here.
  flush();
  return out;
}

struct Line {
  std::string name;  // as written
  std::string raw;   // text after '='
};

struct Section {
  std::string key;  // canonical, case kept
  std::string lowerKey;
  std::vector<Line> values;
};

struct Document {
  std::vector<Section> sections;

  Section* Find(const std::string& keyPath) {
    std::string want = Lower(Canon(keyPath));
    for (auto& s : sections)
      if (s.lowerKey == want) return &s;
    return nullptr;
  }
  const Section* Find(const std::string& keyPath) const { return const_cast<Document*>(this)->Find(keyPath); }
  // The reference points into the sections vector, so it holds only until another section is
  // added.
  Section& Ensure(const std::string& keyPath) {
    if (Section* s = Find(keyPath)) return *s;
    std::string key = Canon(keyPath);
    sections.push_back({key, Lower(key), {}});
    return sections.back();
  }
};

// A file that is missing gives an empty Document, which lets the first write create the file.
// Blank lines, comment lines, lines without "=" and lines before the first section are not kept,
// so they are absent from what Save writes.
Document Load(const std::string& path) {
  Document doc;
  std::ifstream in(path);
  std::string line;
  Section* cur = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      // A key that appears twice in the file is merged into one section. The pointer is set anew
      // after each Ensure, since adding a section may move the earlier ones.
      cur = &doc.Ensure(t.substr(1, t.size() - 2));
      continue;
    }
    size_t eq = line.find('=');
    if (cur == nullptr || eq == std::string::npos) continue;
    // Only the name is trimmed, and the first "=" splits the line: "a = b=c" gives the name "a"
    // and the text " b=c" with its leading blank.
    Line l{Trim(line.substr(0, eq)), line.substr(eq + 1)};
    // A later line of the same name replaces the earlier one.
    auto it = std::find_if(cur->values.begin(), cur->values.end(),
                           [&](const Line& x) { return Lower(x.name) == Lower(l.name); });
    if (it != cur->values.end()) *it = l;
    else cur->values.push_back(l);
  }
  return doc;
}

Document Load() { return Load(FilePath()); }

// The parsed file is kept while the file stays the same one with the same size, modification
// and change times. A file modified within the last second may be modified again without its
// time moving on (file times advance in clock ticks), so it is read afresh until it is older.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};

  bool operator==(const FileStamp& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

FileStamp StampOf(const std::string& path) {
  FileStamp f;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return f;
  f.exists = true;
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.size = st.st_size;
  f.modified = st.st_mtim;
  f.changed = st.st_ctim;
  return f;
}

struct CachedFile {
  std::string path;
  FileStamp stamp;
  std::shared_ptr<const Document> doc;
};

std::mutex g_cacheMutex;
CachedFile g_cache;  // guarded by g_cacheMutex

// Only the cache's own reference is dropped; a reader still holding the Document keeps it alive
// until it is done.
void Forget() {
  std::lock_guard<std::mutex> guard(g_cacheMutex);
  g_cache.doc.reset();
}

// The Document handed out is const and shared, so callers read it without a lock. They must hold
// the pointer for as long as they use a Section found in it.
std::shared_ptr<const Document> Current() {
  std::string path = FilePath();
  FileStamp stamp = StampOf(path);
  {
    std::lock_guard<std::mutex> guard(g_cacheMutex);
    if (g_cache.doc && g_cache.path == path && g_cache.stamp == stamp) return g_cache.doc;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Parsed outside the mutex, so other readers are not held up; two threads may parse the same
  // file at once, and each gets a valid result.
  auto doc = std::make_shared<const Document>(Load(path));
  // Whole seconds are compared: a file modified in second 100 is not settled in second 101 (101 <
  // 101 fails) but is in second 102.
  bool settled = stamp.exists && stamp.modified.tv_sec + 1 < now.tv_sec;
  // The stamp was taken before the parse. If it differs now, the file changed in between and the
  // text read may not belong to it, so the result is returned but not cached.
  if (settled && StampOf(path) == stamp) {
    std::lock_guard<std::mutex> guard(g_cacheMutex);
    g_cache = {path, stamp, doc};
  }
  return doc;
}

// Written whole through the one file writer, whose working file's name cannot be guessed: an
// administrator's link at the file is followed to the file it names, a stranger's in a folder
// every user may write is refused.
bool Save(const Document& doc) {
  std::string text;
  for (const auto& s : doc.sections) {
    text += '[' + s.key + "]\n";
    for (const auto& v : s.values) text += v.name + '=' + v.raw + '\n';
    text += '\n';
  }
  std::string error;
  file::WholeFileWriter::Options options;
  options.followLink = true;
  const bool written = file::WriteWholeFile(FilePath(), text, options, error);
  // Done whether or not the write succeeded, so the next read goes back to the file.
  Forget();
  if (!written) std::fprintf(stderr, "The registry was not written: %s\n", error.c_str());
  return written;
}

// Base 0 lets the prefix choose the number's base: "dword:16" and "dword:0x10" both give 16, with
// "16" as text. If anything is left after the digits, as in "dword:12x", the whole raw text is
// returned as a plain text value.
Value Parse(const std::string& raw) {
  Value v;
  static const std::string kDword = "dword:";
  if (raw.size() >= kDword.size() && Lower(raw.substr(0, kDword.size())) == kDword) {
    std::string digits = Trim(raw.substr(kDword.size()));
    char* end = nullptr;
    unsigned long long n = std::strtoull(digits.c_str(), &end, 0);
    if (!digits.empty() && end != nullptr && *end == '\0') {
      v.isDword = true;
      v.dword = static_cast<uint32_t>(n);
      v.text = std::to_string(v.dword);
      return v;
    }
  }
  v.text = raw;
  return v;
}

}  // namespace

// The environment is read at each call, which is why the cache also compares the path.
std::string FilePath() {
  const char* env = std::getenv("TAV_REGISTRY");
  if (env != nullptr && *env != '\0') return env;
  return "/etc/tav/registry.ini";
}

bool IsLocalMachine(const std::string& machine) {
  std::string m = machine;
  while (!m.empty() && m.front() == '\\') m.erase(m.begin());
  if (m.empty() || m == "." || Lower(m) == "localhost") return true;
  // Zero-filled and passed one byte short, so the name is terminated even if it is cut.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return false;
  std::string h = Lower(host);
  std::string want = Lower(m);
  if (want == h) return true;
  // A short name matches this host's fully qualified name and the other way round.
  auto shortOf = [](const std::string& s) { return s.substr(0, s.find('.')); };
  return shortOf(want) == shortOf(h);
}

std::string KeyPath(const std::string& root, const std::string& subkey) {
  // Canon removes the joining backslash again when either half is empty.
  return Canon(root + "\\" + subkey);
}

// Only a section of exactly this key counts: with just [A\B] in the file, "A\B" exists and "A"
// does not, although SubKeyNames of a parent can list such a name.
bool KeyExists(const std::string& keyPath) { return Current()->Find(keyPath) != nullptr; }

std::optional<Value> ReadValue(const std::string& keyPath, const std::string& name) {
  std::shared_ptr<const Document> doc = Current();
  const Section* s = doc->Find(keyPath);
  if (s == nullptr) return std::nullopt;
  std::string want = Lower(Trim(name));
  for (const auto& l : s->values)
    if (Lower(l.name) == want) return Parse(l.raw);
  return std::nullopt;
}

std::optional<std::string> ReadString(const std::string& keyPath, const std::string& name) {
  auto v = ReadValue(keyPath, name);
  if (!v) return std::nullopt;
  return v->text;
}

// Only a value stored with the dword prefix counts; a plain text "5" gives nullopt here, while
// ReadString returns it.
std::optional<uint32_t> ReadDword(const std::string& keyPath, const std::string& name) {
  auto v = ReadValue(keyPath, name);
  if (!v || !v->isDword) return std::nullopt;
  return v->dword;
}

std::string ReadSetting(const std::string& keyPath, const std::string& name,
                        const std::string& fallback) {
  auto v = ReadString(keyPath, name);
  if (!v || v->empty()) return fallback;
  return *v;
}

std::vector<std::string> ValueNames(const std::string& keyPath) {
  std::vector<std::string> names;
  std::shared_ptr<const Document> doc = Current();
  if (const Section* s = doc->Find(keyPath))
    for (const auto& l : s->values) names.push_back(l.name);
  return names;
}

std::vector<std::string> SubKeyNames(const std::string& keyPath) {
  std::vector<std::string> names;
  std::shared_ptr<const Document> doc = Current();
  // The closing backslash keeps siblings apart: for "A", the key "AB\C" does not match.
  std::string prefix = Lower(Canon(keyPath)) + "\\";
  for (const auto& s : doc->sections) {
    std::string k = Lower(s.key);
    if (k.size() <= prefix.size() || k.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = s.key.substr(prefix.size());
    // Cut at the first component, so a child is listed even if only deeper keys have sections:
    // "A\B\C" and "A\b\D" under "A" give the single name "B", spelled as first found.
    std::string child = rest.substr(0, rest.find('\\'));
    bool seen = std::any_of(names.begin(), names.end(),
                            [&](const std::string& n) { return Lower(n) == Lower(child); });
    if (!seen) names.push_back(child);
  }
  return names;
}

namespace {
// Loads from the file rather than from Current, because the edit needs a Document it may change
// and the latest state under the lock. An existing value keeps its place and the spelling of its
// name; a new one goes last in its section.
bool WriteRaw(const std::string& keyPath, const std::string& name, const std::string& raw) {
  RegistryEdit edit;
  Document doc = Load();
  Section& s = doc.Ensure(keyPath);
  std::string want = Lower(Trim(name));
  for (auto& l : s.values)
    if (Lower(l.name) == want) {
      l.raw = raw;
      return Save(doc);
    }
  s.values.push_back({Trim(name), raw});
  return Save(doc);
}
}  // namespace

bool WriteString(const std::string& keyPath, const std::string& name, const std::string& text) {
  // A line break would split the value into a line of its own.
  if (text.find_first_of("\r\n") != std::string::npos) return false;
  return WriteRaw(keyPath, name, text);
}

bool WriteDword(const std::string& keyPath, const std::string& name, uint32_t value) {
  // Decimal without leading zeros, so Parse reads back the same number.
  return WriteRaw(keyPath, name, "dword:" + std::to_string(value));
}

bool CreateKey(const std::string& keyPath) {
  RegistryEdit edit;
  Document doc = Load();
  if (doc.Find(keyPath) != nullptr) return true;
  doc.Ensure(keyPath);
  return Save(doc);
}

bool DeleteValue(const std::string& keyPath, const std::string& name) {
  RegistryEdit edit;
  Document doc = Load();
  Section* s = doc.Find(keyPath);
  if (s == nullptr) return true;
  std::string want = Lower(Trim(name));
  auto before = s->values.size();
  s->values.erase(std::remove_if(s->values.begin(), s->values.end(),
                                 [&](const Line& l) { return Lower(l.name) == want; }),
                  s->values.end());
  // Nothing matched, so the file is left untouched and the call still succeeds.
  if (s->values.size() == before) return true;
  return Save(doc);
}

bool DeleteKey(const std::string& keyPath) {
  RegistryEdit edit;
  Document doc = Load();
  std::string want = Lower(Canon(keyPath));
  auto before = doc.sections.size();
  doc.sections.erase(std::remove_if(doc.sections.begin(), doc.sections.end(),
                                    [&](const Section& s) {
                                      std::string k = Lower(s.key);
                                      // Matches the key itself or anything below it: deleting "A"
                                      // removes "A" and "A\B" but leaves "AB".
                                      return k == want || k.rfind(want + "\\", 0) == 0;
                                    }),
                     doc.sections.end());
  if (doc.sections.size() == before) return true;
  return Save(doc);
}

}  // namespace platform::registry
