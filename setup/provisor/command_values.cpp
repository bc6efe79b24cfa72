/*
 * Decides whether outside text may enter a command line, script or settings line. The predicates
 * are plain functions that only answer yes or no; the CommandValueCheck methods pair each with a
 * rule text and hand both to Check. Check keeps one flag for the whole chain: the first refusal
 * clears it and is reported, and later calls add nothing. The caller chains its checks and must
 * ask Ok before it uses the values.
 */
#include "setup/provisor/command_values.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cctype>
#include <fstream>

#include "setup/provisor/debug_output.h"
#include "setup/provisor/generated_file.h"

namespace setup {

namespace {

// The cast matters because isalpha and isdigit are undefined for negative values, which a plain
// char above 0x7f can have.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsControl(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up are not control characters here, so UTF-8 text passes this test.
  return u < 0x20 || u == 0x7f;
}

// A letter (or "_" where allowed) first, then letters, digits and the given punctuation.
bool IsWord(const std::string& s, size_t longest, bool firstUnderscore, const char* restPunctuation) {
  if (s.empty() || s.size() > longest) return false;
  if (!IsLetter(s[0]) && !(firstUnderscore && s[0] == '_')) return false;
  // The first character is tested again here, so a leading "_" passes only if the punctuation also
  // contains it. Searching a std::string rather than using strchr keeps an embedded NUL from
  // matching the terminator.
  for (char c : s)
    if (!IsLetter(c) && !IsDigit(c) && std::string(restPunctuation).find(c) == std::string::npos) return false;
  return true;
}

bool IsHostName(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  size_t start = 0;
  for (;;) {
    size_t dot = host.find('.', start);
    std::string label = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // An empty label covers a leading dot, a final dot and two dots in a row: "a..b" gives "a", ""
    // and is refused.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!IsLetter(c) && !IsDigit(c) && c != '-') return false;
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

bool IsAddress(const std::string& host) {
  // Sized for IPv6, the larger of the two forms; the parsed bytes are not used, only the result.
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The value as the debug line shows it: control characters as \n, \r, \t or \xHH.
std::string Shown(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (IsControl(c)) {
      const char* hex = "0123456789abcdef";
      unsigned char u = static_cast<unsigned char>(c);
      // The high half and then the low half of the byte pick the digits: 0x1b gives 1 and 11,
      // shown as \x1b.
      out += std::string("\\x") + hex[u >> 4] + hex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool IsSqlName(const std::string& name) { return IsWord(name, 128, true, "_"); }

bool IsOracleName(const std::string& name) { return IsWord(name, 128, false, "_$#"); }

bool IsPortText(const std::string& port) {
  // At most five digits also keeps stol below from overflowing. Leading zeros are allowed, so
  // "00080" is port 80, while "0" and "65536" fail the range test.
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (!IsDigit(c)) return false;
  long value = std::stol(port);
  return value > 0 && value <= 65535;
}

bool IsServerText(const std::string& text) {
  // SQL Server's own form for a port: a comma and digits only.
  size_t comma = text.find(',');
  // Takes "db\SQL1,1433" apart from the right: the port is "1433", the server "db\SQL1", then the
  // host "db" and the instance "SQL1". A second comma falls into the port text and is refused
  // there.
  if (comma != std::string::npos && !IsPortText(text.substr(comma + 1))) return false;
  const std::string server = text.substr(0, comma);
  size_t slash = server.find('\\');
  std::string host = server.substr(0, slash);
  // An IPv6 address may stand in brackets, as it does before a port in a URL.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    unsigned char buffer[sizeof(in6_addr)];
    if (inet_pton(AF_INET6, host.c_str(), buffer) != 1) return false;
  }
  if (slash != std::string::npos && !IsWord(server.substr(slash + 1), 16, true, "_$")) return false;
  return host == "(local)" || host == "." || IsHostName(host) || IsAddress(host);
}

// Looser than IsHostName: "_" is allowed and labels have no length limit, so net service names and
// bare port numbers pass too.
bool IsHostText(const std::string& text) {
  if (text.empty() || text[0] == '-' || text.find("..") != std::string::npos) return false;
  for (char c : text)
    if (!IsLetter(c) && !IsDigit(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

bool IsQuotedText(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c == '"' || c == '\'' || IsControl(c)) return false;
  return true;
}

// IsQuotedText comes first because it refuses the empty text, on which back() is undefined.
bool IsPathText(const std::string& path) { return IsQuotedText(path) && path.back() != '\\'; }

bool IsFileNameText(const std::string& name) {
  return IsPathText(name) && name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
}

bool IsDataSourceName(const std::string& name) {
  // The empty test stands first so that name[0] and back() are reached only with at least one
  // character.
  if (name.empty() || name.size() > kLongestDataSourceName || !(IsLetter(name[0]) || IsDigit(name[0])) ||
      name.back() == ' ' || name.find("..") != std::string::npos)
    return false;
  // The sections of odbc.ini that are no data source (the manager compares names in any case).
  for (const char* reserved : {"ODBC Data Sources", "ODBC", "Default"})
    if (strcasecmp(name.c_str(), reserved) == 0) return false;
  for (char c : name)
    if (!IsLetter(c) && !IsDigit(c) && c != ' ' && c != '_' && c != '-' && c != '.') return false;
  return true;
}

// An empty text passes, and the tab is the one control character let through.
bool IsLineText(const std::string& text) {
  for (char c : text)
    if (IsControl(c) && c != '\t') return false;
  return true;
}

CommandValueCheck::CommandValueCheck(std::string call, std::string logPath)
    : m_sCall(std::move(call)), m_sLogPath(std::move(logPath)) {}

CommandValueCheck& CommandValueCheck::Check(bool accepted, const char* what, const std::string& value,
                                            const char* rule, bool show) {
  // After a refusal the flag stays false and the remaining checks return here, so only the first
  // refused value is reported.
  if (!m_bOk || accepted) return *this;
  m_bOk = false;
  // A line reads: call, colon, the argument's name, the value in quotes, then the rule. With
  // `show` false the value is left out, which keeps passwords out of the debug output and the log.
  std::string line = m_sCall + ": " + what + (show ? " \"" + Shown(value) + "\"" : std::string()) + " is refused (" +
                     rule + "); nothing was run";
  OutputDebugText(line);
  if (!m_sLogPath.empty()) AppendSetUpLog(m_sLogPath, line + "\n");
  return *this;
}

CommandValueCheck& CommandValueCheck::SqlName(const char* what, const std::string& value) {
  return Check(IsSqlName(value), what, value, "a name is a letter or \"_\" and then letters, digits and \"_\"");
}

CommandValueCheck& CommandValueCheck::OracleName(const char* what, const std::string& value) {
  return Check(IsOracleName(value), what, value, "a name is a letter and then letters, digits, \"_\", \"$\" and \"#\"");
}

CommandValueCheck& CommandValueCheck::Server(const char* what, const std::string& value) {
  return Check(IsServerText(value), what, value,
               "a server is a host name or address, optionally \\instance, optionally a comma and a port");
}

CommandValueCheck& CommandValueCheck::Host(const char* what, const std::string& value) {
  return Check(IsHostText(value), what, value, "letters, digits, \".\", \"_\" and \"-\" only");
}

CommandValueCheck& CommandValueCheck::Port(const char* what, const std::string& value) {
  return Check(IsPortText(value), what, value, "a port is 1 to 65535 in digits");
}

CommandValueCheck& CommandValueCheck::Path(const char* what, const std::string& value) {
  // Two steps give two messages: a quote or control character is refused by the first, and
  // "C:\kit\" passes it but fails the second with the backslash rule. When the first refuses, the
  // second stays silent.
  return QuotedText(what, value)
      .Check(IsPathText(value), what, value, "a path may not end in a backslash, which would take the quote after it");
}

CommandValueCheck& CommandValueCheck::Folder(const char* what, const std::string& value) {
  return QuotedText(what, value);
}

CommandValueCheck& CommandValueCheck::QuotedText(const char* what, const std::string& value) {
  return Check(IsQuotedText(value), what, value, "it may hold no quote or control character");
}

CommandValueCheck& CommandValueCheck::FileName(const char* what, const std::string& value) {
  return Check(IsFileNameText(value), what, value, "a file name inside the folder, without quotes or separators");
}

CommandValueCheck& CommandValueCheck::DataSourceName(const char* what, const std::string& value) {
  return Check(IsDataSourceName(value), what, value,
               "at most 32 letters, digits, inner blanks, \"_\", \"-\" and \".\", and no section name of odbc.ini "
               "(\"ODBC Data Sources\", \"ODBC\", \"Default\")");
}

CommandValueCheck& CommandValueCheck::Line(const char* what, const std::string& value) {
  return Check(IsLineText(value), what, value, "a line holds no line break or control character");
}

CommandValueCheck& CommandValueCheck::OdbcLine(const char* what, size_t lineLength) {
  // The rule text is built at run time and lives until this method returns, long enough because
  // Check copies it into its line. A length of 999 is accepted, 1000 refused.
  const std::string rule = "its line of odbc.ini would hold " + std::to_string(lineLength) +
                           " characters; the ODBC manager keeps " + std::to_string(kLongestOdbcLine);
  return Check(lineLength <= kLongestOdbcLine, what, "", rule.c_str(), false);
}

}  // namespace setup

namespace setup {

CommandValueCheck& CommandValueCheck::Secret(const char* what, const std::string& value) {
  // The tab needs its own test since IsLineText lets it through. A single quote and an empty
  // password are accepted.
  return Check(value.find('"') == std::string::npos && IsLineText(value) && value.find('\t') == std::string::npos,
               what, value, "it may hold no double quote or control character", false);
}

}  // namespace setup
