// A scripted SNMP manager behind the platform seam, for tests that must play what a real
// agent will not do on cue: counter values that advance from read to read, uptimes, agents
// restarting, time-outs, error statuses, refused opens and closes. Agents are keyed by agent
// text and community; an agent answers only its own community (others time out, as with a
// real SNMPv1 agent). GET-NEXT walks the agent's objects in numeric identifier order.
// Install it for a test's scope with ScopedSnmpManager; it must outlive the sessions it
// opened. Any thread may use it (one mutex).
//
//   tavtest::FakeSnmpManager fake;
//   tavtest::ScopedSnmpManager use(fake);
//   fake.SetTimeTicks("10.0.0.1", "public", ".1.3.6.1.2.1.1.3.0", 1000);
//   fake.Play("10.0.0.1", "public", ".1.3.6.1.2.1.2.2.1.10.1",
//             {FakeSnmpManager::Counter(100), FakeSnmpManager::Counter(600)});
//   fake.FailRequests("10.0.0.1", ".1.3.6.1.2.1.2.2.1.16.1", 1);   // next read times out
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/snmp/snmp_manager.h"

namespace tavtest {

class FakeSnmpManager : public platform::snmp::Manager {
 public:
  // One scripted answer for an object: a value, a time-out, or an error status.
  struct Answer {
    enum Kind { Value, Timeout, ErrorStatus } kind = Value;
    platform::snmp::VarBind var;  // type and data (name is filled in when answering)
    int errorStatus = 0;
  };
  static Answer Integer(int32_t v);
  static Answer Counter(uint32_t v);
  static Answer Gauge(uint32_t v);
  static Answer TimeTicks(uint32_t v);
  static Answer Octets(const std::string& bytes);
  static Answer IpAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
  static Answer ObjectId(const std::string& oidText);
  static Answer Counter64(uint64_t v);
  static Answer NoAnswer();            // the request times out
  static Answer Error(int errorStatus);  // answered with this error status

  // What one request asked, for tests that check the traffic.
  struct RequestRecord {
    std::string agent, community;
    platform::snmp::PduKind kind;
    std::string oid;  // dotted text with leading dot
  };

  FakeSnmpManager() = default;
  ~FakeSnmpManager() override = default;

  // Agent data. An object whose answers are a list plays them one per read that reaches
  // it (GET of it, or GET-NEXT landing on it); the last one repeats.
  void Set(const std::string& agent, const std::string& community, const std::string& oid,
           const Answer& answer);
  void Play(const std::string& agent, const std::string& community, const std::string& oid,
            const std::vector<Answer>& answers);
  void SetInteger(const std::string& agent, const std::string& community, const std::string& oid, int32_t v);
  void SetCounter(const std::string& agent, const std::string& community, const std::string& oid, uint32_t v);
  void SetGauge(const std::string& agent, const std::string& community, const std::string& oid, uint32_t v);
  void SetTimeTicks(const std::string& agent, const std::string& community, const std::string& oid, uint32_t v);
  void SetText(const std::string& agent, const std::string& community, const std::string& oid,
               const std::string& bytes);
  void Remove(const std::string& agent, const std::string& community, const std::string& oid);
  // Declares an agent with no objects (it answers noSuchName to everything).
  void AddAgent(const std::string& agent, const std::string& community);
  // Forgets an agent: its requests time out from now on, as with a dead agent.
  void RemoveAgent(const std::string& agent);

  // Failures. The next `count` requests to the agent for `oid` (any oid when empty) time out.
  void FailRequests(const std::string& agent, const std::string& oid, int count);
  // A broken agent: a GET-NEXT of `oid` answers `oid` itself again (with the object's value
  // when it has one, else an integer 0) instead of the name after it.
  void RepeatNameOnGetNext(const std::string& agent, const std::string& oid);
  // Opens to the agent fail with this operating-system error (0 clears).
  void FailOpen(const std::string& agent, int osError);
  // Closes of sessions to the agent are refused with this error (0 clears).
  void FailClose(const std::string& agent, int osError);

  // Observations.
  int OpenCount() const;
  int CloseCount() const;      // successful closes (sessions destroyed unclosed do not count)
  int OpenSessions() const;    // sessions alive now
  int RequestCount() const;
  std::vector<RequestRecord> Requests() const;
  platform::snmp::OpenParams LastOpen() const;
  void ClearRecords();
  // Requests are recorded unless this is cleared (tests that make millions of them).
  void SetRecordRequests(bool record);

  // platform::snmp::Manager
  std::unique_ptr<platform::snmp::ManagerSession> Open(const platform::snmp::OpenParams& params,
                                                       int* pOsError) override;

 private:
  class Session;
  struct Object {
    std::deque<Answer> answers;  // the front answers the next read; the last one stays
  };
  struct Agent {
    std::map<platform::snmp::Oid, Object> objects;  // vector order = numeric identifier order
  };
  struct Failure {
    std::string oid;
    int count = 0;
  };

  bool Serve(const std::string& agent, const std::string& community, platform::snmp::PduKind kind,
             const platform::snmp::Oid& name, platform::snmp::Reply* pReply, int* pOsError);
  int CloseError(const std::string& agent);
  void SessionGone(bool bClosed);  // closed, or destroyed while open

  mutable std::mutex m_mutex;
  std::map<std::string, Agent> m_agents;  // key: agent + '\n' + community
  std::map<std::string, std::vector<Failure>> m_requestFailures;  // by agent
  std::map<std::string, std::vector<platform::snmp::Oid>> m_repeatedNames;  // by agent
  std::map<std::string, int> m_openFailures;
  std::map<std::string, int> m_closeFailures;
  std::vector<RequestRecord> m_requests;
  bool m_bRecordRequests = true;
  platform::snmp::OpenParams m_lastOpen;
  int m_iOpens = 0;
  int m_iCloses = 0;
  int m_iAlive = 0;
};

// Installs a manager for the scope and puts the former one back at its end.
class ScopedSnmpManager {
 public:
  explicit ScopedSnmpManager(platform::snmp::Manager& manager)
      : m_pFormer(platform::snmp::InstallManager(&manager)) {}
  ~ScopedSnmpManager() { platform::snmp::InstallManager(m_pFormer); }
  ScopedSnmpManager(const ScopedSnmpManager&) = delete;
  ScopedSnmpManager& operator=(const ScopedSnmpManager&) = delete;

 private:
  platform::snmp::Manager* m_pFormer;
};

}  // namespace tavtest
