// The maker's remote-management board, recognised by the name the agent reports for its
// slot, so that its host bus accounts for it. Created and owned by the PCI subsystem;
// used under the server's lock.
#pragma once

#include <string>

#include "engine/components/controller.h"

class PCIDevice;

class RemoteManagementBoard : public Controller {
 public:
  static constexpr const char* kDuskGuardName = "Torvex Remote Lumerak Dusk-Guard Edition II";
  static constexpr const char* kBoardName = "Torvex Remote Lumerak Board";
  static constexpr int32_t kControllerKind = 8;

  // Takes model name, slot and supported speed from a record named after one of the two
  // boards; any other record leaves the defaults.
  explicit RemoteManagementBoard(const PCIDevice& record);
  ~RemoteManagementBoard() override;

  // The board has no model table.
  void SetModelId(int32_t modelId) override;

  // Exactly one of the two board names (case and length included).
  static bool IsRemoteBoardName(const std::string& name);
};
