// A bus of a plain SCSI host adapter: found as the enclosure target of the agent's SCSI
// target table, or made by its controller for drives on a bus number that has none (then
// non-pluggable). Owned by the controller that adopts it (by the SCSI subsystem while no
// controller has); used under the server's lock.
#pragma once

#include "engine/storage/scsi_bus.h"

class ScsiBus : public SCSIBUS {
 public:
  ScsiBus();
  ~ScsiBus() override;
};
