/*
 * Decides whether the installer may go on, from the kernel release and from an account's log-on.
 * CheckKernelRelease and CheckAccount take the machine's facts as arguments, while
 * IsValidOperatingSystem and ValidAccountOnThisHost fetch them from uname, gethostname and PAM and
 * pass them in. Nothing is kept between calls: the settings are read again each time.
 */
#include "setup/provisor/system_checks.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <strings.h>

#include "platform/registry/registry.h"
#include "setup/provisor/registry_strings.h"

namespace setup {

namespace {

// "major.minor" at the head of a release text.
bool ParseVersion(const std::string& text, long* major, long* minor) {
  const char* p = text.c_str();
  // The digit tests keep out the blanks and signs strtol would accept. Text after the minor is
  // ignored, so "6.1.0-18-amd64" gives 6 and 1.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  char* end = nullptr;
  *major = std::strtol(p, &end, 10);
  if (*end != '.' || !std::isdigit(static_cast<unsigned char>(end[1]))) return false;
  *minor = std::strtol(end + 1, &end, 10);
  // strtol answers LONG_MAX on overflow, so an oversized number counts as unreadable.
  return *major != LONG_MAX && *minor != LONG_MAX;
}

}  // namespace

int32_t CheckKernelRelease(const std::string& release, const std::string& minimum) {
  long major = 0, minor = 0, wantMajor = 0, wantMinor = 0;
  if (!ParseVersion(release, &major, &minor)) return -1;
  if (!ParseVersion(minimum, &wantMajor, &wantMinor)) ParseVersion(kDefaultMinimumKernel, &wantMajor, &wantMinor);
  // Numbers are compared, not text: 5.4 against 5.10 has equal majors and 4 < 10, so -2, while 6.1
  // passes on its major alone.
  if (major != wantMajor) return major > wantMajor ? 1 : -2;
  return minor >= wantMinor ? 1 : -2;
}

int32_t IsValidOperatingSystem() {
  utsname name{};
  if (uname(&name) != 0) return -1;
  std::string minimum = platform::registry::ReadSetting(kSetupSettingsKey, "MinimumKernel", kDefaultMinimumKernel);
  return CheckKernelRelease(name.release, minimum);
}

std::string ThisHostName() {
  char name[256] = {};
  // The byte held back keeps the name zero-terminated even when it is cut off.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

int32_t CheckAccount(const char* domain, const char* user, const char* password,
                     AccountAuthenticator& authenticator, const std::string& hostName) {
  if (domain == nullptr || *domain == '\0' || user == nullptr || *user == '\0') return -1;
  std::string sDomain = domain;
  // With an empty hostName only "." marks a local user.
  bool local = sDomain == "." || (!hostName.empty() && strcasecmp(sDomain.c_str(), hostName.c_str()) == 0);
  std::string account = local ? std::string(user) : sDomain + "\\" + user;
  std::string service = platform::registry::ReadSetting(kSetupSettingsKey, "PamService", kDefaultPamService);
  return authenticator.Authenticate(service, account, password == nullptr ? "" : password) ? 1 : 0;
}

int32_t ValidAccountOnThisHost(const char* domain, const char* user, const char* password) {
  PamAuthenticator pam;
  return CheckAccount(domain, user, password, pam, ThisHostName());
}

}  // namespace setup
