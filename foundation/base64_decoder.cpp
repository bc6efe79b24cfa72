/*
 * Gathers the input into groups of four 6-bit values and packs each full group into up to three
 * bytes of a buffer sized beforehand; a pad or a short group ends the loop.
 */
#include "foundation/base64_decoder.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int kPad = 64;
constexpr int kSkip = -1;

int SixBits(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return kPad;
  return kSkip;
}

}  // namespace

const char* Base64Decoder::Decode(const char* encoded) {
  const size_t n = encoded != nullptr ? std::strlen(encoded) : 0;
  try {
    // Four characters give at most three bytes, and the 1 is for the zero byte: n = 4 gives 4, n =
    // 0 gives 1.
    m_output.assign(static_cast<size_t>(static_cast<double>(n) * 0.75 + 1), '\0');
  } catch (const std::bad_alloc&) {
    std::fputs("Error decoding string.", stdout);
    std::fflush(stdout);
    m_output.clear();
    m_iLength = 0;
    return nullptr;
  }
  size_t out = 0;
  size_t i = 0;
  for (;;) {
    int group[4];
    int collected = 0;
    while (collected < 4 && i < n) {
      int v = SixBits(static_cast<unsigned char>(encoded[i++]));
      if (v != kSkip) group[collected++] = v;
    }
    if (collected < 4) break;  // an incomplete last group writes nothing
    if (group[0] == kPad || group[1] == kPad) break;
    // "TWFu" gives 19, 22, 5 and 46, so this byte is 76 | 1 = 77, 'M'; 'a' and 'n' follow.
    m_output[out++] = static_cast<char>((group[0] << 2) | (group[1] >> 4));
    if (group[2] == kPad) break;
    m_output[out++] = static_cast<char>(((group[1] & 0x0F) << 4) | (group[2] >> 2));
    if (group[3] == kPad) break;
    m_output[out++] = static_cast<char>(((group[2] & 0x03) << 6) | group[3]);
    if (i >= n) break;
  }
  m_output[out] = '\0';
  m_iLength = out;
  return m_output.data();
}
