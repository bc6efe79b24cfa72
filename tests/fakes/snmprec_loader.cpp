/*
 * Turns text lines of the form name|tag|value into scripted answers of the fake manager, one
 * object a line. The tag picks the value's type, and the first line that cannot be read ends the
 * load.
 */
#include "tests/fakes/snmprec_loader.h"

#include <cstdio>
#include <sstream>

#include "tests/fakes/temp_dir.h"

namespace tavtest {

namespace {

// "4f4b" gives the two bytes "OK"; an odd number of digits is refused.
bool HexBytes(const std::string& hex, std::string* pBytes) {
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    size_t used = 0;
    int v = 0;
    try {
      v = std::stoi(hex.substr(i, 2), &used, 16);
    } catch (...) {
      return false;
    }
    // std::stoi stops quietly at a bad character: "4g" parses as 4 with one character used.
    if (used != 2) return false;
    pBytes->push_back(static_cast<char>(v));
  }
  return true;
}

// The number parsers throw on text that is no number or out of their range; the outer catch turns
// that into false.
bool Answer(const std::string& tag, const std::string& value, FakeSnmpManager::Answer* pAnswer) {
  try {
    if (tag == "2") *pAnswer = FakeSnmpManager::Integer(static_cast<int32_t>(std::stol(value)));
    else if (tag == "4") *pAnswer = FakeSnmpManager::Octets(value);
    else if (tag == "65") *pAnswer = FakeSnmpManager::Counter(static_cast<uint32_t>(std::stoul(value)));
    else if (tag == "66") *pAnswer = FakeSnmpManager::Gauge(static_cast<uint32_t>(std::stoul(value)));
    else if (tag == "67") *pAnswer = FakeSnmpManager::TimeTicks(static_cast<uint32_t>(std::stoul(value)));
    else if (tag == "4x") {
      std::string bytes;
      if (!HexBytes(value, &bytes)) return false;
      *pAnswer = FakeSnmpManager::Octets(bytes);
    } else if (tag == "64") {
      unsigned a, b, c, d;
      char tail;
      if (std::sscanf(value.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
      *pAnswer = FakeSnmpManager::IpAddress(a, b, c, d);
    } else {
      return false;
    }
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

// Objects from lines before a bad one stay set in the fake.
bool LoadSnmprec(FakeSnmpManager& fake, const std::string& agent, const std::string& community,
                 const std::string& text, std::string* pError) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    size_t first = line.find('|');
    // Only the first two bars separate, so a value may hold more. In "1.3.6|65|100" they stand at
    // 5 and 8, which leaves "65" as the tag. Without a first bar, second is npos too and the line
    // is refused before any substr.
    size_t second = first == std::string::npos ? first : line.find('|', first + 1);
    FakeSnmpManager::Answer answer;
    if (second == std::string::npos || !Answer(line.substr(first + 1, second - first - 1), line.substr(second + 1), &answer)) {
      if (pError != nullptr) *pError = "line " + std::to_string(number) + ": " + line;
      return false;
    }
    std::string oid = line.substr(0, first);
    if (oid.empty() || oid[0] != '.') oid = "." + oid;
    fake.Set(agent, community, oid, answer);
  }
  return true;
}

bool LoadSnmprecFile(FakeSnmpManager& fake, const std::string& agent, const std::string& community,
                     const std::string& path, std::string* pError) {
  // Checked separately because an empty text loads nothing and still counts as success.
  if (!FileExists(path)) {
    if (pError != nullptr) *pError = "no file " + path;
    return false;
  }
  return LoadSnmprec(fake, agent, community, ReadFile(path), pError);
}

}  // namespace tavtest
