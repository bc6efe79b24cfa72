// The product's services as the installer sets them up: install, start, stop and status
// through the service control manager, and the account a service runs under. Results are
// 0 or the manager's error numbers. Stateless; the installer's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace setup {

// The account text: ".\user" when the domain is this computer's name (any case) or absent
// while a user is given; "domain\user" for any other domain (an empty one gives "\user");
// nullopt (the local system account) when domain and user are both absent.
std::optional<std::string> ServiceAccount(const char* domain, const char* user, const std::string& computerName);

int32_t InstallService(const char* name, const char* displayName, const char* domain, const char* user,
                       const char* password, const char* programPath, uint32_t serviceType, uint32_t startType,
                       const char* description, const char* dependencies);
int32_t StartNamedService(const char* name);
int32_t StopNamedService(const char* name);
// The current state (1 to 7) or the manager's error number.
int32_t NamedServiceStatus(const char* name);

}  // namespace setup
