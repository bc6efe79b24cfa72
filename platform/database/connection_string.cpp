/*
 * Splits a connection string into key and value pairs in one pass from left to right, then settles
 * which provider and catalog it means. The constructor does all the parsing; the object afterwards
 * answers from the fields it filled. Nothing is reported as an error: unknown keys are skipped,
 * and a tail without "=" ends the scan.
 */
#include "platform/database/connection_string.h"

#include <cctype>

namespace platform::database {

namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  // An empty or all-blank text has to leave here, as substr would throw with npos as its start.
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::string LowerText(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

ConnectionString::ConnectionString(const std::string& text) {
  std::string provider, initialCatalog, dataSource;
  size_t i = 0;
  while (i < text.size()) {
    size_t eq = text.find('=', i);
    if (eq == std::string::npos) break;
    std::string key = LowerText(Trim(text.substr(i, eq - i)));
    size_t v = eq + 1;
    while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) ++v;
    std::string value;
    if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
      // A quoted value ends at a lone closing quote; a doubled one stands for the quote.
      char q = text[v];
      size_t e = v + 1;
      for (; e < text.size(); ++e) {
        if (text[e] != q) {
          value += text[e];
        } else if (e + 1 < text.size() && text[e + 1] == q) {
          value += q;
          ++e;
        } else {
          break;
        }
      }
      // The search starts at the closing quote, so a ";" inside the quotes does not end the pair;
      // an unclosed quote takes the rest of the text.
      size_t semi = e >= text.size() ? std::string::npos : text.find(';', e);
      i = semi == std::string::npos ? text.size() : semi + 1;
    } else {
      size_t semi = text.find(';', v);
      value = Trim(text.substr(v, (semi == std::string::npos ? text.size() : semi) - v));
      i = semi == std::string::npos ? text.size() : semi + 1;
    }
    // When a key comes twice the last one counts, even with an empty value.
    if (key == "provider") provider = LowerText(value);
    else if (key == "initial catalog" || key == "database") initialCatalog = value;
    else if (key == "data source" || key == "server") dataSource = value;
    else if (key == "user id" || key == "uid") m_sUser = value;
    else if (key == "password" || key == "pwd") m_bHasPassword = !value.empty();
  }
  // Decided after the loop because the provider may be named after the catalog keys. A suffix
  // needs its dot: "SQLOLEDB.1" matches, "sqloledb1" is Unknown.
  if (provider.empty()) {
    m_eProvider = Provider::None;
  } else if (provider == "sqloledb" || provider.rfind("sqloledb.", 0) == 0) {
    m_eProvider = Provider::SqlServer;
    m_sCatalog = initialCatalog;
  } else if (provider == "oraoledb.oracle" || provider.rfind("oraoledb.oracle.", 0) == 0) {
    m_eProvider = Provider::Oracle;
    m_sCatalog = dataSource;
  } else {
    m_eProvider = Provider::Unknown;
  }
}

}  // namespace platform::database
