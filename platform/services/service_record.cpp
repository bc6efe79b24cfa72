/*
 * Converts a service record to "key=value" lines and back. The writer emits a fixed order, but the
 * reader matches by key, so lines may come in any order and a repeated key takes its last value. A
 * key absent from the text leaves that field at its default. A new field needs the same key
 * spelling in both methods to survive a round trip.
 */
#include "platform/services/service_record.h"

#include <cstdlib>
#include <sstream>

namespace platform::services {

namespace {

// Parsing stops at the first character that is not a digit, so "12x" gives 12 and "abc" gives 0;
// no error is reported.
unsigned long long Number(const std::string& text) {
  return text.empty() ? 0 : std::strtoull(text.c_str(), nullptr, 10);
}

}  // namespace

std::string ServiceRecord::ToText() const {
  std::ostringstream out;
  out << "Name=" << name << "\n"
      << "DisplayName=" << displayName << "\n"
      << "Command=" << command << "\n"
      << "Account=" << account << "\n"
      << "Description=" << description << "\n"
      << "StartType=" << startType << "\n"
      << "State=" << state << "\n"
      << "ControlsAccepted=" << controlsAccepted << "\n"
      << "ProcessId=" << processId << "\n"
      << "ProcessStart=" << processStart << "\n";
  return out.str();
}

std::optional<ServiceRecord> ServiceRecord::FromText(const std::string& text) {
  ServiceRecord r;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Splitting at the first '=' keeps later ones in the value: "Command=run --mode=fast" yields
    // "run --mode=fast".
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    if (key == "Name") r.name = value;
    else if (key == "DisplayName") r.displayName = value;
    else if (key == "Command") r.command = value;
    else if (key == "Account") r.account = value;
    else if (key == "Description") r.description = value;
    else if (key == "StartType") r.startType = static_cast<uint32_t>(Number(value));
    else if (key == "State") r.state = static_cast<uint32_t>(Number(value));
    else if (key == "ControlsAccepted") r.controlsAccepted = static_cast<uint32_t>(Number(value));
    else if (key == "ProcessId") r.processId = static_cast<int>(Number(value));
    else if (key == "ProcessStart") r.processStart = Number(value);
  }
  if (r.name.empty()) return std::nullopt;
  return r;
}

}  // namespace platform::services
