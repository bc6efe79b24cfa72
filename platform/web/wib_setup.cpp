/*
 * Fills in missing registry defaults for both web servers, one value at a time, leaving present
 * ones alone.
 */
#include "platform/web/wib_setup.h"

#include <string>

#include "platform/registry/registry.h"
#include "platform/web/web_settings.h"

extern "C" int32_t WibSetupSetupFromWizard(const WIBSETUP_RECORD* record) {
  namespace reg = platform::registry;
  if (record == nullptr) return 87;
  struct Default {
    const char* service;
    uint32_t port;
  } defaults[] = {{"TAV", 8410}, {"TAVTools", 8411}};
  int32_t result = 0;
  for (const auto& d : defaults) {
    std::string key = std::string(platform::web::kWebKey) + "\\" + d.service;
    // The write runs only when the read finds nothing; a failure marks the result, but the
    // remaining values are still tried.
    if (!reg::ReadValue(key, "Port") && !reg::WriteDword(key, "Port", d.port)) result = 1;
    if (!reg::ReadValue(key, "BindAddress") && !reg::WriteString(key, "BindAddress", "127.0.0.1")) result = 1;
  }
  return result;
}
