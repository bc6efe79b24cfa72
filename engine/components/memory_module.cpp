/*
 * Turns a module type code into the text shown for it.
 */
#include "engine/components/memory_module.h"

void MemoryModule::SetModuleType(int32_t code) {
  // The cut to 16 bits comes before the switch, so text and stored code agree: 65544 becomes 8 and
  // reads "dimm", while -1 becomes 65535 and reads "Unknown".
  m_iTypeCode = static_cast<uint16_t>(code);
  switch (m_iTypeCode) {
    case 1: m_sTypeText = "<!=MMT_Other=RUXMSG>other<!/MMT_Other>"; break;
    case 2: m_sTypeText = "<!=MMT_Board=RUXMSG>board<!/MMT_Board>"; break;
    case 3: m_sTypeText = "tvxSingleWidthModule"; break;
    case 4: m_sTypeText = "tvxDoubleWidthModule"; break;
    case 5: m_sTypeText = "simm"; break;
    case 6: m_sTypeText = "pcmcia"; break;
    case 7: m_sTypeText = "torvex-specific"; break;
    case 8: m_sTypeText = "dimm"; break;
    case 9: m_sTypeText = "smallOutlineDimm"; break;
    case 10: m_sTypeText = "rimm"; break;
    case 11: m_sTypeText = "srimm"; break;
    default: m_sTypeText = "<!=MMT_Unknown=RUXMSG>Unknown<!/MMT_Unknown>"; break;
  }
}
