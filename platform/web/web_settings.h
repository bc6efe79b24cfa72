// The settings of one embedded web server, read from the registry key
// HKEY_LOCAL_MACHINE\SOFTWARE\Platform\Web\<service> ("TAV" or "TAVTools"), and the port of
// the management server's event receiver. Plain values; any thread may load them.
#pragma once

#include <string>

namespace platform::web {

inline constexpr const char* kWebKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web";
inline constexpr int kDefaultEventPort = 280;

struct WebSettings {
  std::string bindAddress = "127.0.0.1";
  int port = 8410;              // 0 binds any free port (tests)
  std::string user;             // empty: no account, loopback peers only
  std::string passwordHash;     // crypt(3) form; never the password itself
  // The address browsers use when a reverse proxy serves the pages ("https://perf.example.org");
  // its host and origin count as the server's own. Empty: none.
  std::string publicOrigin;
  // The address of the reverse proxy that serves the pages ("127.0.0.1"), whose
  // X-Forwarded-For names the client; its own connections count under a cap of their own, not
  // one address's. Empty: none.
  std::string reverseProxy;

  bool HasAccount() const { return !user.empty(); }

  // Values Port, BindAddress, User, PasswordHash, PublicOrigin and ReverseProxy of kWebKey\<serviceName>. A missing or
  // unreadable Port gives 8411 for "TAVTools" and 8410 for any other service.
  static WebSettings Load(const std::string& serviceName);
};

// kWebKey value EventPort; 280 when missing or not a port number.
int EventPort();

}  // namespace platform::web
