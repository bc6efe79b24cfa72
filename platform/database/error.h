// An error as the database stand-in reports it, in the shape ADO gives one: a 32-bit result
// code, the system's message text for that code and the provider's description. A value
// type; any thread. No connection string, password or community is ever put into one.
#pragma once

#include <cstdint>
#include <string>

namespace platform::database {

// Result codes used by the stand-in (the values ADO and its providers use).
inline constexpr int32_t kErrUnspecified = static_cast<int32_t>(0x80004005);     // E_FAIL
inline constexpr int32_t kErrTypeMismatch = static_cast<int32_t>(0x80020005);    // null or unconvertible value
inline constexpr int32_t kErrCommand = static_cast<int32_t>(0x80040E14);         // statement failed
inline constexpr int32_t kErrIntegrity = static_cast<int32_t>(0x80040E2F);       // constraint violated
inline constexpr int32_t kErrTimeout = static_cast<int32_t>(0x80040E31);         // command time-out
inline constexpr int32_t kErrNoTable = static_cast<int32_t>(0x80040E37);         // unknown table
inline constexpr int32_t kErrInvalidArgument = static_cast<int32_t>(0x800A0BB9);
inline constexpr int32_t kErrNoCurrentRecord = static_cast<int32_t>(0x800A0BCD);
inline constexpr int32_t kErrItemNotFound = static_cast<int32_t>(0x800A0CC1);
inline constexpr int32_t kErrObjectClosed = static_cast<int32_t>(0x800A0E78);
inline constexpr int32_t kErrObjectOpen = static_cast<int32_t>(0x800A0E79);
inline constexpr int32_t kErrProviderNotFound = static_cast<int32_t>(0x800A0E7A);
inline constexpr int32_t kErrCannotRestart = static_cast<int32_t>(0x80040E18);   // forward-only, left its first record
inline constexpr int32_t kErrCannotFetchBackwards = static_cast<int32_t>(0x80040E24);
inline constexpr int32_t kErrTransactionActive = static_cast<int32_t>(0x8004D013);

struct Error {
  int32_t code = 0;           // 0: no error
  std::string message;        // SystemMessage(code); empty where the system has no text
  std::string description;    // the provider's text; may be empty
};

// The system's message text for a result code, without a trailing line break; empty when
// the system has none (the caller then writes its own fallback).
std::string SystemMessage(int32_t code);

// An Error with the code's system message and the given description.
Error MakeError(int32_t code, const std::string& description);

}  // namespace platform::database
