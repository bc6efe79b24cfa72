// A SCSI bus of one of the server's own array controllers: a plain bus whose validity
// follows its drives. Owned by the controller that adopts it; used under the server's lock.
#pragma once

#include "engine/storage/scsi_bus.h"

class TesselScsiBus : public SCSIBUS {
 public:
  TesselScsiBus();
  ~TesselScsiBus() override;

  // Valid when every drive on the bus is.
  bool CheckValid() override;
};
