// BER encoding and decoding for SNMP messages: lengths, integers, identifiers and a reader over a received
// datagram. Plain functions on byte strings; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace agentsim {

void AppendLength(std::string* pOut, size_t length);
void AppendTlv(std::string* pOut, uint8_t tag, const std::string& contents);
std::string SignedContents(int64_t value);
std::string UnsignedContents(uint64_t value);
// False for an identifier BER cannot carry (fewer than two arcs, a first arc above 2).
bool OidContents(const std::vector<uint32_t>& oid, std::string* pOut);

// Reads tag-length-value items from a byte range; every read fails (false) past the end or
// on a malformed length, and the reader stays failed.
class BerReader {
 public:
  BerReader(const uint8_t* data, size_t size) : m_pData(data), m_size(size) {}
  // The next item's tag and contents range; the reader moves past it.
  bool Next(uint8_t* pTag, const uint8_t** ppContents, size_t* pLength);
  // The next item, which must carry the tag.
  bool Expect(uint8_t tag, const uint8_t** ppContents, size_t* pLength);
  bool ReadInteger(int64_t* pValue);
  bool AtEnd() const { return m_pos >= m_size; }

 private:
  const uint8_t* m_pData;
  size_t m_size;
  size_t m_pos = 0;
};

bool DecodeOid(const uint8_t* contents, size_t length, std::vector<uint32_t>* pOid);

}  // namespace agentsim
