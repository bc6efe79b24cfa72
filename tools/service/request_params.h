// The parameters a Tools page posts with a request ("name=value" pairs joined by "&"),
// split once into pairs whose values are URL-decoded and whose names stay as sent. Built by
// one request handler from its posted text and then only read; owned by that handler's
// thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

class RequestParams {
 public:
  RequestParams() = default;
  explicit RequestParams(const std::string& text) { Parse(text); }

  // Empties the list and fills it from the text. Parsing stops at the first pair without
  // "=" or with an empty name; a value ends at the next "&", else at the next line feed,
  // else at the end of the text.
  void Parse(const std::string& text);
  // The value of the first pair of this name in the text (names compared without regard to
  // ASCII case); "" when there is none.
  std::string Get(const std::string& name) const;
  void Clear() { m_vPairs.clear(); }

 private:
  std::vector<std::pair<std::string, std::string>> m_vPairs;  // in the order of the text
};

// "+" becomes a blank, then "%" and two hexadecimal digits become that byte; a byte
// produced is not decoded again, and a "%" without two hexadecimal digits stays as it
// stands. A decoded zero byte ends the text, as it would end the posted C text.
void UrlDecodeInPlace(std::string& text);
