#include "setup/uninstall/uninstall_helper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/file/shared_file_edit.h"
#include "platform/file/whole_file_writer.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/services/service_api.h"
#include "setup/provisor/command_values.h"
#include "setup/provisor/registry_strings.h"
#include "setup/provisor/run_hidden.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kEngineService = "DV Workload Advisor Kit";
constexpr const char* kToolsService = "DV TAV Tools";
constexpr const char* kManagerService = "DV Systems Lumerak Manager";
constexpr uint32_t kMissingService = 1060;
constexpr int32_t kNoSuchPasswordEntry = 3;  // qepassword -r: the store holds no such entry

std::string ProductFolder() {
  return setup::RegReadString(platform::registry::kLocalMachine, "Software\\DV\\Workload Advisor Kit", "ExtensionBase");
}

std::string ServerFolder() {
  return setup::RegReadString(platform::registry::kLocalMachine,
                              "SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings", "InstallPath");
}

bool IsRemovedKey(const std::string& line) {
  size_t eq = line.find('=');
  std::string key = eq == std::string::npos ? line : line.substr(0, eq);
  return key == "PerformanceModuleInstalled" || key == "PerformanceModuleURL";
}

// Opens the manager and the service, runs `action`, closes both; the error number when
// either cannot be opened.
template <typename Action>
uint32_t OnService(const std::string& name, Action action) {
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return GetLastServiceError();
  SC_HANDLE service = OpenService(manager, name.c_str(), SERVICE_ALL_ACCESS);
  if (service == nullptr) {
    uint32_t error = GetLastServiceError();
    CloseServiceHandle(manager);
    return error;
  }
  uint32_t result = action(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return result;
}

// The management server's settings are the administrator's: a link placed at them is followed.
platform::file::WholeFileWriter::Options SharedSettingsFile() {
  platform::file::WholeFileWriter::Options options;
  options.followLink = true;
  return options;
}

}  // namespace

UninstallHelper::UninstallHelper(std::ostream& out, Pause pause) : m_out(out), m_pause(std::move(pause)) {}

void UninstallHelper::Wait(int milliseconds) {
  if (m_pause) m_pause(milliseconds);
  else std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint32_t UninstallHelper::RequestServiceStop(const std::string& name) {
  uint32_t result = OnService(name, [](SC_HANDLE s) -> uint32_t {
    SERVICE_STATUS status{};
    return ControlService(s, SERVICE_CONTROL_STOP, &status) ? 0 : GetLastServiceError();
  });
  m_out << "The Last Error Value in service stop is " << result << "\n";
  return result;
}

uint32_t UninstallHelper::RemoveStoppedService(const std::string& name) {
  uint32_t result = OnService(name, [](SC_HANDLE s) -> uint32_t {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(s, &status)) return GetLastServiceError();
    if (status.dwCurrentState != SERVICE_STOPPED) return 1061;  // the service cannot accept the deletion now
    return DeleteService(s) ? 0 : GetLastServiceError();
  });
  m_out << "The Last Error Value in service uninstall is " << result << "\n";
  return result;
}

uint32_t UninstallHelper::RequestServiceStart(const std::string& name) {
  return OnService(name, [](SC_HANDLE s) -> uint32_t { return StartService(s, 0, nullptr) ? 0 : GetLastServiceError(); });
}

uint32_t UninstallHelper::GetServiceState(const std::string& name) {
  return OnService(name, [](SC_HANDLE s) -> uint32_t {
    SERVICE_STATUS status{};
    return QueryServiceStatus(s, &status) ? status.dwCurrentState : GetLastServiceError();
  });
}

bool UninstallHelper::StopAndRemove(const std::string& name) {
  RequestServiceStop(name);
  Wait(5000);
  for (int waited = 0; waited < 30000 && GetServiceState(name) == SERVICE_STOP_PENDING; waited += 500) Wait(500);
  uint32_t result = RemoveStoppedService(name);
  return result == 0 || result == kMissingService;
}

bool UninstallHelper::IsDeletableProductFolder(const std::string& folder) {
  if (folder.size() <= 2) return false;
  std::string native = platform::paths::Native(folder);
  if (native.empty() || native[0] != '/') return false;
  std::error_code ec;
  return fs::weakly_canonical(native, ec) != fs::path("/") && !ec;
}

bool UninstallHelper::CleanProductSettings() {
  const std::string product = ProductFolder();
  const std::string server = ServerFolder();
  const std::string settings = platform::paths::Join(server, "\\config\\globalsettings.props");
  bool cleaned = false;
  {
    // The management server edits the file too: the read, the edit and the write hold its
    // shared-edit lock, and the file is written whole by the one file writer (mode and owner
    // kept, a link at it refused), never through a work file of a fixed name.
    platform::file::SharedFileEdit edit(settings);
    errno = 0;
    std::ifstream in(settings, std::ios::binary);
    if (!in) {
      m_out << "The settings file " << settings << " could not be read (" << std::strerror(errno ? errno : EIO)
            << "); the product's lines were not removed\n";
    } else {
      std::string out;
      std::string line;
      // The install writes its first line after a line break of its own, which leaves an
      // empty line where the file ended with one: an empty line right before a removed line
      // goes with it, so that an install and its removal leave the file as it was.
      bool heldEmptyLine = false;
      while (std::getline(in, line)) {
        bool ended = !in.eof();
        if (IsRemovedKey(line)) {
          heldEmptyLine = false;
          continue;
        }
        if (heldEmptyLine) out += "\n";
        heldEmptyLine = ended && line.empty();
        if (heldEmptyLine) continue;
        out += line;
        if (ended) out += "\n";
      }
      if (heldEmptyLine) out += "\n";
      std::string error;
      if (in.bad()) {
        m_out << "The settings file " << settings << " could not be read whole; it was left as it was\n";
      } else if (!platform::file::WriteWholeFile(settings, out, SharedSettingsFile(), error)) {
        m_out << "The settings file " << settings << " could not be written (" << error << "); it was left as it was\n";
      } else {
        cleaned = true;
      }
    }
  }
  if (IsDeletableProductFolder(product)) {
    std::remove(platform::paths::Join(product, "\\tavdatabase.props").c_str());
    std::remove(platform::paths::Join(product, "\\Query_Timeout.txt").c_str());
    DeleteFolderTree(platform::paths::Join(product, "\\TAVTools"));
  }
  return cleaned;
}

int UninstallHelper::DeleteFolderTree(const std::string& folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return 0;
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return unlink(folder.c_str()) == 0 ? 1 : 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat entry {};
    if (lstat(path.c_str(), &entry) != 0) return 0;
    if (S_ISDIR(entry.st_mode)) {
      if (DeleteFolderTree(path) == 0) return 0;
    } else if (unlink(path.c_str()) != 0) {
      return 0;
    }
  }
  if (ec) return 0;
  return rmdir(folder.c_str()) == 0 ? 1 : 0;
}

int UninstallHelper::Run() {
  bool servicesGone = StopAndRemove(kEngineService);
  servicesGone = StopAndRemove(kToolsService) && servicesGone;
  bool cleaned = CleanProductSettings();
  // The product schema's password goes with its settings file. An entry the store does not
  // hold (or no store at all, qepassword's 3) is gone already; a failure to remove one is
  // told, and leaves the exit status to qetool.
  int32_t removal = setup::RunQuietly("qepassword -r -x QeTAVPassword");
  if (removal != 0 && removal != kNoSuchPasswordEntry)
    m_out << "The QeTAVPassword entry could not be removed from the password store (qepassword answered " << removal
          << ")\n";

  int status = setup::kInvalidParameter;
  const std::string server = ServerFolder();
  // The registration file's path goes between quotes: the folder may end in a separator of
  // its own (the path then still ends in the file's name), but may hold no quote.
  const std::string registration = platform::paths::Join(server, "\\Tools\\tavtools.xml");
  if (setup::IsPathText(registration)) {
    status = setup::RunQuietly("qetool -r -f " + setup::Quoted(registration));
  } else {
    m_out << "The management server's folder is not usable on a command line; qetool was not run\n";
  }

  for (int round = 0; round < 15; ++round) {
    if (GetServiceState(kManagerService) == SERVICE_STOPPED) break;
    RequestServiceStop(kManagerService);
    Wait(500);
  }
  Wait(1500);
  for (int round = 0; round < 15; ++round) {
    if (GetServiceState(kManagerService) == SERVICE_RUNNING) break;
    RequestServiceStart(kManagerService);
    Wait(300);
  }
  Wait(1500);

  std::string product = ProductFolder();
  if (IsDeletableProductFolder(product)) DeleteFolderTree(platform::paths::Join(product, "\\htm"));
  if (status == 0 && (!servicesGone || !cleaned)) status = 1;
  return status;
}
