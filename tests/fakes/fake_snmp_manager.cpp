/*
 * Plays the part of SNMP agents from an in-memory script, so that code which polls them can be run
 * without a network. Tests script answers per agent, community and object name; sessions handed
 * out by Open pass each request to Serve, which looks up the script and fills in the reply.
 * Scripted failures of open, request and close are kept per agent, apart from the answers. One
 * mutex guards all of this state together with the counters and the request records, so sessions
 * may be used from other threads than the one that scripts them.
 */
#include "tests/fakes/fake_snmp_manager.h"

#include <cerrno>
#include <stdexcept>

namespace tavtest {

namespace snmp = platform::snmp;

namespace {

// The line break ends the agent part, so that RemoveAgent can match on it: removing "srv1" does
// not take "srv10" along.
std::string Key(const std::string& agent, const std::string& community) {
  return agent + '\n' + community;
}

snmp::Oid MustParse(const std::string& text) {
  snmp::Oid oid;
  if (!snmp::ParseOid(text, &oid)) throw std::invalid_argument("bad identifier text: " + text);
  return oid;
}

FakeSnmpManager::Answer Make(uint8_t type, int64_t number) {
  FakeSnmpManager::Answer a;
  a.var.type = type;
  a.var.number = number;
  return a;
}

}  // namespace

// One open session: forwards every request to the manager's script.
class FakeSnmpManager::Session : public snmp::ManagerSession {
 public:
  Session(FakeSnmpManager* pOwner, std::string agent, std::string community)
      : m_pOwner(pOwner), m_sAgent(std::move(agent)), m_sCommunity(std::move(community)) {}
  ~Session() override {
    // A session dropped without a successful Close lowers the number of open sessions but not the
    // close count, so a test can tell the two apart.
    if (!m_bClosed) m_pOwner->SessionGone(false);
  }

  bool Request(snmp::PduKind kind, const snmp::Oid& name, snmp::Reply* pReply, int* pOsError) override {
    if (m_bClosed) {
      *pOsError = EBADF;
      return false;
    }
    return m_pOwner->Serve(m_sAgent, m_sCommunity, kind, name, pReply, pOsError);
  }

  bool Close(int* pOsError) override {
    // Closing again succeeds without asking for a scripted error and without being counted twice.
    if (m_bClosed) return true;
    // A scripted error leaves the session open and usable; Close can be called again once
    // FailClose has cleared the error with 0.
    int err = m_pOwner->CloseError(m_sAgent);
    if (err != 0) {
      *pOsError = err;
      return false;
    }
    m_bClosed = true;
    m_pOwner->SessionGone(true);
    return true;
  }

 private:
  // Not owned. The manager must outlive its sessions, since even the destructor calls back into
  // it.
  FakeSnmpManager* m_pOwner;
  std::string m_sAgent;
  std::string m_sCommunity;
  bool m_bClosed = false;
};

FakeSnmpManager::Answer FakeSnmpManager::Integer(int32_t v) { return Make(snmp::kAsnInteger, v); }
FakeSnmpManager::Answer FakeSnmpManager::Counter(uint32_t v) { return Make(snmp::kAsnCounter32, v); }
FakeSnmpManager::Answer FakeSnmpManager::Gauge(uint32_t v) { return Make(snmp::kAsnGauge32, v); }
FakeSnmpManager::Answer FakeSnmpManager::TimeTicks(uint32_t v) { return Make(snmp::kAsnTimeTicks, v); }
FakeSnmpManager::Answer FakeSnmpManager::Counter64(uint64_t v) {
  // The top bit is dropped so that the signed number never turns negative: 0x8000000000000005 is
  // kept as 5.
  return Make(snmp::kAsnCounter64, static_cast<int64_t>(v & 0x7FFFFFFFFFFFFFFFull));
}

FakeSnmpManager::Answer FakeSnmpManager::Octets(const std::string& bytes) {
  Answer a = Make(snmp::kAsnOctetString, 0);
  a.var.bytes.assign(bytes.begin(), bytes.end());
  return a;
}

FakeSnmpManager::Answer FakeSnmpManager::IpAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  Answer answer = Make(snmp::kAsnIpAddress, 0);
  answer.var.bytes = {a, b, c, d};
  return answer;
}

FakeSnmpManager::Answer FakeSnmpManager::ObjectId(const std::string& oidText) {
  Answer a = Make(snmp::kAsnObjectId, 0);
  a.var.oidValue = MustParse(oidText);
  return a;
}

FakeSnmpManager::Answer FakeSnmpManager::NoAnswer() {
  Answer a;
  a.kind = Answer::Timeout;
  return a;
}

FakeSnmpManager::Answer FakeSnmpManager::Error(int errorStatus) {
  Answer a;
  a.kind = Answer::ErrorStatus;
  a.errorStatus = errorStatus;
  return a;
}

void FakeSnmpManager::Set(const std::string& agent, const std::string& community, const std::string& oid,
                          const Answer& answer) {
  // A single answer is never used up, because Serve keeps the last one of a script and repeats it.
  Play(agent, community, oid, {answer});
}

void FakeSnmpManager::Play(const std::string& agent, const std::string& community, const std::string& oid,
                           const std::vector<Answer>& answers) {
  // Serve takes the front answer without checking, so an object must never have an empty script.
  if (answers.empty()) throw std::invalid_argument("Play needs at least one answer");
  // Parsed before anything is stored: bad text throws and leaves the script as it was.
  snmp::Oid name = MustParse(oid);
  std::lock_guard<std::mutex> lock(m_mutex);
  Object& object = m_agents[Key(agent, community)].objects[name];
  // Replaces whatever was left of an earlier script for this name.
  object.answers.assign(answers.begin(), answers.end());
}

void FakeSnmpManager::SetInteger(const std::string& agent, const std::string& community,
                                 const std::string& oid, int32_t v) {
  Set(agent, community, oid, Integer(v));
}
void FakeSnmpManager::SetCounter(const std::string& agent, const std::string& community,
                                 const std::string& oid, uint32_t v) {
  Set(agent, community, oid, Counter(v));
}
void FakeSnmpManager::SetGauge(const std::string& agent, const std::string& community,
                               const std::string& oid, uint32_t v) {
  Set(agent, community, oid, Gauge(v));
}
void FakeSnmpManager::SetTimeTicks(const std::string& agent, const std::string& community,
                                   const std::string& oid, uint32_t v) {
  Set(agent, community, oid, TimeTicks(v));
}
void FakeSnmpManager::SetText(const std::string& agent, const std::string& community,
                              const std::string& oid, const std::string& bytes) {
  Set(agent, community, oid, Octets(bytes));
}

void FakeSnmpManager::Remove(const std::string& agent, const std::string& community, const std::string& oid) {
  snmp::Oid name = MustParse(oid);
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_agents.find(Key(agent, community));
  // The agent stays known even when its last object goes, so it then answers "no such name"
  // instead of timing out.
  if (it != m_agents.end()) it->second.objects.erase(name);
}

void FakeSnmpManager::AddAgent(const std::string& agent, const std::string& community) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The lookup alone creates the entry. An agent without objects answers "no such name", while an
  // unknown one stays silent; objects already scripted are kept.
  m_agents[Key(agent, community)];
}

void FakeSnmpManager::RemoveAgent(const std::string& agent) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Matches the agent under all its communities. Its scripted failures and repeated names are held
  // elsewhere and stay.
  const std::string prefix = agent + '\n';
  for (auto it = m_agents.begin(); it != m_agents.end();) {
    if (it->first.compare(0, prefix.size(), prefix) == 0) it = m_agents.erase(it);
    else ++it;
  }
}

void FakeSnmpManager::RepeatNameOnGetNext(const std::string& agent, const std::string& oid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_repeatedNames[agent].push_back(MustParse(oid));
}

void FakeSnmpManager::FailRequests(const std::string& agent, const std::string& oid, int count) {
  // Parsed only to reject bad text here rather than in the middle of a later request. Empty text
  // is allowed and matches every name.
  if (!oid.empty()) MustParse(oid);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_requestFailures[agent].push_back(Failure{oid, count});
}

void FakeSnmpManager::FailOpen(const std::string& agent, int osError) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (osError == 0) m_openFailures.erase(agent);
  else m_openFailures[agent] = osError;
}

void FakeSnmpManager::FailClose(const std::string& agent, int osError) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (osError == 0) m_closeFailures.erase(agent);
  else m_closeFailures[agent] = osError;
}

int FakeSnmpManager::OpenCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_iOpens;
}

int FakeSnmpManager::CloseCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_iCloses;
}

int FakeSnmpManager::OpenSessions() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_iAlive;
}

int FakeSnmpManager::RequestCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Counts the stored records, so requests served while recording is off are missing from it.
  return static_cast<int>(m_requests.size());
}

std::vector<FakeSnmpManager::RequestRecord> FakeSnmpManager::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

snmp::OpenParams FakeSnmpManager::LastOpen() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastOpen;
}

void FakeSnmpManager::SetRecordRequests(bool record) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bRecordRequests = record;
}

void FakeSnmpManager::ClearRecords() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The number of open sessions is not reset, because sessions still alive will each lower it when
  // they go.
  m_requests.clear();
  m_iOpens = 0;
  m_iCloses = 0;
}

std::unique_ptr<snmp::ManagerSession> FakeSnmpManager::Open(const snmp::OpenParams& params, int* pOsError) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Failed attempts count as opens too, whereas the number of open sessions rises only on success.
  ++m_iOpens;
  m_lastOpen = params;
  auto failure = m_openFailures.find(params.agent);
  if (failure != m_openFailures.end()) {
    *pOsError = failure->second;
    return nullptr;
  }
  ++m_iAlive;
  return std::make_unique<Session>(this, params.agent, params.community);
}

bool FakeSnmpManager::Serve(const std::string& agent, const std::string& community, snmp::PduKind kind,
                            const snmp::Oid& name, snmp::Reply* pReply, int* pOsError) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *pReply = snmp::Reply();
  // Recorded before any failure is played, so requests that time out are listed as well.
  if (m_bRecordRequests) m_requests.push_back(RequestRecord{agent, community, kind, snmp::FormatOid(name)});

  auto failures = m_requestFailures.find(agent);
  if (failures != m_requestFailures.end()) {
    for (Failure& f : failures->second) {
      // The first matching entry with a count left pays for the request. With one failure for a
      // name and then two for any name, three requests for that name time out and the fourth is
      // served.
      if (f.count > 0 && (f.oid.empty() || MustParse(f.oid) == name)) {
        --f.count;
        *pOsError = ETIMEDOUT;
        return false;
      }
    }
  }
  auto found = m_agents.find(Key(agent, community));
  if (found == m_agents.end()) {  // unknown agent or wrong community: silence
    *pOsError = ETIMEDOUT;
    return false;
  }
  auto& objects = found->second.objects;
  auto repeated = m_repeatedNames.find(agent);
  // Imitates an agent that does not advance: the reply carries the requested name again. The front
  // answer is only read, not used up, and its kind is ignored; a name without a script gives
  // integer 0.
  if (kind != snmp::PduKind::Get && repeated != m_repeatedNames.end()) {
    for (const snmp::Oid& r : repeated->second) {
      if (r != name) continue;
      auto same = objects.find(name);
      pReply->var = same != objects.end() ? same->second.answers.front().var : Integer(0).var;
      pReply->var.name = name;
      return true;
    }
  }
  // Get needs the exact name, the other kinds take the first name after it. With 1.3.1 and 1.3.5
  // scripted, Get of 1.3.2 finds nothing, while a next request for it finds 1.3.5.
  auto it = kind == snmp::PduKind::Get ? objects.find(name) : objects.upper_bound(name);
  if (it == objects.end()) {
    pReply->errorStatus = snmp::kNoSuchName;
    pReply->errorIndex = 1;
    pReply->var.name = name;
    // True because a reply did arrive; the error is inside it. A walk past the last object ends
    // this way.
    return true;
  }
  // Copied, since the pop below destroys the original. A script of 1, 2, 3 answers 1, 2, 3, 3 and
  // so on.
  Answer answer = it->second.answers.front();
  if (it->second.answers.size() > 1) it->second.answers.pop_front();
  switch (answer.kind) {
    case Answer::Timeout:
      *pOsError = ETIMEDOUT;
      return false;
    case Answer::ErrorStatus:
      pReply->errorStatus = answer.errorStatus;
      pReply->errorIndex = 1;
      pReply->var.name = name;
      return true;
    case Answer::Value:
      break;
  }
  pReply->var = answer.var;
  // The name found, which for a next request differs from the one asked for and is where a walk
  // goes on.
  pReply->var.name = it->first;
  return true;
}

int FakeSnmpManager::CloseError(const std::string& agent) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_closeFailures.find(agent);
  return it == m_closeFailures.end() ? 0 : it->second;
}

void FakeSnmpManager::SessionGone(bool bClosed) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (bClosed) ++m_iCloses;
  // Matches the increment in Open, so each session must report its end exactly once, from Close or
  // from its destructor.
  --m_iAlive;
}

}  // namespace tavtest
