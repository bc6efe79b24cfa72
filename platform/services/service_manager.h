// The service control manager: a database folder with one record per service, and the
// operations on it (create, query, start, control, delete, and the status reports of the
// running service itself). Every operation locks the folder, so several processes may use
// it at once; one ServiceManager object belongs to one thread at a time (LastError).
// A password handed to Create is accepted and never stored or logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services/service_record.h"

namespace platform::services {

inline constexpr const char* kServicesKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Services";
inline constexpr const char* kDefaultServicesFolder = "/var/lib/tav/services";

// Failures, with the service manager's error numbers.
enum class ServiceError : uint32_t {
  None = 0,
  CannotStart = 2,           // the program could not be run
  CannotAccessDatabase = 5,  // the folder or a record cannot be read or written
  InvalidName = 123,
  AlreadyRunning = 1056,
  Disabled = 1058,
  DoesNotExist = 1060,
  CannotAcceptControl = 1061,
  NotActive = 1062,
  Exists = 1073,
  InvalidParameter = 87,
};

class ServiceManager {
 public:
  // The folder of registry kServicesKey value Folder, else kDefaultServicesFolder.
  ServiceManager();
  explicit ServiceManager(std::string folder);

  static std::string DefaultFolder();
  const std::string& Folder() const { return m_sFolder; }

  // Records a new, stopped service (name, display name, command, account, start type of
  // `service`). Names compare without regard to case; texts may not hold line breaks.
  bool Create(const ServiceRecord& service, const std::string& password);
  // The record as it stands now: a service whose process has gone reads as stopped.
  bool Query(const std::string& name, ServiceRecord* service);
  // Runs the command (split by the Windows quoting rules, `arguments` appended) detached
  // in a session of its own, with /dev/null for its standard files and "/" as its folder;
  // the state becomes start-pending until the service reports.
  bool Start(const std::string& name, const std::vector<std::string>& arguments = {});
  // STOP and SHUTDOWN send SIGTERM to the service's process (stop-pending; the state then
  // follows the process); INTERROGATE answers the status; other controls are refused.
  bool Control(const std::string& name, uint32_t control, ServiceRecord* service);
  // Replaces the service's description (line breaks become blanks).
  bool SetDescription(const std::string& name, const std::string& description);
  // Removes the record (a running process is left to end by itself).
  bool Delete(const std::string& name);
  // From the service's own process: its state and accepted controls; the process id is the
  // caller's. False when the service has no record.
  bool ReportStatus(const std::string& name, uint32_t state, uint32_t controlsAccepted);

  ServiceError LastError() const { return m_eLastError; }

 private:
  std::string RecordPath(const std::string& name) const;
  bool Read(const std::string& name, ServiceRecord* service);
  bool Write(const ServiceRecord& service);
  bool Fail(ServiceError error);
  // A running record whose process has ended becomes stopped (written back).
  void FollowProcess(ServiceRecord& service);

  std::string m_sFolder;
  ServiceError m_eLastError = ServiceError::None;
};

}  // namespace platform::services
