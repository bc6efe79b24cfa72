/*
 * Builds Error values by pairing a result code's fixed system text, empty for codes not listed,
 * with the caller's description.
 */
#include "platform/database/error.h"

namespace platform::database {

std::string SystemMessage(int32_t code) {
  // Codes are negative as int32_t; the cast lets them match the unsigned labels.
  switch (static_cast<uint32_t>(code)) {
    case 0x80004005u: return "Unspecified error";
    case 0x80020005u: return "Type mismatch.";
    case 0x8007000Eu: return "Not enough storage is available to complete this operation.";
    default: return "";
  }
}

Error MakeError(int32_t code, const std::string& description) {
  Error e;
  e.code = code;
  e.message = SystemMessage(code);
  e.description = description;
  return e;
}

}  // namespace platform::database
