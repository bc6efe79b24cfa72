/*
 * Fills a board from a PCI record whose name exactly matches one of two known names.
 */
#include "engine/components/remote_management_board.h"

#include "engine/components/pci_device.h"

RemoteManagementBoard::RemoteManagementBoard(const PCIDevice& record) {
  m_iControllerKind = kControllerKind;
  int32_t code = 0;
  if (record.GetName() == kDuskGuardName)
    code = PCISpeed::k64Bit33MHz;
  else if (record.GetName() == kBoardName)
    code = PCISpeed::k32Bit33MHz;
  // With an unknown name, code stays 0 and only the controller kind is set.
  if (code != 0) {
    m_supportedSpeed.SetCode(code);
    m_sModelName = record.GetName();
    m_iPciSlot = record.GetSlot();
  }
}

RemoteManagementBoard::~RemoteManagementBoard() = default;

// The id is ignored; the constructor takes the model name from the record.
void RemoteManagementBoard::SetModelId(int32_t) {}

bool RemoteManagementBoard::IsRemoteBoardName(const std::string& name) {
  return name == kDuskGuardName || name == kBoardName;
}
