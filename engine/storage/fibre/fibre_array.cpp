#include "engine/storage/fibre/fibre_array.h"

FibreArray::FibreArray() : HardwareComponent("FIBREARRAY") {}

FibreArray::~FibreArray() = default;

bool FibreArray::IsSharedEnclosureModel() const {
  switch (m_iModelId) {
    case 3: case 4: case 7: case 8: case 9: return true;
    default: return false;
  }
}
