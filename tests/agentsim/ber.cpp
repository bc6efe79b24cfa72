/*
 * Builds and parses BER bytes, the tag-length-value form SNMP messages use. AppendTlv needs
 * finished contents to write their length, so a message is built from the inside out. BerReader
 * only keeps a position in bytes it does not own, so the buffer must outlive the reader and the
 * ranges it returns; nested items are read by putting a new reader on a returned range.
 */
#include "tests/agentsim/ber.h"

namespace agentsim {

void AppendLength(std::string* pOut, size_t length) {
  if (length < 0x80) {
    pOut->push_back(static_cast<char>(length));
    return;
  }
  // Low byte first here, then written out backwards: 300 is stored as 2C 01 and goes out as 82 01
  // 2C, where 82 announces two length bytes.
  char bytes[8];
  int n = 0;
  while (length > 0) {
    bytes[n++] = static_cast<char>(length & 0xFF);
    length >>= 8;
  }
  pOut->push_back(static_cast<char>(0x80 | n));
  while (n > 0) pOut->push_back(bytes[--n]);
}

void AppendTlv(std::string* pOut, uint8_t tag, const std::string& contents) {
  pOut->push_back(static_cast<char>(tag));
  AppendLength(pOut, contents.size());
  pOut->append(contents);
}

std::string SignedContents(int64_t value) {
  std::string bytes;
  for (;;) {
    bytes.insert(bytes.begin(), static_cast<char>(value & 0xFF));
    const int64_t rest = value >> 8;
    const bool signBit = (bytes.front() & 0x80) != 0;
    // Stop once the rest only repeats the front byte's sign. 128 becomes 00 80, since 80 alone
    // would read back as -128.
    if ((rest == 0 && !signBit) || (rest == -1 && signBit)) break;
    value = rest;
  }
  return bytes;
}

std::string UnsignedContents(uint64_t value) {
  std::string bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<char>(value & 0xFF));
    value >>= 8;
  } while (value > 0);
  if (bytes.front() & 0x80) bytes.insert(bytes.begin(), '\0');
  return bytes;
}

namespace {

void AppendArc(std::string* pOut, uint64_t arc) {
  // Ten groups of seven bits hold any 64-bit value. 300 goes out as 82 2C, with the top bit set on
  // every byte but the last.
  char bytes[10];
  int n = 0;
  do {
    bytes[n++] = static_cast<char>(arc & 0x7F);
    arc >>= 7;
  } while (arc > 0);
  while (n > 1) pOut->push_back(static_cast<char>(bytes[--n] | 0x80));
  pOut->push_back(bytes[0]);
}

}  // namespace

bool OidContents(const std::vector<uint32_t>& oid, std::string* pOut) {
  pOut->clear();
  if (oid.size() < 2 || oid[0] > 2 || (oid[0] < 2 && oid[1] > 39)) return false;
  AppendArc(pOut, static_cast<uint64_t>(oid[0]) * 40 + oid[1]);
  for (size_t i = 2; i < oid.size(); ++i) AppendArc(pOut, oid[i]);
  return true;
}

bool BerReader::Next(uint8_t* pTag, const uint8_t** ppContents, size_t* pLength) {
  if (m_pos + 2 > m_size) {
    // A position past the end makes every later Next fail here too.
    m_pos = m_size + 1;
    return false;
  }
  *pTag = m_pData[m_pos++];
  size_t length = m_pData[m_pos++];
  if (length & 0x80) {
    const size_t n = length & 0x7F;
    if (n == 0 || n > 4 || m_pos + n > m_size) {
      m_pos = m_size + 1;
      return false;
    }
    length = 0;
    for (size_t i = 0; i < n; ++i) length = (length << 8) | m_pData[m_pos++];
  }
  if (length > m_size - m_pos) {
    m_pos = m_size + 1;
    return false;
  }
  *ppContents = m_pData + m_pos;
  *pLength = length;
  m_pos += length;
  return true;
}

bool BerReader::Expect(uint8_t tag, const uint8_t** ppContents, size_t* pLength) {
  uint8_t got = 0;
  return Next(&got, ppContents, pLength) && got == tag;
}

bool BerReader::ReadInteger(int64_t* pValue) {
  const uint8_t* p = nullptr;
  size_t n = 0;
  if (!Expect(0x02, &p, &n) || n == 0 || n > 8) return false;
  // Starting from the sign fills the high bytes of a short negative number: FE reads as -2.
  int64_t v = (p[0] & 0x80) ? -1 : 0;
  for (size_t i = 0; i < n; ++i) v = static_cast<int64_t>((static_cast<uint64_t>(v) << 8) | p[i]);
  *pValue = v;
  return true;
}

bool DecodeOid(const uint8_t* contents, size_t length, std::vector<uint32_t>* pOid) {
  pOid->clear();
  uint64_t arc = 0;
  bool first = true;
  for (size_t i = 0; i < length; ++i) {
    arc = (arc << 7) | (contents[i] & 0x7F);
    if (arc > 0xFFFFFFFFull * 40) return false;
    if (contents[i] & 0x80) continue;
    if (first) {
      // The first number packs two arcs as 40 * first + second: 43 gives 1.3, and 180 gives 2.100.
      const uint32_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      pOid->push_back(top);
      arc -= top * 40;
      if (arc > 0xFFFFFFFFull) return false;
      first = false;
    } else if (arc > 0xFFFFFFFFull) {
      return false;
    }
    pOid->push_back(static_cast<uint32_t>(arc));
    arc = 0;
  }
  return !first && (length == 0 || !(contents[length - 1] & 0x80));
}

}  // namespace agentsim
