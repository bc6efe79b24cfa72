/*
 * Turns text lines of identifier, tag and value into indexed tables, and answers exact and
 * next-after lookups on them by binary search. Loading runs from LoadFolder through LoadFile,
 * which interns each line's identifier and value, sorts the agent's entries and registers them
 * under the community. An entry is only a pair of indexes, so agents share the arcs and values
 * that repeat. Lookups use the same ordering as the sort. Moving values are stored as parsed
 * settings and computed by VariationValue for a given time.
 */
#include "tests/agentsim/agent_store.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/agentsim/ber.h"

namespace fs = std::filesystem;

namespace agentsim {

namespace {

// Takes decimal arcs split by single dots, with one optional leading dot: ".1.3.6" gives {1, 3,
// 6}, while "1", "1..3" and "1.3." fail. After a failure *pOid may hold the arcs read so far.
bool ParseOidText(const std::string& text, Oid* pOid) {
  pOid->clear();
  size_t i = (!text.empty() && text[0] == '.') ? 1 : 0;
  if (i >= text.size()) return false;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') return false;
    uint64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + static_cast<uint64_t>(text[i++] - '0');
      // Tested after each digit, so v fits 32 bits before the next multiplication and the 64-bit
      // sum cannot wrap: 4294967295 passes, 4294967296 fails.
      if (v > 0xFFFFFFFFull) return false;
    }
    pOid->push_back(static_cast<uint32_t>(v));
    if (i < text.size()) {
      if (text[i] != '.' || i + 1 == text.size()) return false;
      ++i;
    }
  }
  // BER folds the first two arcs into one number, so a lone arc has no encoding.
  return pOid->size() >= 2;
}

bool ParseUnsigned(const std::string& text, uint64_t limit, uint64_t* pValue) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  // strtoull takes "-1" and returns it negated as a huge positive number, hence the test of the
  // first character. Overflow shows only in errno, which is why it is zeroed before the call.
  if (errno != 0 || *end != '\0' || text[0] == '-' || v > limit) return false;
  *pValue = v;
  return true;
}

// Two digits make one byte, in either case: "0aFF" gives the bytes 10 and 255. Empty text is valid
// and gives an empty string.
bool ParseHex(const std::string& text, std::string* pOut) {
  if (text.size() % 2 != 0) return false;
  pOut->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    auto digit = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    pOut->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// Each row of the table sets one of the two pointers and leaves the other null; the null one later
// tells how many arguments the function takes.
struct NamedFunction {
  const char* name;
  double (*one)(double);
  double (*two)(double, double);
};
const NamedFunction kFunctions[] = {
    {"sin", [](double x) { return std::sin(x); }, nullptr},
    {"cos", [](double x) { return std::cos(x); }, nullptr},
    {"tan", [](double x) { return std::tan(x); }, nullptr},
    {"exp", [](double x) { return std::exp(x); }, nullptr},
    {"log", [](double x) { return std::log(x); }, nullptr},
    {"sqrt", [](double x) { return std::sqrt(x); }, nullptr},
    {"fabs", [](double x) { return std::fabs(x); }, nullptr},
    {"pow", nullptr, [](double x, double y) { return std::pow(x, y); }},
    {"fmod", nullptr, [](double x, double y) { return std::fmod(x, y); }},
};

// "initial=5,rate=100,wrap=1"; false with the reason for a setting it cannot take.
bool ParseVariation(uint8_t tag, const std::string& text, NumericVariation* pV, std::string* pError) {
  NumericVariation& v = *pV;
  // The default ceiling follows the counter's width and is set before the settings are read, so a
  // max in the text replaces it.
  v.counter64 = tag == 0x46;
  v.max = v.counter64 ? 18446744073709551615.0 : 4294967295.0;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(start, comma - start);
    // For the last item this lands past the end and stops the loop. A trailing comma is therefore
    // accepted, while an empty item between two commas fails for want of a '='.
    start = comma + 1;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) {
      *pError = "numeric setting without a value: " + item;
      return false;
    }
    const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    if (key == "function") {
      // "fmod%<time>%60" splits into the name fmod and the arguments "<time>" and 60. With no '%'
      // the whole value is the name.
      const std::string name = value.substr(0, value.find('%'));
      bool found = false;
      for (const auto& f : kFunctions) {
        if (name == f.name) {
          v.function = f.one;
          v.function2 = f.two;
          found = true;
        }
      }
      if (!found) {
        *pError = "unknown numeric function: " + name;
        return false;
      }
      size_t at = value.find('%');
      while (at != std::string::npos) {
        const size_t next = value.find('%', at + 1);
        const std::string arg = value.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        // The time is not known while loading, so NaN holds its place until VariationValue puts
        // time * rate there.
        v.args.push_back(arg == "<time>" ? std::nan("") : std::atof(arg.c_str()));
        at = next;
      }
      // A one-argument function may stand alone and is then fed time * rate. A two-argument
      // function has no such default, so a bare "pow" is refused below.
      const size_t want = v.function2 ? 2 : 1;
      if (!v.args.empty() && v.args.size() != want) {
        *pError = "numeric function with the wrong number of arguments: " + value;
        return false;
      }
      if (v.args.empty() && v.function2) {
        *pError = "numeric function needs its arguments: " + value;
        return false;
      }
      // The value of a function setting is not a number and must not reach the strtod below.
      continue;
    }
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0') {
      *pError = "numeric setting is not a number: " + item;
      return false;
    }
    if (key == "initial") v.initial = number;
    else if (key == "min") v.min = number;
    else if (key == "max") v.max = number;
    else if (key == "rate") v.rate = number;
    else if (key == "scale") v.scale = number, v.hasScale = true;
    else if (key == "offset") v.offset = number, v.hasOffset = true;
    else if (key == "wrap") v.wrap = true;
    else if (key == "atime") v.absoluteTime = true;
    else {
      *pError = "numeric setting not served here: " + key;
      return false;
    }
  }
  // Done after the loop because min may come anywhere in the text. With "min=10,rate=1" the value
  // after five seconds is 15; counted from 0 it would be held at 10.
  if (text.find("initial=") == std::string::npos) v.initial = v.min;
  return true;
}

}  // namespace

// With initial=10, rate=2, scale=3, offset=1 and no function, t=4 gives 8, then 24, 25 and 35. The
// limits apply last, to the finished sum.
double VariationValue(const NumericVariation& v, double t, double now) {
  const double time = v.absoluteTime ? now : t;
  double x;
  if (v.args.empty()) {
    x = v.function ? v.function(time * v.rate) : time * v.rate;
  } else {
    // Two places are enough: ParseVariation refuses a list whose length differs from what the
    // function takes.
    double args[2];
    for (size_t i = 0; i < v.args.size(); ++i) args[i] = std::isnan(v.args[i]) ? time * v.rate : v.args[i];
    x = v.function2 ? v.function2(args[0], args[1]) : v.function(args[0]);
  }
  if (v.hasScale) x *= v.scale;
  if (v.hasOffset) x += v.offset;
  x += v.initial;
  if (x < v.min) {
    x = v.min;
  } else if (x > v.max) {
    if (v.wrap) {
      // With min=0 and max=100, 250 becomes 50; without wrap it would stay at 100.
      x = std::fmod(x, v.max);
      if (x < 0) x += v.max;  // the remainder takes the divisor's sign, as the data form's does
      x += v.min;
    } else {
      x = v.max;
    }
  }
  return x;
}

// Looks up by the text, so a repeated identifier costs no parsing. The 0 returned on failure is
// also a valid index, so the caller must test *pOk.
uint32_t AgentStore::InternOid(const std::string& text, bool* pOk) {
  auto it = m_mOids.find(text);
  if (it != m_mOids.end()) {
    *pOk = true;
    return it->second;
  }
  Oid oid;
  *pOk = ParseOidText(text, &oid);
  if (!*pOk) return 0;
  const uint32_t index = static_cast<uint32_t>(m_vOidSpans.size());
  // The span must be recorded before the arcs are appended, as its offset is the present end of
  // m_vArcs.
  m_vOidSpans.push_back({static_cast<uint32_t>(m_vArcs.size()), static_cast<uint32_t>(oid.size())});
  m_vArcs.insert(m_vArcs.end(), oid.begin(), oid.end());
  m_mOids.emplace(text, index);
  return index;
}

// The tag is part of the key because the same text encodes differently under each tag: "2|5" and
// "65|5" are two values. A failure returns UINT32_MAX and stores nothing.
uint32_t AgentStore::InternValue(const std::string& tag, const std::string& text, std::string* pError) {
  const std::string key = tag + "|" + text;
  auto it = m_mValues.find(key);
  if (it != m_mValues.end()) return it->second;
  AgentValue value;
  std::string base = tag;
  bool numeric = false;
  const size_t colon = tag.find(':');
  if (colon != std::string::npos) {
    if (tag.compare(colon + 1, std::string::npos, "numeric") != 0) {
      *pError = "variation not served here: " + tag;
      return UINT32_MAX;
    }
    base = tag.substr(0, colon);
    numeric = true;
  }
  uint64_t number = 0;
  bool ok = true;
  if (base == "2") {
    value.tag = 0x02;
    if (!numeric) {
      char* end = nullptr;
      errno = 0;
      const long long v = std::strtoll(text.c_str(), &end, 10);
      // The wire type is a signed 32-bit integer, so 2147483648 is refused although strtoll can
      // hold it. A numeric variation skips this and keeps its contents empty.
      ok = !text.empty() && *end == '\0' && errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
      if (ok) value.contents = SignedContents(v);
    }
  } else if (base == "4" || base == "4x" || base == "68" || base == "68x") {
    value.tag = base[0] == '4' ? 0x04 : 0x44;
    if (base == "68x") ok = ParseHex(text, &value.contents);
    else if (base == "4x") ok = ParseHex(text, &value.contents);
    else value.contents = text;
  } else if (base == "5") {
    // A null has no contents, so any text after this tag is ignored.
    value.tag = 0x05;
  } else if (base == "6") {
    value.tag = 0x06;
    Oid oid;
    ok = ParseOidText(text, &oid) && OidContents(oid, &value.contents);
  } else if (base == "64") {
    value.tag = 0x40;
    unsigned a, b, c, d;
    char extra;
    // The fifth conversion catches trailing text: anything after the fourth number fills extra and
    // makes the count 5, which fails.
    ok = std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) == 4 && a < 256 && b < 256 && c < 256 &&
         d < 256;
    if (ok) value.contents = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
  } else if (base == "65" || base == "66" || base == "67") {
    value.tag = base == "65" ? 0x41 : base == "66" ? 0x42 : 0x43;
    if (!numeric) {
      ok = ParseUnsigned(text, 0xFFFFFFFFull, &number);
      if (ok) value.contents = UnsignedContents(number);
    }
  } else if (base == "70") {
    value.tag = 0x46;
    if (!numeric) {
      ok = ParseUnsigned(text, UINT64_MAX, &number);
      if (ok) value.contents = UnsignedContents(number);
    }
  } else {
    *pError = "tag not served here: " + tag;
    return UINT32_MAX;
  }
  if (!ok) {
    *pError = "value does not fit its tag: " + key;
    return UINT32_MAX;
  }
  if (numeric) {
    // What remains are the integer, counter, gauge and tick tags, whose contents can be computed
    // from a number.
    if (value.tag == 0x04 || value.tag == 0x05 || value.tag == 0x06 || value.tag == 0x40 || value.tag == 0x44) {
      *pError = "numeric variation of a value that is not a number: " + key;
      return UINT32_MAX;
    }
    NumericVariation variation;
    if (!ParseVariation(value.tag, text, &variation, pError)) return UINT32_MAX;
    // The index is taken before the push, so it names the element about to be added.
    value.variation = static_cast<int>(m_vVariations.size());
    m_vVariations.push_back(variation);
  }
  const uint32_t index = static_cast<uint32_t>(m_vValues.size());
  m_vValues.push_back(std::move(value));
  m_mValues.emplace(key, index);
  return index;
}

// Arcs compare as numbers, so 1.3.9 sorts before 1.3.10, which plain text order would reverse.
// When one identifier is the start of the other, the shorter comes first: 1.3 before 1.3.6.
int AgentStore::Compare(uint32_t oid, const Oid& other) const {
  const Span& s = m_vOidSpans[oid];
  const uint32_t* a = m_vArcs.data() + s.offset;
  const size_t n = std::min<size_t>(s.length, other.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != other[i]) return a[i] < other[i] ? -1 : 1;
  if (s.length == other.size()) return 0;
  return s.length < other.size() ? -1 : 1;
}

// The agent is registered only once the whole file has parsed. A failure leaves the agents and
// communities as they were, though identifiers and values already interned stay in their tables.
bool AgentStore::LoadFile(const std::string& path, const std::string& community, std::string* pError) {
  std::ifstream in(path);
  if (!in) {
    *pError = path + ": cannot be read";
    return false;
  }
  std::vector<Entry> entries;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // The whole line is stripped of white space, the value's own trailing blanks included,
    // as the snmpsim simulator reads its data.
    const size_t first = line.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r\n\v\f") - first + 1);
    if (line[0] == '#') continue;
    const size_t bar1 = line.find('|');
    // Only the first two bars split the line, so a value may itself contain '|'.
    const size_t bar2 = bar1 == std::string::npos ? std::string::npos : line.find('|', bar1 + 1);
    if (bar2 == std::string::npos) {
      *pError = path + ":" + std::to_string(lineNumber) + ": not an \"oid|tag|value\" line";
      return false;
    }
    bool ok = false;
    const uint32_t oid = InternOid(line.substr(0, bar1), &ok);
    if (!ok) {
      *pError = path + ":" + std::to_string(lineNumber) + ": not an identifier";
      return false;
    }
    std::string reason;
    const uint32_t value = InternValue(line.substr(bar1 + 1, bar2 - bar1 - 1), line.substr(bar2 + 1), &reason);
    if (value == UINT32_MAX) {
      *pError = path + ":" + std::to_string(lineNumber) + ": " + reason;
      return false;
    }
    entries.push_back({oid, value});
  }
  auto before = [this](const Entry& a, const Entry& b) {
    const Span& s = m_vOidSpans[b.oid];
    return Compare(a.oid, Oid(m_vArcs.begin() + s.offset, m_vArcs.begin() + s.offset + s.length)) < 0;
  };
  // Each comparison copies one identifier's arcs, so a file already in order is spared the sort.
  // The sort must be stable: entries with the same index keep their file order, and the step below
  // keeps the first of each run.
  if (!std::is_sorted(entries.begin(), entries.end(), before)) std::stable_sort(entries.begin(), entries.end(), before);
  // A repeated identifier answers with its first line.
  entries.erase(std::unique(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.oid == b.oid; }),
                entries.end());
  entries.shrink_to_fit();
  // A second file under one community is ignored, as the snmpsim simulator does.
  if (m_mCommunities.emplace(community, static_cast<int>(m_vAgents.size())).second) m_vAgents.push_back(std::move(entries));
  return true;
}

bool AgentStore::LoadFolder(const std::string& folder, std::string* pError) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".snmprec") files.push_back(it->path());
  // A failure to open or step through the folder ends the loop by way of ec, so it has to be told
  // apart here from a normal end.
  if (ec) {
    *pError = folder + ": " + ec.message();
    return false;
  }
  // Directory order is unspecified; sorting gives the agents of a folder the same numbers on each
  // run.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    // A file "site/router.snmprec" below the folder gets the community "site/router", with forward
    // slashes on any platform.
    std::string community = fs::relative(f, folder, ec).replace_extension().generic_string();
    if (!LoadFile(f.string(), community, pError)) return false;
  }
  return true;
}

int AgentStore::FindAgent(const std::string& community) const {
  auto it = m_mCommunities.find(community);
  return it == m_mCommunities.end() ? -1 : it->second;
}

// The agent must be an index FindAgent returned, not its -1. lower_bound stops at the first entry
// not before the identifier, which may be a later one, so equality is tested afterwards.
int AgentStore::FindExact(int agent, const Oid& oid) const {
  const auto& entries = m_vAgents[agent];
  auto it = std::lower_bound(entries.begin(), entries.end(), oid,
                             [this](const Entry& e, const Oid& o) { return Compare(e.oid, o) < 0; });
  if (it == entries.end() || Compare(it->oid, oid) != 0) return -1;
  return static_cast<int>(it - entries.begin());
}

// The identifier need not exist: with 1.3.5 and 1.3.9 held, asking from 1.3.5 or from 1.3.7 gives
// 1.3.9.
int AgentStore::FindNext(int agent, const Oid& oid) const {
  const auto& entries = m_vAgents[agent];
  auto it = std::upper_bound(entries.begin(), entries.end(), oid,
                             [this](const Oid& o, const Entry& e) { return Compare(e.oid, o) > 0; });
  if (it == entries.end()) return -1;
  return static_cast<int>(it - entries.begin());
}

// The identifier is copied out, but *ppValue points into m_vValues and holds only until another
// value is interned.
void AgentStore::GetObject(int agent, int position, Oid* pOid, const AgentValue** ppValue) const {
  const Entry& e = m_vAgents[agent][position];
  const Span& s = m_vOidSpans[e.oid];
  pOid->assign(m_vArcs.begin() + s.offset, m_vArcs.begin() + s.offset + s.length);
  *ppValue = &m_vValues[e.value];
}

// Counts per agent, so a value shared by ten agents counts ten times.
size_t AgentStore::ObjectCount() const {
  size_t n = 0;
  for (const auto& a : m_vAgents) n += a.size();
  return n;
}

}  // namespace agentsim
