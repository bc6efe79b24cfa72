/*
 * Samples one logical processor's two metrics and can repeat earlier values instead. SetIndex must
 * precede AssignOids, which builds the row index into both OIDs.
 */
#include "engine/components/processor_utilization.h"

#include <string>

ProcessorUtilization::ProcessorUtilization() : GenericObject("Processor") {}

ProcessorUtilization::~ProcessorUtilization() = default;

void ProcessorUtilization::AssignOids(bool bWindows) {
  const std::string index = std::to_string(m_iIndex);
  m_busy.SetOid((bWindows ? kWindowsBusyColumn : kLinuxBusyColumn) + index, 1, false);
  m_interrupts.SetOid((bWindows ? kWindowsInterruptsColumn : kLinuxInterruptsColumn) + index, 1, false);
}

bool ProcessorUtilization::Collect(SnmpSession& session) {
  m_bPartlyCollected = false;
  // Both reads run before either result is tested, so a failed first read cannot skip the second
  // or hide a partial collection.
  bool bBusy = m_busy.Collect(session);
  bool bInterrupts = m_interrupts.Collect(session);
  if (bBusy && bInterrupts) return true;
  if (bBusy || bInterrupts) m_bPartlyCollected = true;
  return false;
}

void ProcessorUtilization::KeepLastGoodValues() {
  m_busy.KeepLastGoodValue();
  m_busy.AddSample(m_busy.GetCurrent());
  m_interrupts.KeepLastGoodValue();
  m_interrupts.AddSample(m_interrupts.GetCurrent());
}

// Adds the stored values as this sample, leaving the current readings unused.
void ProcessorUtilization::UseLastGoodValues() {
  m_busy.AddSample(m_busy.GetLastGoodValue());
  m_interrupts.AddSample(m_interrupts.GetLastGoodValue());
}
