/*
 * Carries out the installer's service work through the service control manager. Start, stop and
 * status share OnService, which opens the handles, runs a small action and closes them again,
 * while InstallService opens the manager itself because its service does not exist yet. Nothing
 * here waits for a service to change state; a caller that needs to know asks NamedServiceStatus.
 */
#include "setup/provisor/service_setup.h"

#include <strings.h>

#include "platform/services/service_api.h"
#include "setup/provisor/command_values.h"
#include "setup/provisor/system_checks.h"

namespace setup {

namespace {

bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

// Opens the manager and the service, runs `action` on the service handle, closes both.
template <typename Action>
int32_t OnService(const char* name, Action action) {
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return static_cast<int32_t>(GetLastServiceError());
  SC_HANDLE service = OpenService(manager, name == nullptr ? "" : name, SERVICE_ALL_ACCESS);
  if (service == nullptr) {
    // The error is read before the manager handle is closed, since a later service call may
    // replace the last error.
    int32_t error = static_cast<int32_t>(GetLastServiceError());
    CloseServiceHandle(manager);
    return error;
  }
  int32_t result = action(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return result;
}

}  // namespace

std::optional<std::string> ServiceAccount(const char* domain, const char* user, const std::string& computerName) {
  std::string sUser = user == nullptr ? "" : user;
  if (domain == nullptr) {
    if (sUser.empty()) return std::nullopt;
    return ".\\" + sUser;
  }
  if (*domain != '\0' && strcasecmp(domain, computerName.c_str()) == 0) return ".\\" + sUser;
  return std::string(domain) + "\\" + sUser;
}

int32_t InstallService(const char* name, const char* displayName, const char* domain, const char* user,
                       const char* password, const char* programPath, uint32_t serviceType, uint32_t startType,
                       const char* description, const char* dependencies) {
  // These two negative results are this function's own and come before anything is opened, so they
  // cannot be mistaken for an error number of the manager.
  if (Empty(name)) return -1;
  if (Empty(displayName)) return -2;
  // A std::string must not be built from a null pointer, so an absent optional value is checked as
  // empty text.
  auto text = [](const char* t) { return t == nullptr ? std::string() : std::string(t); };
  // Each becomes a line of the service's record.
  if (!CommandValueCheck("ServiceInstall")
           .Line("the service name", name)
           .Line("the display name", displayName)
           .Line("the domain", text(domain))
           .Line("the user", text(user))
           .Line("the program path", text(programPath))
           .Line("the description", text(description))
           .Ok())
    return kInvalidParameter;
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return static_cast<int32_t>(GetLastServiceError());
  std::optional<std::string> account = ServiceAccount(domain, user, ThisHostName());
  // Without an account both the account and the password go in as null, so a password given alone
  // is dropped. The dependencies stay a raw pointer: CreateService takes a list of zero-ended
  // names closed by one more zero, which a std::string copy would cut after the first name.
  SC_HANDLE service = CreateService(manager, name, displayName, SERVICE_ALL_ACCESS, serviceType, startType,
                                    SERVICE_ERROR_IGNORE, programPath == nullptr ? "" : programPath, nullptr, nullptr,
                                    dependencies, account ? account->c_str() : nullptr,
                                    account ? password : nullptr);
  int32_t result = 0;
  if (service != nullptr) {
    ChangeServiceDescription(service, description);  // a description that cannot be set fails nothing
    CloseServiceHandle(service);
  } else {
    result = static_cast<int32_t>(GetLastServiceError());
  }
  CloseServiceHandle(manager);
  return result;
}

int32_t StartNamedService(const char* name) {
  return OnService(name, [](SC_HANDLE s) {
    return StartService(s, 0, nullptr) ? 0 : static_cast<int32_t>(GetLastServiceError());
  });
}

int32_t StopNamedService(const char* name) {
  return OnService(name, [](SC_HANDLE s) {
    SERVICE_STATUS status{};
    return ControlService(s, SERVICE_CONTROL_STOP, &status) ? 0 : static_cast<int32_t>(GetLastServiceError());
  });
}

int32_t NamedServiceStatus(const char* name) {
  return OnService(name, [](SC_HANDLE s) {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(s, &status)) return static_cast<int32_t>(GetLastServiceError());
    // The state itself is the result here, for example 4 for a running service, so unlike in start
    // and stop 0 does not stand for success.
    return static_cast<int32_t>(status.dwCurrentState);
  });
}

}  // namespace setup
