// One SNMP manager session to one agent: opened at the start of a server's cycle and
// closed at its end, or opened briefly by the community lookup to try a community. Sends
// single-variable GET and GET-NEXT requests and turns each reply into an SnmpValue.
// Used by one thread at a time (the worker holding the server's lock, or the lookup's own
// thread); sessions of different servers run in parallel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/snmp_value.h"
#include "platform/snmp/snmp_manager.h"

class SnmpSession {
 public:
  static constexpr int kOpenTimeoutMs = 1000;  // per try
  static constexpr int kOpenRetries = 3;       // an unanswered read costs four tries
  // A group of the agents' enterprise MIB: an agent that answers below it is ours.
  static constexpr const char* kProbeOid = ".1.3.6.1.4.1.32473.2.2.4.2";
  static constexpr const char* kUndefinedCommunity = "Undefined";

  SnmpSession();
  // Closes a handle the owner left open.
  ~SnmpSession();
  SnmpSession(const SnmpSession&) = delete;
  SnmpSession& operator=(const SnmpSession&) = delete;

  void SetAgent(const std::string& agent) { m_sAgent = agent; }
  std::string GetAgent() const { return m_sAgent; }
  void SetCommunity(const std::string& community) { m_sCommunity = community; }
  std::string GetCommunity() const { return m_sCommunity; }
  void SetDeviceKey(int32_t deviceKey) { m_iDeviceKey = deviceKey; }
  int32_t GetDeviceKey() const { return m_iDeviceKey; }
  bool IsOpen() const { return m_hManager != nullptr; }

  // Looks the community up first when it is "Undefined". True when the session is open and
  // the agent answered the probe; false when it is open but the probe failed (the community
  // is then "Undefined" again). Throws CWOLKException(SnmpOpenFailed, os error) when no
  // session can be opened (the community is then "Undefined").
  bool OpenSession();
  // True. Throws CWOLKException(SnmpCloseFailed, os error) when the close is refused; the
  // handle is kept then.
  bool CloseSession();
  // Opens this session's handle to the given agent with the given community and probes it,
  // leaving the agent and community members alone. Throws like OpenSession.
  bool ProbeOpen(const std::string& agent, const std::string& community);

  // One request each; a failed read gives SnmpNone, never an exception.
  SnmpValue Get(const std::string& oid);
  SnmpValue GetNext(const std::string& oid);
  // Get followed by the value's getter of the same name: CWOLKException(SnmpValueTypeMismatch)
  // for another type and for a failed read.
  int32_t GetInteger(const std::string& oid);
  std::string GetText(const std::string& oid);
  std::vector<uint8_t> GetBytes(const std::string& oid);
  uint32_t GetTimeTicks(const std::string& oid);

 private:
  bool OpenAndProbe(const std::string& agent, const std::string& community);
  // `bNamed` false: the value alone, without the answering variable's name (the typed
  // getters give the value and drop the rest, so the name is not formatted for them).
  SnmpValue Request(const std::string& oid, bool bExact, bool bNamed = true);
  static bool ConvertValue(const platform::snmp::VarBind& reply, const std::string& requestedOid,
                           SnmpValue& target);
  static void SetReplyName(const platform::snmp::Oid& name, SnmpValue& target);

  std::string m_sAgent;
  std::string m_sCommunity;  // "Undefined" until looked up
  std::unique_ptr<platform::snmp::ManagerSession> m_hManager;  // null while closed
  platform::snmp::Oid m_requestName;  // the identifier being asked for, its storage kept between requests
  // The last answer, its storage kept between the requests of one open session (the
  // manager's session swaps its own with it) and given back at the close.
  platform::snmp::Reply m_reply;
  int32_t m_iDeviceKey = -1;  // the management server's key of the device; -1 when not set
};
