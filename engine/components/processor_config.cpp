/*
 * Builds a processor's display text from its stored name, clock and cache fields, leaving out the
 * parts that do not apply.
 */
#include "engine/components/processor_config.h"

#include <cstdio>

ProcessorConfig::ProcessorConfig() : GenericObject("Processor") {}

ProcessorConfig::~ProcessorConfig() = default;

std::string ProcessorConfig::GetDescription() const {
  std::string text = m_sName == "Other" ? "" : m_sName + " ";

  uint32_t m = static_cast<uint32_t>(m_iMHz);
  if (m >= 1000) {
    // Trailing zeros are dropped but leading ones kept: 3000 gives "3.0", 3200 "3.2", 2660 "2.66"
    // and 3066 "3.066".
    uint32_t r = m % 1000;
    char fraction[8];
    if (r == 0) std::snprintf(fraction, sizeof fraction, "0");
    else if (r % 100 == 0) std::snprintf(fraction, sizeof fraction, "%u", r / 100);
    else if (r % 10 == 0) std::snprintf(fraction, sizeof fraction, "%02u", r / 10);
    else std::snprintf(fraction, sizeof fraction, "%03u", r);
    text += std::to_string(m / 1000) + "." + fraction + "<!=PRO_GHz=RUXMSG>-GHz<!/PRO_GHz>";
  } else {
    text += std::to_string(m) + "<!=PRO_MHz=RUXMSG>-MHz<!/PRO_MHz>";
  }

  // rfind with position 0 tests only for a prefix.
  if (m_sName.rfind("IPF", 0) != 0) {
    text += "<!=PRO_With=RUXMSG> with <!/PRO_With>";
    // Only whole megabytes are shown as MByte: 2048 becomes 2 MByte, while 1536 stays 1536 KByte.
    if (m_uCacheKB % 1024 == 0)
      text += std::to_string(m_uCacheKB / 1024) + "<!=PRO_MB_Cache_Level=RUXMSG> MByte L<!/PRO_MB_Cache_Level>";
    else
      text += std::to_string(m_uCacheKB) + "<!=PRO_KB_Cache_Level=RUXMSG> KByte L<!/PRO_KB_Cache_Level>";
    text += std::to_string(m_uCacheLevel) + "<!=PRO_Cache=RUXMSG> Cache<!/PRO_Cache>";
  }
  return text;
}
