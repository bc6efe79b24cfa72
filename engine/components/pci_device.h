// One row of a server's PCI slot table: a slot or an embedded device, the kinds of device
// found on it, and the component (network adapter, storage controller, remote-management
// board) that claimed it. Owned by the PCI subsystem; claimants are owned by their own
// subsystems. Used under the server's lock.
//
// Claiming: a component finds its record through PCISubsystem::FindDeviceBySlot,
// FindEmbeddedDevice, FindChipsetDevice or FindDeviceByBusDevice and enters itself with
// SetClaimant (a second port of the same card with SetSecondClaimant); it may replace the
// record's name with its model name.
#pragma once

#include <cstdint>
#include <string>

#include "engine/framework/text_lines.h"

class Controller;

// Bits of a record's device kinds, from the classes of its PCI functions.
enum PciDeviceKind : int32_t {
  PciKindOther = 1,
  PciKindIde = 2,
  PciKindScsi = 4,
  PciKindOtherMassStorage = 8,
  PciKindFibreChannel = 16,
  PciKindNetwork = 32,
  PciKindIsaBridge = 128,
};

class PCIDevice {
 public:
  // Slot-table column 6.
  static constexpr int32_t kSlotWidth32 = 3;
  static constexpr int32_t kSlotWidth64 = 4;
  // Slot-table column 10.
  static constexpr int32_t kBusTypePci33 = 3;
  static constexpr int32_t kBusTypePci66 = 4;
  static constexpr int32_t kBusTypePciX = 5;
  // The name the agent gives an empty slot.
  static constexpr const char* kEmptyName = "(Empty)";

  PCIDevice() = default;
  PCIDevice(int32_t busNumber, int32_t deviceNumber) : m_iBusNumber(busNumber), m_iDeviceNumber(deviceNumber) {}

  bool IsEmptySlot() const { return m_iSlot > 0 && m_bEmpty; }
  bool IsOccupiedSlot() const { return m_iSlot > 0 && !m_bEmpty; }
  bool IsEmbeddedDevice() const { return m_iSlot == 0; }
  // The speed code the agent's slot data stand for (1 when they say nothing usable).
  int32_t GetSlotSpeedCode() const;
  // A claimed card of a known 64-bit speed in a 32-bit slot.
  bool IsWideCardInNarrowSlot() const;
  // The record's line for the bus listing, as one item.
  void WriteDeviceLine(TextLines& lines) const;

  int32_t GetBusNumber() const { return m_iBusNumber; }
  int32_t GetDeviceNumber() const { return m_iDeviceNumber; }
  int32_t GetSlot() const { return m_iSlot; }
  void SetSlot(int32_t slot) { m_iSlot = slot; }
  int32_t GetSlotWidth() const { return m_iSlotWidth; }
  void SetSlotWidth(int32_t width) { m_iSlotWidth = width; }
  int32_t GetColumn8() const { return m_iColumn8; }
  void SetColumn8(int32_t v) { m_iColumn8 = v; }
  int32_t GetColumn9() const { return m_iColumn9; }
  void SetColumn9(int32_t v) { m_iColumn9 = v; }
  int32_t GetBusType() const { return m_iBusType; }
  void SetBusType(int32_t type) { m_iBusType = type; }
  int32_t GetColumn11() const { return m_iColumn11; }
  void SetColumn11(int32_t v) { m_iColumn11 = v; }
  int32_t GetColumn12() const { return m_iColumn12; }
  void SetColumn12(int32_t v) { m_iColumn12 = v; }
  // MHz; 0 or less when unknown.
  int32_t GetClock() const { return m_iClock; }
  void SetClock(int32_t mhz) { m_iClock = mhz; }
  const std::string& GetName() const { return m_sName; }
  void SetName(const std::string& name) { m_sName = name; }
  int32_t GetKinds() const { return m_iKinds; }
  void AddKinds(int32_t kinds) { m_iKinds |= kinds; }
  bool IsEmpty() const { return m_bEmpty; }
  void SetEmpty(bool empty) { m_bEmpty = empty; }
  bool IsListed() const { return m_bListed; }
  void SetListed(bool listed) { m_bListed = listed; }
  Controller* GetClaimant() const { return m_pClaimant; }
  void SetClaimant(Controller* claimant) { m_pClaimant = claimant; }
  Controller* GetSecondClaimant() const { return m_pSecondClaimant; }
  void SetSecondClaimant(Controller* claimant) { m_pSecondClaimant = claimant; }

 private:
  int32_t m_iBusNumber = -1;
  int32_t m_iDeviceNumber = -1;
  int32_t m_iSlot = 0;
  int32_t m_iSlotWidth = 0;
  int32_t m_iColumn8 = 0;  // meaning unknown; kept as read
  int32_t m_iColumn9 = 0;
  int32_t m_iBusType = 0;
  int32_t m_iColumn11 = 0;
  int32_t m_iColumn12 = 0;
  int32_t m_iClock = 0;
  std::string m_sName;
  int32_t m_iKinds = 0;
  bool m_bEmpty = false;
  bool m_bListed = false;
  Controller* m_pClaimant = nullptr;        // not owned
  Controller* m_pSecondClaimant = nullptr;  // not owned
};

// Bit of a slot in a bus's slot mask: bit (slot - 1), taken modulo 32 so that slot 0 and
// negative slots give a defined bit.
inline uint32_t SlotBit(int32_t slot) { return 1u << ((static_cast<uint32_t>(slot) - 1u) & 31u); }
