// Decodes one standard Base64 text (alphabet of RFC 4648 with "=" padding; characters
// outside the alphabet, line breaks included, are skipped) into bytes, followed by a zero
// byte. The decoder owns its output, which stays valid until the decoder is destroyed.
// One decoder per text; not shared between threads.
#pragma once

#include <cstddef>
#include <vector>

class Base64Decoder {
 public:
  Base64Decoder() = default;
  virtual ~Base64Decoder() = default;
  Base64Decoder(const Base64Decoder&) = delete;
  Base64Decoder& operator=(const Base64Decoder&) = delete;

  // The decoded bytes, zero-terminated. An incomplete last group is dropped; a pad ends the
  // output after the group's defined bytes (a pad in the first or second place of a group
  // gives nothing for that group). Null, after "Error decoding string." on standard output,
  // when no memory for the output can be had. Never reads past the terminating zero.
  const char* Decode(const char* encoded);
  // Bytes decoded by the last Decode, without the terminating zero.
  size_t GetLength() const { return m_iLength; }

 private:
  std::vector<char> m_output;
  size_t m_iLength = 0;
};
