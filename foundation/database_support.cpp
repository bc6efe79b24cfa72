/*
 * Turns raw input from outside the program (a settings file, database errors, tool output,
 * settings values) into the forms the database interfaces use. Most of the functions are pure text
 * steps; the time-out reader also touches the disk, and the tool runner starts a process whose
 * output the blank-removing helpers can then trim.
 */
#include "foundation/database_support.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "foundation/text_helpers.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"

namespace {

constexpr int32_t kDefaultQueryTimeout = 60;
constexpr const char* kDefaultQueryTimeoutText = "Query_Timeout_Value=60";

}  // namespace

int32_t ReadQueryTimeoutFile() {
  std::string path = platform::paths::Join(GetExtensionBase(), "\\Query_Timeout.txt");
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    // "x": a file that exists but cannot be read is never overwritten.
    if (std::FILE* created = std::fopen(path.c_str(), "wx")) {
      std::fputs(kDefaultQueryTimeoutText, created);
      std::fclose(created);
    }
    return kDefaultQueryTimeout;
  }
  std::string text;
  // A line longer than 199 characters arrives in several pieces, which the loop joins again.
  char piece[200];
  while (std::fgets(piece, sizeof piece, file)) text += piece;
  std::fclose(file);

  // "Query_Timeout_Value=60" leaves "60"; a second "=" would stay in the value and fail the digit
  // test.
  size_t eq = text.find('=');
  std::string value = eq == std::string::npos ? text : text.substr(eq + 1);
  RemoveBlanks(value);
  // Ten digits are enough for the largest 32-bit value, 2147483647, and keep the parsed number far
  // inside 64 bits, so the range test below sees the true value.
  bool digits = !value.empty() && value.size() <= 10;
  for (char c : value) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  int64_t seconds = digits ? ParseDigits(value) : 0;
  if (seconds <= 0 || seconds > std::numeric_limits<int32_t>::max()) return kDefaultQueryTimeout;
  return static_cast<int32_t>(seconds);
}

ComErrorText DescribeComError(const platform::database::Error& error) {
  ComErrorText out;
  uint32_t code = static_cast<uint32_t>(error.code);
  // For example, 0x80040E14 gives 0x14, which is 20, so different codes can share a number.
  out.iNumber = static_cast<int32_t>(code & 0xFFu);
  out.sMessage = error.message;
  // Removes one line end, the line feed before the carriage return because it comes last.
  if (!out.sMessage.empty() && out.sMessage.back() == '\n') out.sMessage.pop_back();
  if (!out.sMessage.empty() && out.sMessage.back() == '\r') out.sMessage.pop_back();
  if (out.sMessage.empty()) {
    char text[64];
    // The fallback number counts from 0x80040200: 0x80040E14 becomes "IDispatch error #3092".
    if (code >= 0x80040201u && code <= 0x8004FFFFu)
      std::snprintf(text, sizeof text, "IDispatch error #%d", static_cast<int>(code - 0x80040200u));
    else
      std::snprintf(text, sizeof text, "Unknown error 0x%0lX", static_cast<unsigned long>(code));
    out.sMessage = text;
  }
  out.sDescription = error.description;
  return out;
}

bool RunToolForOutput(const std::string& program, const std::vector<std::string>& arguments,
                      std::string* pOutput) {
  platform::process::RunResult result = platform::process::Run(program, arguments);
  // On failure *pOutput keeps its old content. The tool's exit code is not looked at here.
  if (!result.started || result.timedOut) return false;
  *pOutput = std::move(result.output);
  return true;
}

std::string FirstLineWithoutBlanks(const std::string& output) {
  std::string line = output.substr(0, output.find('\n'));
  RemoveBlanks(line);
  return line;
}

std::string WithoutBlanks(std::string output) {
  RemoveBlanks(output);
  return output;
}

std::string TextAfterSeparator(const std::string& value) {
  size_t slash = value.find('\\');
  if (slash == std::string::npos) return value;
  return slash + 2 <= value.size() ? value.substr(slash + 2) : std::string();
}

std::string ConnectionValue(const std::string& value) {
  // Must come first: front() and back() below need at least one character.
  if (value.empty()) return value;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  bool quote = value.find(';') != std::string::npos || blank(value.front()) || blank(value.back()) ||
               value.front() == '"' || value.front() == '\'';
  if (!quote) return value;
  // A value such as a"b;c goes between single quotes, so its own double quote does not end it.
  char q = value.find('"') == std::string::npos ? '"' : '\'';
  return q + value + q;
}

std::vector<std::string> PasswordKeyArguments(const std::string& hostName) {
  std::vector<std::string> args{"-e"};
  if (!hostName.empty()) args.push_back(hostName);
  return args;
}

std::vector<std::string> PasswordLookupArguments(const std::string& storeKey, const std::string& keyText) {
  std::vector<std::string> args{"-l", "-x", storeKey, "-k"};
  if (!keyText.empty()) args.push_back(keyText);
  return args;
}
