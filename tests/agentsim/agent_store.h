// The simulated agents' data: every "oid|tag|value" file of the data folders, one agent per
// file, its community the file's path below the folder without ".snmprec". Identifiers and
// values that repeat across files (a thousand copies of one fixture) are kept once. Filled
// once at start, then read by the simulator's one serving thread; nothing here is locked.
//
// Values: the tags of the snmpsim data form (2, 4, 4x, 5, 6, 64, 65, 66, 67, 68, 68x, 70;
// each line stripped of white space at both ends, as snmpsim reads it) and the
// numeric variation ("65:numeric" with initial, min, max, rate, scale, offset, function
// (sin, cos, ... with '%'-separated arguments, "<time>" for the time), wrap and atime): the
// value at time t since the simulator's start is function(t * rate) * scale + offset +
// initial, held between min and max, or wrapped past max when wrap is set.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace agentsim {

using Oid = std::vector<uint32_t>;

// One answer value: its wire tag and either its encoded contents or a variation.
struct AgentValue {
  uint8_t tag = 0x05;
  std::string contents;  // BER contents (without tag and length) of a fixed value
  int variation = -1;    // index of a numeric variation, or -1
};

struct NumericVariation {
  double initial = 0, min = 0, max = 4294967295.0, rate = 1, scale = 1, offset = 0;
  bool hasScale = false, hasOffset = false, wrap = false, absoluteTime = false;
  double (*function)(double) = nullptr;          // one-argument function, or null: the identity
  double (*function2)(double, double) = nullptr;  // two-argument function (pow, fmod, ...)
  std::vector<double> args;      // the function's arguments; NaN marks "<time>"
  bool counter64 = false;
};

class AgentStore {
 public:
  // Loads every *.snmprec below the folder; false with the file, line and reason in *pError.
  bool LoadFolder(const std::string& folder, std::string* pError);
  // Loads one file under a community.
  bool LoadFile(const std::string& path, const std::string& community, std::string* pError);

  // The agent of a community, or -1.
  int FindAgent(const std::string& community) const;
  // The object at the identifier (exact), or the first after it (next); -1 when none.
  int FindExact(int agent, const Oid& oid) const;
  int FindNext(int agent, const Oid& oid) const;
  // The identifier and value of an agent's object by its position.
  void GetObject(int agent, int position, Oid* pOid, const AgentValue** ppValue) const;
  const NumericVariation& GetVariation(int index) const { return m_vVariations[index]; }
  size_t AgentCount() const { return m_vAgents.size(); }
  size_t ObjectCount() const;

 private:
  struct Entry {
    uint32_t oid;    // index into m_vOidSpans
    uint32_t value;  // index into m_vValues
  };
  struct Span {
    uint32_t offset, length;  // into m_vArcs
  };
  uint32_t InternOid(const std::string& text, bool* pOk);
  uint32_t InternValue(const std::string& tag, const std::string& text, std::string* pError);
  // <0, 0, >0 as the stored identifier sorts before, equal to or after the given one.
  int Compare(uint32_t oid, const Oid& other) const;

  std::vector<uint32_t> m_vArcs;
  std::vector<Span> m_vOidSpans;
  std::unordered_map<std::string, uint32_t> m_mOids;
  std::vector<AgentValue> m_vValues;
  std::unordered_map<std::string, uint32_t> m_mValues;  // by "tag|value"
  std::vector<NumericVariation> m_vVariations;
  std::vector<std::vector<Entry>> m_vAgents;
  std::unordered_map<std::string, int> m_mCommunities;
};

// The value of a variation t seconds after the simulator's start (now: seconds since 1970).
double VariationValue(const NumericVariation& v, double t, double now);

}  // namespace agentsim
