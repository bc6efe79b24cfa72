// The service control manager under the names and in the form the services call it:
// manager and service handles, create/open/start/control/query/delete, the control
// dispatcher, the control-handler registration and status reports. A thin layer over
// ServiceManager and the dispatcher. Handles belong to the thread that opened them until
// closed; the dispatcher calls may come from the service's threads.
#pragma once

#include <cstdint>

struct ServiceHandleData;
typedef ServiceHandleData* SC_HANDLE;
typedef void* SERVICE_STATUS_HANDLE;

struct SERVICE_STATUS {
  uint32_t dwServiceType;
  uint32_t dwCurrentState;
  uint32_t dwControlsAccepted;
  uint32_t dwWin32ExitCode;
  uint32_t dwServiceSpecificExitCode;
  uint32_t dwCheckPoint;
  uint32_t dwWaitHint;
};

typedef void (*LPSERVICE_MAIN_FUNCTION)(uint32_t argc, char** argv);
typedef void (*LPHANDLER_FUNCTION)(uint32_t control);

// A dispatcher table is an array of these ended by {nullptr, nullptr}; the first entry runs.
struct SERVICE_TABLE_ENTRY {
  const char* lpServiceName;
  LPSERVICE_MAIN_FUNCTION lpServiceProc;
};

// Access rights are accepted and not checked: whoever may write the database folder may
// do everything.
inline constexpr uint32_t SC_MANAGER_CONNECT = 0x0001;
inline constexpr uint32_t SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr uint32_t SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr uint32_t SERVICE_QUERY_STATUS = 0x0004;
inline constexpr uint32_t SERVICE_START = 0x0010;
inline constexpr uint32_t SERVICE_STOP = 0x0020;
inline constexpr uint32_t SERVICE_DELETE = 0x10000;
inline constexpr uint32_t SERVICE_ALL_ACCESS = 0xF01FF;

inline constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr uint32_t SERVICE_WIN32_SHARE_PROCESS = 0x20;
inline constexpr uint32_t SERVICE_WIN32 = 0x30;

inline constexpr uint32_t SERVICE_AUTO_START = 2;
inline constexpr uint32_t SERVICE_DEMAND_START = 3;
inline constexpr uint32_t SERVICE_DISABLED = 4;
inline constexpr uint32_t SERVICE_ERROR_IGNORE = 0;
inline constexpr uint32_t SERVICE_ERROR_NORMAL = 1;

inline constexpr uint32_t SERVICE_STOPPED = 1;
inline constexpr uint32_t SERVICE_START_PENDING = 2;
inline constexpr uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr uint32_t SERVICE_RUNNING = 4;
inline constexpr uint32_t SERVICE_CONTINUE_PENDING = 5;
inline constexpr uint32_t SERVICE_PAUSE_PENDING = 6;
inline constexpr uint32_t SERVICE_PAUSED = 7;

inline constexpr uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
inline constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr uint32_t SERVICE_CONTROL_SHUTDOWN = 5;

inline constexpr uint32_t SERVICE_ACCEPT_STOP = 1;
inline constexpr uint32_t SERVICE_ACCEPT_PAUSE_CONTINUE = 2;
inline constexpr uint32_t SERVICE_ACCEPT_SHUTDOWN = 4;

// Null when the machine is another one (only this machine's manager is reachable) or the
// database folder cannot be used. The database name is ignored.
SC_HANDLE OpenSCManager(const char* machineName, const char* databaseName, uint32_t desiredAccess);
// The password is accepted and neither stored nor logged. Service type, error control,
// load-order group, tag and dependencies are accepted and ignored. Null on failure.
SC_HANDLE CreateService(SC_HANDLE manager, const char* serviceName, const char* displayName,
                        uint32_t desiredAccess, uint32_t serviceType, uint32_t startType,
                        uint32_t errorControl, const char* binaryPathName, const char* loadOrderGroup,
                        uint32_t* tagId, const char* dependencies, const char* serviceStartName,
                        const char* password);
SC_HANDLE OpenService(SC_HANDLE manager, const char* serviceName, uint32_t desiredAccess);
int StartService(SC_HANDLE service, uint32_t argc, const char** argv);
int ControlService(SC_HANDLE service, uint32_t control, SERVICE_STATUS* status);
int QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
int DeleteService(SC_HANDLE service);
// The service's description (what the system sets with ChangeServiceConfig2 and
// SERVICE_CONFIG_DESCRIPTION).
int ChangeServiceDescription(SC_HANDLE service, const char* description);
int CloseServiceHandle(SC_HANDLE handle);
// The error number of this thread's last failed call (the manager's numbers: 1060 no such
// service, 1073 exists, 1056 already running, 1062 not active, ...).
uint32_t GetLastServiceError();

// Runs the table's first service (platform::services::Dispatch); returns once its main
// function has returned. The main function gets argc 1 and the service name.
int StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY* table);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const char* serviceName, LPHANDLER_FUNCTION handler);
int SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status);
