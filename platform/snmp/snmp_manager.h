// The SNMPv1 manager seam: open a session to an agent with a community, a time-out and a
// retry count; send one GET or GET-NEXT carrying one variable and get back the error status
// and the answering variable with its ASN tag and raw value; close. The process uses the
// net-snmp manager unless a test installs a scripted one (InstallManager).
// Managers are shared by every thread; one ManagerSession is used by one thread at a time.
// Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::snmp {

// ASN.1 / SNMPv1 application tags as they travel on the wire.
inline constexpr uint8_t kAsnInteger = 0x02;
inline constexpr uint8_t kAsnOctetString = 0x04;
inline constexpr uint8_t kAsnNull = 0x05;
inline constexpr uint8_t kAsnObjectId = 0x06;
inline constexpr uint8_t kAsnIpAddress = 0x40;
inline constexpr uint8_t kAsnCounter32 = 0x41;
inline constexpr uint8_t kAsnGauge32 = 0x42;
inline constexpr uint8_t kAsnTimeTicks = 0x43;
inline constexpr uint8_t kAsnOpaque = 0x44;
inline constexpr uint8_t kAsnCounter64 = 0x46;

// SNMPv1 error status values.
inline constexpr int kNoError = 0;
inline constexpr int kTooBig = 1;
inline constexpr int kNoSuchName = 2;
inline constexpr int kBadValue = 3;
inline constexpr int kReadOnly = 4;
inline constexpr int kGenErr = 5;

// Well-known agent port, used when the agent text names none.
inline constexpr int kDefaultPort = 161;

using Oid = std::vector<uint32_t>;

enum class PduKind { Get, GetNext };

// One variable binding of a reply.
struct VarBind {
  Oid name;                    // the variable that answered
  uint8_t type = kAsnNull;     // its ASN tag
  int64_t number = 0;          // INTEGER (signed); Counter32, Gauge32, TimeTicks (0..2^32-1);
                               // Counter64 (low 63 bits)
  std::vector<uint8_t> bytes;  // OCTET STRING, IpAddress, Opaque: the raw bytes, in order
  Oid oidValue;                // OBJECT IDENTIFIER value
};

struct Reply {
  int errorStatus = kNoError;
  int errorIndex = 0;
  VarBind var;  // the first binding of the response (for an error: as the agent sent it)
  // Back to a default reply, keeping the vectors' storage: a caller that hands the same
  // reply to request after request allocates nothing for names of a length seen before.
  void Clear() {
    errorStatus = kNoError;
    errorIndex = 0;
    var.name.clear();
    var.type = kAsnNull;
    var.number = 0;
    var.bytes.clear();
    var.oidValue.clear();
  }
};

struct OpenParams {
  std::string agent;      // host name or address, optionally ":port" ("[v6]:port" for IPv6)
  std::string community;
  int timeoutMs = 1000;   // per try
  int retries = 3;        // tries after the first
};

// An open session to one agent. Destroying it closes it if Close has not succeeded.
class ManagerSession {
 public:
  virtual ~ManagerSession() = default;
  // Sends one request with one variable (value NULL). True when a response came back (its
  // error status may still be non-zero); false when none did (time-out, send failure), with
  // *pOsError set (ETIMEDOUT for an unanswered request). *pReply is overwritten whole either
  // way; its storage may be reused or swapped for the session's own.
  virtual bool Request(PduKind kind, const Oid& name, Reply* pReply, int* pOsError) = 0;
  // True when the session is closed afterwards; false with *pOsError when the close was
  // refused (the session stays usable).
  virtual bool Close(int* pOsError) = 0;
};

class Manager {
 public:
  virtual ~Manager() = default;
  // A new session, or null with *pOsError set when none can be opened (bad agent text,
  // unknown host, no socket).
  virtual std::unique_ptr<ManagerSession> Open(const OpenParams& params, int* pOsError) = 0;
};

// The manager in use now: the one installed by a test, else the net-snmp manager.
Manager& CurrentManager();
// The net-snmp manager (lives for the whole process).
Manager& NetSnmpManagerInstance();
// Sets the net-snmp library up; the first open does it when nothing did before. The set-up
// writes the environment and sets the locale, which no other thread may read meanwhile, so
// a program with threads calls this on its main thread before it starts any; the process
// keeps the locale it had.
void SetUpNetSnmpLibrary();
// The stop: net-snmp requests under way end within kCancelBoundMs and later ones fail at
// once (ECANCELED), so a stop never waits out the time-outs of agents that do not answer.
// Any thread. ResumeRequests lets requests go out again (tests).
constexpr int kCancelBoundMs = 100;
void CancelRequests();
void ResumeRequests();
// The net-snmp manager's own counters since the process started: requests sent and the
// sleeps their waits took (one per request when the answer comes before the first
// retry and within a cancel look). For the benches' per-request figures.
struct WaitCounts {
  uint64_t requests = 0;
  uint64_t wakeUps = 0;
};
WaitCounts ReadWaitCounts();
// Installs a manager for the whole process (tests); null restores the net-snmp manager.
// The caller keeps ownership and must keep it alive while installed. Returns the former one
// (null when it was the default).
Manager* InstallManager(Manager* pManager);

// Dotted text to identifier: digits separated by single dots, an optional leading dot, at
// least two and at most 128 components, each below 2^32. False for anything else, with
// *pOid emptied. *pOid's storage is reused, so a caller parsing into the same identifier
// again allocates nothing.
bool ParseOid(const std::string& text, Oid* pOid);
// ".1.3.6.1": every component preceded by a dot.
std::string FormatOid(const Oid& oid);

// Splits "host", "host:port", "[v6]" , "[v6]:port" or a bare IPv6 address into host and
// port (kDefaultPort when none). False for an empty host, a port outside 1..65535 or
// characters that have no place in a host name.
bool SplitAgent(const std::string& agent, std::string* pHost, int* pPort);

}  // namespace platform::snmp
