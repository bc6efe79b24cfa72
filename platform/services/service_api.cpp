/*
 * Turns handle-based calls into operations on a ServiceManager or on the process's dispatcher. A
 * caller first opens a manager handle; creating or opening a service copies the manager inside it
 * into a new service handle, which then works independently. Calls give 1 or a handle on success,
 * 0 or null on failure, and Failed keeps the error number per thread. The calls made inside a
 * service's own process go to the dispatcher instead: registration hands out the address of one
 * static variable, and a status report must present that same address.
 */
#include "platform/services/service_api.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/services/service_dispatcher.h"
#include "platform/services/service_manager.h"

namespace svc = platform::services;

// One type serves both kinds of handle, told apart by isManager. The caller owns it and gives it
// back through CloseServiceHandle.
struct ServiceHandleData {
  bool isManager = false;
  std::string serviceName;  // empty for a manager handle
  svc::ServiceManager manager;
};

namespace {

// A success does not clear this, so it tells something only right after a call that failed.
thread_local uint32_t t_lastError = 0;

// Gives 0 so that recording and failing fit in one expression. Functions that return a handle drop
// the 0 and return null themselves.
int Failed(uint32_t error) {
  t_lastError = error;
  return 0;
}

// Must run before the next operation on the same manager, which resets its error.
int Failed(const svc::ServiceManager& m) { return Failed(static_cast<uint32_t>(m.LastError())); }

// Exit codes, check point and wait hint come out as zero, because the record supplies just the
// state and the accepted controls.
void FillStatus(const svc::ServiceRecord& r, SERVICE_STATUS* status) {
  if (status == nullptr) return;
  *status = SERVICE_STATUS{};
  status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status->dwCurrentState = r.state;
  status->dwControlsAccepted = r.controlsAccepted;
}

bool IsService(SC_HANDLE h) { return h != nullptr && !h->isManager; }

// The one status handle of this process's service.
int g_statusHandle = 0;

}  // namespace

SC_HANDLE OpenSCManager(const char* machineName, const char* /*databaseName*/, uint32_t /*desiredAccess*/) {
  if (!platform::registry::IsLocalMachine(machineName ? machineName : "")) {
    Failed(1722);  // the remote machine is not reachable
    return nullptr;
  }
  // The folder setting is read here, when the manager inside the handle is constructed.
  auto h = std::make_unique<ServiceHandleData>();
  h->isManager = true;
  return h.release();
}

SC_HANDLE CreateService(SC_HANDLE manager, const char* serviceName, const char* displayName,
                        uint32_t /*desiredAccess*/, uint32_t /*serviceType*/, uint32_t startType,
                        uint32_t /*errorControl*/, const char* binaryPathName, const char* /*loadOrderGroup*/,
                        uint32_t* /*tagId*/, const char* /*dependencies*/, const char* serviceStartName,
                        const char* password) {
  if (manager == nullptr || !manager->isManager || serviceName == nullptr || binaryPathName == nullptr) {
    Failed(static_cast<uint32_t>(svc::ServiceError::InvalidParameter));
    return nullptr;
  }
  svc::ServiceRecord r;
  r.name = serviceName;
  r.displayName = displayName ? displayName : "";
  r.command = binaryPathName;
  r.account = serviceStartName ? serviceStartName : "";
  r.startType = startType;
  // Create checks the name, refuses duplicates and puts the service name in place of an empty
  // display name.
  if (!manager->manager.Create(r, password ? password : "")) {
    Failed(manager->manager);
    return nullptr;
  }
  auto h = std::make_unique<ServiceHandleData>();
  h->serviceName = serviceName;
  // Replaces the manager just built by default, so the service stays in the folder its manager
  // handle uses, even if the setting has changed since.
  h->manager = manager->manager;
  return h.release();
}

SC_HANDLE OpenService(SC_HANDLE manager, const char* serviceName, uint32_t /*desiredAccess*/) {
  if (manager == nullptr || !manager->isManager || serviceName == nullptr) {
    Failed(static_cast<uint32_t>(svc::ServiceError::InvalidParameter));
    return nullptr;
  }
  svc::ServiceRecord r;
  // Besides proving that the service exists, this writes the record back as stopped when its
  // process is gone.
  if (!manager->manager.Query(serviceName, &r)) {
    Failed(manager->manager);
    return nullptr;
  }
  auto h = std::make_unique<ServiceHandleData>();
  // The recorded name is kept, since the caller's may differ in case and still find the same file.
  h->serviceName = r.name;
  h->manager = manager->manager;
  return h.release();
}

int StartService(SC_HANDLE service, uint32_t argc, const char** argv) {
  if (!IsService(service)) return Failed(static_cast<uint32_t>(svc::ServiceError::InvalidParameter));
  std::vector<std::string> args;
  // A null argv means no arguments whatever argc says, and null entries are skipped: argc 3 with
  // "a", null, "b" passes two.
  for (uint32_t i = 0; argv != nullptr && i < argc; ++i)
    if (argv[i] != nullptr) args.emplace_back(argv[i]);
  return service->manager.Start(service->serviceName, args) ? 1 : Failed(service->manager);
}

int ControlService(SC_HANDLE service, uint32_t control, SERVICE_STATUS* status) {
  if (!IsService(service)) return Failed(static_cast<uint32_t>(svc::ServiceError::InvalidParameter));
  svc::ServiceRecord r;
  bool ok = service->manager.Control(service->serviceName, control, &r);
  // Filled on failure too: interrogating a stopped service returns 0 with error 1062, yet the
  // status says stopped.
  FillStatus(r, status);
  return ok ? 1 : Failed(service->manager);
}

int QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
  if (!IsService(service) || status == nullptr)
    return Failed(static_cast<uint32_t>(svc::ServiceError::InvalidParameter));
  svc::ServiceRecord r;
  if (!service->manager.Query(service->serviceName, &r)) return Failed(service->manager);
  FillStatus(r, status);
  return 1;
}

int DeleteService(SC_HANDLE service) {
  if (!IsService(service)) return Failed(static_cast<uint32_t>(svc::ServiceError::InvalidParameter));
  // The handle outlives the record and still has to be closed.
  return service->manager.Delete(service->serviceName) ? 1 : Failed(service->manager);
}

int ChangeServiceDescription(SC_HANDLE service, const char* description) {
  if (!IsService(service)) return Failed(static_cast<uint32_t>(svc::ServiceError::InvalidParameter));
  return service->manager.SetDescription(service->serviceName, description ? description : "") ? 1
                                                                                              : Failed(service->manager);
}

int CloseServiceHandle(SC_HANDLE handle) {
  if (handle == nullptr) return Failed(6);  // not a handle
  // Handles share nothing, so a manager handle may be closed before the service handles made from
  // it.
  delete handle;
  return 1;
}

uint32_t GetLastServiceError() { return t_lastError; }

int StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY* table) {
  if (table == nullptr || table[0].lpServiceName == nullptr || table[0].lpServiceProc == nullptr)
    return Failed(static_cast<uint32_t>(svc::ServiceError::InvalidParameter));
  LPSERVICE_MAIN_FUNCTION proc = table[0].lpServiceProc;
  bool ok = svc::Dispatch(table[0].lpServiceName, [proc](const std::vector<std::string>& args) {
    // The main function takes writable char pointers but args is const, so argv points into this
    // copy and is valid until proc returns.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    // The closing null is not counted: one argument gives argc 1 and two entries.
    argv.push_back(nullptr);
    proc(static_cast<uint32_t>(copy.size()), argv.data());
  });
  // Dispatch returns the same false for a dispatcher already running and for signals it could not
  // take over, so both become 1056.
  return ok ? 1 : Failed(1056);
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const char* serviceName, LPHANDLER_FUNCTION handler) {
  if (serviceName == nullptr || handler == nullptr) return nullptr;
  // The name must equal the dispatched one exactly, case included.
  if (!svc::RegisterControlHandler(serviceName, [handler](uint32_t control) { handler(control); })) {
    Failed(static_cast<uint32_t>(svc::ServiceError::DoesNotExist));
    return nullptr;
  }
  return &g_statusHandle;
}

int SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status) {
  // Just the address is compared; the variable's value is not used.
  if (handle != &g_statusHandle || status == nullptr) return Failed(6);
  return svc::ReportServiceStatus(status->dwCurrentState, status->dwControlsAccepted) ? 1 : Failed(5);
}
