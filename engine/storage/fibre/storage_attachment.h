// The record of one host-bus-adapter port attached to a storage target. Owned by the
// server's fibre-channel layer (FCAEnclosure); the array-controller storage and the
// adapters only read it. Used under the server's lock.
#pragma once

#include <string>

#include "engine/framework/hardware_component.h"
#include "engine/framework/text_lines.h"

class Controller;

class StorageAttachment {
 public:
  int GetHbaIndex() const { return m_iHbaIndex; }
  void SetHbaIndex(int index) { m_iHbaIndex = index; }
  Controller* GetHba() const { return m_pHba; }
  void SetHba(Controller* hba) { m_pHba = hba; }
  int GetPortNumber() const { return m_iPort; }
  void SetPortNumber(int port) { m_iPort = port; }
  HardwareComponent* GetTarget() const { return m_pTarget; }
  void SetTarget(HardwareComponent* target) { m_pTarget = target; }

  // The target and the port it is attached to, as one line of the controller's page;
  // nothing without a target.
  void DescribeAttachment(TextLines& lines) const {
    if (m_pTarget == nullptr) return;
    lines.push_back(m_pTarget->GetNodeName() + "<!=SAT_Is_Attached_Port=RUXMSG> is attached to Port <!/SAT_Is_Attached_Port>" +
                    std::to_string(m_iPort) + "<!=SAT_Period=RUXMSG>.<!/SAT_Period>");
  }

 private:
  int m_iHbaIndex = -1;
  Controller* m_pHba = nullptr;             // not owned
  int m_iPort = 0;
  HardwareComponent* m_pTarget = nullptr;   // not owned; may stay null
};
