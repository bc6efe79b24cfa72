// A storage component of the fibre-channel layer that a host-bus-adapter port leads to (a
// StorageAttachment's target): the array controller it is reached through adds the target's
// I/O into its own sample and shows the target, with the subtree the target builds, below
// itself. Owned by the fibre-channel layer; used under the server's lock.
#pragma once

#include "engine/framework/hardware_component.h"
#include "engine/storage/read_write_sample.h"

class StorageTarget : public HardwareComponent {
 public:
  using HardwareComponent::HardwareComponent;

  // Appends the target's own children to its child list.
  virtual void BuildTree() = 0;
  // The target's I/O of the current sample.
  virtual const ReadWriteSample& GetReadWriteSample() = 0;
};
