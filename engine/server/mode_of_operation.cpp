/*
 * A plain switch picks a constant text with the English words between its tags; a number outside
 * the enum, such as 4, yields empty text.
 */
#include "engine/server/mode_of_operation.h"

std::string GetModeDisplayName(int mode) {
  switch (mode) {
    case ModeMonitor: return "<!=DVCT_Monitor=RUXMSG>Monitor<!/DVCT_Monitor>";
    case ModeMonitorLog: return "<!=DVCT_Monitor_Log=RUXMSG>Monitor & Log<!/DVCT_Monitor_Log>";
    case ModeMonitorAlert: return "<!=DVCT_Monitor_Alert=RUXMSG>Monitor & Alert<!/DVCT_Monitor_Alert>";
    case ModeMonitorLogAlert:
      return "<!=DVCT_Monitor_Log_Alert=RUXMSG>Monitor, Log & Alert<!/DVCT_Monitor_Log_Alert>";
    default: return "";
  }
}
