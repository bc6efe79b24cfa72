/*
 * Interprets the stored slot columns of a record as a speed code, a width check and a display
 * line, without changing the record. PCIBus takes the speed code of claimed records to settle its
 * operating speed, and the display line for its listings.
 */
#include "engine/components/pci_device.h"

#include "engine/components/controller.h"

int32_t PCIDevice::GetSlotSpeedCode() const {
  int32_t code = PCISpeed::kUnknown;
  // Codes 2 and 8 describe an empty slot only in part and do not count as known speeds. A positive
  // clock replaces them below.
  if (IsEmptySlot()) {
    if (m_iBusType == kBusTypePciX)
      code = PCISpeed::kPciXUnknownClock;
    else if (m_iSlotWidth == kSlotWidth64)
      code = PCISpeed::k64BitUnknownClock;
  }
  // For the two plain PCI types the clock only has to be positive, since the type itself implies
  // the MHz. Bus type 4 with width 4 gives 64-bit/66 MHz.
  if (m_iClock > 0) {
    switch (m_iBusType) {
      case kBusTypePci33:
        code = m_iSlotWidth == kSlotWidth32   ? PCISpeed::k32Bit33MHz
               : m_iSlotWidth == kSlotWidth64 ? PCISpeed::k64Bit33MHz
                                              : PCISpeed::kUnknown;
        break;
      case kBusTypePci66:
        code = m_iSlotWidth == kSlotWidth32   ? PCISpeed::k32Bit66MHz
               : m_iSlotWidth == kSlotWidth64 ? PCISpeed::k64Bit66MHz
                                              : PCISpeed::kUnknown;
        break;
      case kBusTypePciX:
        // PCI-X needs an exact clock: 133 gives code 2048, while 120 falls back to code 2.
        switch (m_iClock) {
          case 50: code = PCISpeed::kPciX50MHz; break;
          case 66: code = PCISpeed::kPciX66MHz; break;
          case 100: code = PCISpeed::kPciX100MHz; break;
          case 133: code = PCISpeed::kPciX133MHz; break;
          default: code = PCISpeed::kPciXUnknownClock; break;
        }
        break;
      default:
        code = PCISpeed::kUnknown;
        break;
    }
  }
  return code;
}

bool PCIDevice::IsWideCardInNarrowSlot() const {
  // Tests the speed the card supports, not the one it runs at. Codes 2 and 8 have a width of 8
  // bytes but are not known speeds, so they raise no issue.
  return m_iSlot > 0 && m_iSlotWidth == kSlotWidth32 && m_pClaimant != nullptr &&
         m_pClaimant->GetSupportedSpeed().IsKnown64Bit();
}

void PCIDevice::WriteDeviceLine(TextLines& lines) const {
  const char kUnknownPerf[] = "<!=PPDT_Unknown_Perf_Ind=RUXMSG> (*)<!/PPDT_Unknown_Perf_Ind>";
  std::string line;
  // Negative slots are written like embedded devices, without a slot number.
  if (m_iSlot <= 0) {
    if (m_pClaimant != nullptr) {
      // An embedded claimant shows its instance number when it has one above 0, as in "Model (2)",
      // which tells equal models apart.
      line = m_pClaimant->GetModelName();
      if (m_pClaimant->IsEmbedded() && m_pClaimant->GetInstanceNumber() > 0)
        line += " (" + std::to_string(m_pClaimant->GetInstanceNumber()) + ")";
      if (m_pClaimant->IsPerformanceUnknown()) line += kUnknownPerf;
    } else {
      line = m_sName;
    }
  } else {
    line = "<!=PPDT_Slot=RUXMSG>Slot <!/PPDT_Slot>" + std::to_string(m_iSlot);
    line += m_bListed ? "<!=PPDT_DV=RUXMSG> (DV): <!/PPDT_DV>" : "<!=PPDT_Colon=RUXMSG>: <!/PPDT_Colon>";
    // Emptiness is tested first, so a slot marked empty reads as empty even if it has a claimant.
    if (m_bEmpty) {
      line += "<!=PPDT_Empty=RUXMSG>empty<!/PPDT_Empty>";
    } else if (m_pClaimant != nullptr) {
      line += m_pClaimant->GetModelName();
      if (m_pClaimant->IsPerformanceUnknown()) line += kUnknownPerf;
    } else {
      line += m_sName;
    }
  }
  lines.push_back(line);
}
