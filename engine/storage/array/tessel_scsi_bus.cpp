/*
 * Makes a bus's validity the result of its drives' check.
 */
#include "engine/storage/array/tessel_scsi_bus.h"

TesselScsiBus::TesselScsiBus() = default;

TesselScsiBus::~TesselScsiBus() = default;

bool TesselScsiBus::CheckValid() { return CheckDrivesValid(); }
