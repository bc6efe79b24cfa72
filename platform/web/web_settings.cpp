/*
 * Reads web-server settings from the registry and falls back to defaults instead of reporting an
 * error. Both port readers share one strict parser, which gives nothing for bad text and leaves
 * the fallback to its caller.
 */
#include "platform/web/web_settings.h"

#include <strings.h>

#include <optional>

#include "platform/registry/registry.h"

namespace platform::web {

namespace {

std::optional<int> ParsePort(const std::optional<std::string>& text) {
  // At most five characters keep the value within 99999, so the int cannot overflow before the
  // range check; "65536" passes here and fails there.
  if (!text || text->empty() || text->size() > 5) return std::nullopt;
  int value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

}  // namespace

WebSettings WebSettings::Load(const std::string& serviceName) {
  namespace reg = platform::registry;
  WebSettings s;
  const std::string key = std::string(kWebKey) + "\\" + serviceName;
  s.port = strcasecmp(serviceName.c_str(), "TAVTools") == 0 ? 8411 : 8410;
  // A stored "0" parses, so it replaces the default here.
  if (auto port = ParsePort(reg::ReadString(key, "Port"))) s.port = *port;
  s.bindAddress = reg::ReadSetting(key, "BindAddress", "127.0.0.1");
  s.user = reg::ReadString(key, "User").value_or("");
  s.passwordHash = reg::ReadString(key, "PasswordHash").value_or("");
  s.publicOrigin = reg::ReadString(key, "PublicOrigin").value_or("");
  s.reverseProxy = reg::ReadString(key, "ReverseProxy").value_or("");
  return s;
}

int EventPort() {
  auto port = ParsePort(platform::registry::ReadString(kWebKey, "EventPort"));
  // Zero parses but is refused here, so "0" gives 280.
  return port && *port != 0 ? *port : kDefaultEventPort;
}

}  // namespace platform::web
