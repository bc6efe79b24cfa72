/*
 * Defaults the constructor and destructor, adding no state to the base bus.
 */
#include "engine/storage/array/scsi_bus.h"

ScsiBus::ScsiBus() = default;

ScsiBus::~ScsiBus() = default;
