// The parameters of one request-tag call: the query text of a GET or the posted form text of
// a POST, cut into name=value pairs at every "&" first, each name and value URL-decoded
// afterwards, so that an encoded "&" or "=" inside a value stays part of that value. Names
// match exactly (case-sensitive, whole name). The engine's and the Tools service's request
// tags read their forms with it. Built once per request and then only read; owned by the
// handler's thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

class DecodedQuery {
 public:
  explicit DecodedQuery(const std::string& text);

  // The value of the first parameter of this name; "" when there is none.
  std::string GetParam(const std::string& name) const;
  // The non-empty values of every parameter of this name, in order of occurrence (the list
  // pages send one per selected row).
  std::vector<std::string> GetParamValues(const std::string& name) const;
  // Whether a parameter of this name was sent at all (also with an empty value).
  bool HasParam(const std::string& name) const;

  const std::vector<std::pair<std::string, std::string>>& GetPairs() const { return m_vPairs; }

 private:
  std::vector<std::pair<std::string, std::string>> m_vPairs;  // decoded name, decoded value
};

// "+" becomes a blank; "%" and two hexadecimal digits become that byte, except a zero byte,
// which is dropped; a "%" not followed by two hexadecimal digits is kept as it stands.
std::string UrlDecode(const std::string& text);
// One byte from two hexadecimal digits ('0'-'9', 'a'-'f', 'A'-'F'); the callers check the
// digits first.
unsigned char HexPairToByte(char high, char low);
// A decimal number as the pages send it: optional leading white space and sign, then the
// leading digits; 0 when there are none; kept within the range of int.
int ParamToInt(const std::string& text);
