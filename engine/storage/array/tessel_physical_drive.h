// A physical drive behind one of the server's own array controllers: named by its SCSI ID
// and its part in the arrays (its bus shows above it in the tree), with the drive page of
// this family. It takes no samples of its own: its array hands it the per-disk load.
// Owned by the controller that adopts it; used under the server's lock.
#pragma once

#include <string>

#include "engine/storage/array_physical_drive.h"

class RUXTesselCntlr;

class TesselPhysicalDrive : public ArrayPhysicalDrive {
 public:
  TesselPhysicalDrive();
  ~TesselPhysicalDrive() override;

  // "ID i: ", the short model name and the drive's part in the arrays.
  std::string GetNodeName() override;
  void WriteConfigText(TextLines& lines) override;

  // Where the drive sits (when it has a bus) and its part in the arrays.
  void DescribeLocation(TextLines& lines);

  // The controller that adopted the drive; not owned, null until then.
  RUXTesselCntlr* GetController() const { return m_pController; }
  void SetController(RUXTesselCntlr* controller) { m_pController = controller; }

 private:
  RUXTesselCntlr* m_pController = nullptr;
};
