// The product's removal, run once by the uninstaller: the engine's and the Tools service's
// services stopped and deleted, the management server's settings cleaned of the product's
// two lines, the product's settings files and Tools folder deleted, the product schema's
// password removed from the management server's store (qepassword), its tools unregistered
// with qetool, the management server's service restarted and the web content folder
// deleted. Pauses go through a seam so that tests need not wait. The main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

class UninstallHelper {
 public:
  using Pause = std::function<void(int milliseconds)>;

  // `out` receives the program's messages; `pause` waits (default: sleeps).
  explicit UninstallHelper(std::ostream& out, Pause pause = {});

  // The whole sequence; the program's exit status: qetool's result (87 when the management
  // server's folder cannot go on its command line), or 1 when qetool succeeded but a service
  // could not be deleted or the settings not cleaned. The password entry leaves the status
  // alone: one the store does not hold is removed already, and a failure to remove it is
  // written to `out`.
  int Run();

  // The settings clean-up and file deletions. False when the settings file was not cleaned
  // (it is then unchanged).
  bool CleanProductSettings();
  // Deletes the folder and everything below it, never following a symbolic link (a link is
  // removed, not its target): 1 removed, 0 failed or missing.
  static int DeleteFolderTree(const std::string& folder);

  uint32_t RequestServiceStop(const std::string& name);
  uint32_t RemoveStoppedService(const std::string& name);
  uint32_t RequestServiceStart(const std::string& name);
  uint32_t GetServiceState(const std::string& name);

 private:
  // Stop, wait 5 s, and while the service is still stopping up to 30 s more, then delete.
  bool StopAndRemove(const std::string& name);
  void Wait(int milliseconds);
  // The product folder when it is safe to delete below: absolute, not "/", longer than 2.
  static bool IsDeletableProductFolder(const std::string& folder);

  std::ostream& m_out;
  Pause m_pause;
};
