// The one rule of every set-up program for outside values (names, servers, folders, lines)
// that go into a tool's command line, a script or a settings line: each is checked where it
// enters and refused before anything runs, never quoted or escaped. A refusal writes one
// debug line naming the call, the argument and why (and appends it to the set-up log when
// the call has one); the caller then answers its own failure code. Passwords are never
// checked here: they reach the tools through private files only. A value type used on the
// installer's thread; the checks themselves are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace setup {

// The system's "the parameter is incorrect", answered where a failure is a system error
// code or a tool's exit code.
inline constexpr int32_t kInvalidParameter = 87;
// Its COM form (E_INVALIDARG), answered where a failure is a COM result code.
inline constexpr int32_t kInvalidArgumentResult = static_cast<int32_t>(0x80070057);

// A database, table or log-in name of the SQL Server tools: a letter or "_", then letters,
// digits and "_", at most 128 characters.
bool IsSqlName(const std::string& name);
// An Oracle user or table name: a letter, then letters, digits, "_", "$" and "#", at most 128.
bool IsOracleName(const std::string& name);
// A server: a host name (dot-separated labels of letters, digits and inner "-"), an IPv4
// or IPv6 address (the latter also in brackets, "[::1]"), "(local)" or "."; optionally a
// backslash and an instance name (a letter or "_", then letters, digits, "_" and "$", at
// most 16); optionally a comma and a port (1 to 65535 in digits only), as SQL Server writes
// one where its browser service is off.
bool IsServerText(const std::string& server);
// A listener port: digits only, 1 to 65535.
bool IsPortText(const std::string& port);
// A host name or address alone, a net service name or a port: letters, digits, ".", "_"
// and "-", not beginning with "-" and without "..".
bool IsHostText(const std::string& text);
// A text that goes between quotes in a script or a control file: not empty, without quotes
// of either kind or control characters.
bool IsQuotedText(const std::string& text);
// A folder or file path, which may also go between quotes on a command line: a quoted text
// that does not end in a backslash (the Windows rules that split a command line read a
// backslash before the closing quote as a quote inside the word, so the next option would
// become part of the path).
bool IsPathText(const std::string& path);
// A file name inside a folder: a path text without "/" or "\" that is not "." or "..".
bool IsFileNameText(const std::string& name);
// The longest data-source name the ODBC manager connects to.
inline constexpr size_t kLongestDataSourceName = 32;
// A data-source name: at most kLongestDataSourceName letters, digits, blanks, "_", "-" and
// ".", beginning with a letter or digit, not ending in a blank (the manager trims the names
// it reads, so "[Fresh ]" could be neither found nor removed), without "..", and none of
// the sections odbc.ini keeps for itself ("ODBC Data Sources", "ODBC", "Default", any case).
bool IsDataSourceName(const std::string& name);
// A text that stays one line: no control characters.
bool IsLineText(const std::string& text);

// The longest line unixODBC reads back whole from odbc.ini: it cuts a longer one there and
// reads the rest as lines of their own, which then neither it nor DeleteDSN can remove.
inline constexpr size_t kLongestOdbcLine = 999;

// A checked value enclosed in double quotes, as the command lines write it.
inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

class CommandValueCheck {
 public:
  // `call` names the export in the debug line; `logPath`, when not empty, is the set-up log
  // that also gets the line.
  explicit CommandValueCheck(std::string call, std::string logPath = "");

  // Each checks one argument (`what` names it in the line, "the server") unless an earlier
  // one was refused already.
  CommandValueCheck& SqlName(const char* what, const std::string& value);
  CommandValueCheck& OracleName(const char* what, const std::string& value);
  CommandValueCheck& Server(const char* what, const std::string& value);
  CommandValueCheck& Host(const char* what, const std::string& value);
  CommandValueCheck& Port(const char* what, const std::string& value);
  CommandValueCheck& Path(const char* what, const std::string& value);
  // A folder that reaches a command line, script or file only joined to a name inside it
  // ("\\osql"): a quoted text that may end in a backslash, as a Windows installer passes its
  // folder properties (the join drops it).
  CommandValueCheck& Folder(const char* what, const std::string& value);
  CommandValueCheck& QuotedText(const char* what, const std::string& value);
  CommandValueCheck& FileName(const char* what, const std::string& value);
  CommandValueCheck& DataSourceName(const char* what, const std::string& value);
  CommandValueCheck& Line(const char* what, const std::string& value);
  // A value that makes a line of odbc.ini `lineLength` characters long: refused when the
  // line would be longer than kLongestOdbcLine. The line never shows the value.
  CommandValueCheck& OdbcLine(const char* what, size_t lineLength);
  // A password that goes into a statement between double quotes: no quote, no control
  // character. The line never shows it.
  CommandValueCheck& Secret(const char* what, const std::string& value);

  // True while every value checked so far was accepted.
  bool Ok() const { return m_bOk; }

 private:
  CommandValueCheck& Check(bool accepted, const char* what, const std::string& value, const char* rule,
                           bool show = true);

  std::string m_sCall;
  std::string m_sLogPath;
  bool m_bOk = true;
};

}  // namespace setup
