/*
 * Tests Base64Decoder on whole, padded, broken and long inputs. Decode returns text that ends with
 * a zero byte and is read from the decoder, and GetLength gives its size, which is needed when the
 * data itself holds zero bytes.
 */
#include "foundation/base64_decoder.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Base64Decoder, Decodes) {
  struct Case {
    const char* name;
    const char* encoded;
    std::string want;  // the whole output, embedded zero bytes included
  } cases[] = {
      {"empty", "", ""},
      {"three bytes", "cHVibGlj", "public"},
      {"line breaks and blanks between groups", "cHVi\r\nbGlj\n Y29t bXVu\naXR5", "publiccommunity"},
      {"one pad", "QUI=", "AB"},
      {"two pads", "QQ==", "A"},
      {"text after a pad is ignored", "QQ==QUJD", "A"},
      {"incomplete last group dropped", "QUJDRA", "ABC"},
      {"lone character", "Q", ""},
      {"pad in the first place", "=QUJ", ""},
      {"pad in the second place", "Q=JD", ""},
      {"zero byte", "AEFC", std::string("\0AB", 3)},
      {"bytes above 0x7F", "/+7/", "\xFF\xEE\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Base64Decoder decoder;
    const char* out = decoder.Decode(c.encoded);
    ASSERT_NE(nullptr, out);
    // The length is passed because a string made from the pointer alone would stop at the first
    // zero byte.
    EXPECT_EQ(c.want, std::string(out, decoder.GetLength()));
    EXPECT_EQ('\0', out[decoder.GetLength()]);
  }
  Base64Decoder decoder;
  // "AEFC" decodes to the bytes 0, 'A' and 'B', so a reader without the length sees empty text.
  EXPECT_EQ(std::string(), decoder.Decode("AEFC")) << "a zero byte ends the text for its readers";
}

TEST(Base64Decoder, LongTextsHaveNoLimit) {
  std::string encoded;
  for (int i = 0; i < 400; ++i) encoded += "QUJD";  // 1600 characters: "ABC" x 400
  Base64Decoder decoder;
  std::string decoded = decoder.Decode(encoded.c_str());
  ASSERT_EQ(1200u, decoded.size());
  // 400 groups of three bytes make 1200, so position 1194 starts the last six.
  EXPECT_EQ("ABCABC", decoded.substr(1194));
}

}  // namespace
