// The checks the installer makes before it installs: the platform gate (kernel release
// against the setting MinimumKernel, default "5.10") and the account check (PAM, service
// from the setting PamService, default "login"). Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "setup/provisor/account_authenticator.h"

namespace setup {

inline constexpr const char* kDefaultMinimumKernel = "5.10";
inline constexpr const char* kDefaultPamService = "login";

// 1 when the release ("6.1.0-18-amd64") is at least the minimum ("5.10"); -2 below it; -1
// when the release cannot be read. A minimum that cannot be read counts as the default.
int32_t CheckKernelRelease(const std::string& release, const std::string& minimum);
// CheckKernelRelease on this machine's release and the setting.
int32_t IsValidOperatingSystem();

// 1 valid, 0 not valid, -1 when domain or user is missing or empty (no PAM call then).
// A domain "." or equal to this host's name (any case) names a local user; any other domain
// is passed as "DOMAIN\user". A missing password counts as empty.
int32_t CheckAccount(const char* domain, const char* user, const char* password,
                     AccountAuthenticator& authenticator, const std::string& hostName);
// CheckAccount through PAM with this host's name and the service setting.
int32_t ValidAccountOnThisHost(const char* domain, const char* user, const char* password);

// This machine's host name ("" when it cannot be read).
std::string ThisHostName();

}  // namespace setup
