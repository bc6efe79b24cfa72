// One processor as the server's operating system counts it (a logical processor): its busy
// percentage and interrupt rate, read from the Windows or Linux operating-system agent at
// every sample. Data of the CPU node (owned by CPUSubsystem, never linked into the tree);
// used under the server's lock.
#pragma once

#include <cstdint>

#include "engine/framework/generic_object.h"
#include "engine/framework/snmp_metric.h"

class SnmpSession;

class ProcessorUtilization : public GenericObject {
 public:
  // Row columns of the operating-system agents' processor tables; the row index follows.
  static constexpr const char* kWindowsInterruptsColumn = ".1.3.6.1.4.1.32473.19.2.3.2.1.3.";
  static constexpr const char* kWindowsBusyColumn = ".1.3.6.1.4.1.32473.19.2.3.2.1.4.";
  static constexpr const char* kLinuxInterruptsColumn = ".1.3.6.1.4.1.32473.23.2.3.2.1.3.";
  static constexpr const char* kLinuxBusyColumn = ".1.3.6.1.4.1.32473.23.2.3.2.1.4.";

  ProcessorUtilization();
  ~ProcessorUtilization() override;

  // Points both metrics at this processor's row of the Windows or the Linux table.
  void AssignOids(bool bWindows);
  // True when both values were read; false when neither or only one was (then partly
  // collected is set).
  bool Collect(SnmpSession& session);
  void KeepLastGoodValues();
  void UseLastGoodValues();

  int32_t GetIndex() const { return m_iIndex; }
  void SetIndex(int32_t index) { m_iIndex = index; }
  bool IsPartlyCollected() const { return m_bPartlyCollected; }
  SnmpMetric& GetBusy() { return m_busy; }
  SnmpMetric& GetInterrupts() { return m_interrupts; }

 private:
  bool m_bPartlyCollected = false;
  int32_t m_iIndex = 0;
  SnmpMetric m_busy;
  SnmpMetric m_interrupts;
};
