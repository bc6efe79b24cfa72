/*
 * Opens a session to one agent and turns each read into a single request and an SnmpValue. The
 * reads, and the probe that ends an open, all pass through Request: it parses the name, asks the
 * manager's session, checks the reply's error status, converts the data and, where wanted,
 * attaches the answering name. A session must be opened before reading, since a read without a
 * handle gives SnmpNone. Request reuses the name and reply members, so two requests on one object
 * must not overlap.
 */
#include "foundation/snmp_session.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "foundation/community_lookup.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"

namespace snmp = platform::snmp;

namespace {

// The file-system description column of the agents' host MIB: its texts are taken whole,
// whatever bytes they hold.
constexpr const char* kFileSystemDescription = ".1.3.6.1.4.1.32473.11.2.4.1.1.2";

// Accepts the column itself, as the first request of a walk names it, or the column followed by a
// dot and one numeric index: the column plus .7 passes, plus .7.1 does not. ConvertValue passes
// the requested name here, not the answering one.
bool IsFileSystemDescription(const std::string& oid) {
  const std::string_view column = kFileSystemDescription;  // every text reply asks: no copy
  if (oid == column) return true;
  // The length test refuses a column followed by a bare dot and keeps the index into oid within
  // the text.
  if (oid.size() <= column.size() + 1 || oid.compare(0, column.size(), column) != 0 || oid[column.size()] != '.')
    return false;
  for (size_t i = column.size() + 1; i < oid.size(); ++i)
    if (oid[i] < '0' || oid[i] > '9') return false;
  return true;
}

// Letters, digits, white space and punctuation of the "C" classification.
bool IsPrintable(uint8_t byte) { return (byte >= 0x09 && byte <= 0x0D) || (byte >= 0x20 && byte <= 0x7E); }

}  // namespace

SnmpSession::SnmpSession() : m_sCommunity(kUndefinedCommunity) {}

SnmpSession::~SnmpSession() = default;

bool SnmpSession::OpenSession() {
  // A community already set is used as it is; only the undefined marker triggers the lookup. Both
  // failure paths below put the marker back, so the next open looks the community up again instead
  // of repeating one that failed.
  if (m_sCommunity == kUndefinedCommunity) m_sCommunity = GetCommunityString(m_iDeviceKey, m_sAgent);
  try {
    if (OpenAndProbe(m_sAgent, m_sCommunity)) return true;
  } catch (const CWOLKException&) {
    m_sCommunity = kUndefinedCommunity;
    throw;
  }
  m_sCommunity = kUndefinedCommunity;
  return false;
}

bool SnmpSession::ProbeOpen(const std::string& agent, const std::string& community) {
  return OpenAndProbe(agent, community);
}

bool SnmpSession::OpenAndProbe(const std::string& agent, const std::string& community) {
  if (m_hManager != nullptr) {
    std::fputs("OpenSession() on open session\n", stdout);
    std::fflush(stdout);
    m_hManager.reset();  // the earlier handle is closed rather than lost
  }
  snmp::OpenParams params;
  params.agent = agent;
  params.community = community;
  params.timeoutMs = kOpenTimeoutMs;
  params.retries = kOpenRetries;
  int osError = 0;
  m_hManager = snmp::CurrentManager().Open(params, &osError);
  if (m_hManager == nullptr) throw CWOLKException(SnmpOpenFailed, osError);
  // Asks for the first variable after the group's name; the agent passes if that variable lies at
  // or below the group. A failed read has an empty name and so gives false, with the handle left
  // open.
  return GetNext(kProbeOid).NameStartsWith(kProbeOid);
}

bool SnmpSession::CloseSession() {
  if (m_hManager == nullptr) return true;
  int osError = 0;
  if (!m_hManager->Close(&osError)) throw CWOLKException(SnmpCloseFailed, osError);
  // Dropped only once the close succeeded: after a throw IsOpen still answers true and the close
  // can be tried again.
  m_hManager.reset();
  m_reply = snmp::Reply();  // a closed session between cycles holds no answer's storage
  return true;
}

SnmpValue SnmpSession::Get(const std::string& oid) { return Request(oid, true); }

SnmpValue SnmpSession::GetNext(const std::string& oid) { return Request(oid, false); }

int32_t SnmpSession::GetInteger(const std::string& oid) { return Request(oid, true, false).GetInteger(); }

std::string SnmpSession::GetText(const std::string& oid) { return Request(oid, true, false).GetText(); }

std::vector<uint8_t> SnmpSession::GetBytes(const std::string& oid) { return Request(oid, true, false).GetBytes(); }

uint32_t SnmpSession::GetTimeTicks(const std::string& oid) { return Request(oid, true, false).GetTimeTicks(); }

SnmpValue SnmpSession::Request(const std::string& oid, bool bExact, bool bNamed) {
  SnmpValue result;
  snmp::Oid& name = m_requestName;
  // A name that cannot be parsed ends here, without a request or a log line.
  if (!snmp::ParseOid(oid, &name)) return result;

  snmp::Reply& reply = m_reply;
  int osError = EBADF;  // a read on a closed session fails like a refused request
  if (m_hManager == nullptr ||
      !m_hManager->Request(bExact ? snmp::PduKind::Get : snmp::PduKind::GetNext, name, &reply, &osError)) {
    Log("SnmpMgrRequest returned 0, GetLastError=" + std::to_string(osError) + " for agent " + m_sAgent);
    return SnmpValue();
  }
  if (reply.errorStatus != snmp::kNoError) {
    // noSuchName ends every walk and answers every absent object: not worth a line.
    if (bExact && reply.errorStatus != snmp::kNoSuchName)
      Log("Snmp Error " + std::to_string(reply.errorStatus) + " on " + oid + " for agent " + m_sAgent);
    return SnmpValue();
  }
  if (!ConvertValue(reply.var, oid, result)) return SnmpValue();
  if (bNamed) SetReplyName(reply.var.name, result);
  return result;
}

bool SnmpSession::ConvertValue(const snmp::VarBind& reply, const std::string& requestedOid, SnmpValue& target) {
  switch (reply.type) {
    case snmp::kAsnInteger:
      target.SetInteger(static_cast<int32_t>(reply.number));
      return true;
    case snmp::kAsnCounter32:
      target.SetCounter(static_cast<uint32_t>(reply.number));
      return true;
    case snmp::kAsnGauge32:
      target.SetGauge(static_cast<uint32_t>(reply.number));
      return true;
    case snmp::kAsnTimeTicks:
      target.SetTimeTicks(static_cast<uint32_t>(reply.number));
      return true;
    case snmp::kAsnNull:
      return false;
    case snmp::kAsnOctetString:
    case snmp::kAsnIpAddress: {
      const bool bWhole = reply.type == snmp::kAsnOctetString && IsFileSystemDescription(requestedOid);
      std::string text;
      text.reserve(reply.bytes.size());
      bool bBinary = false;
      for (uint8_t byte : reply.bytes) {
        if (!bWhole && !IsPrintable(byte)) bBinary = true;
        if (!bBinary) text += static_cast<char>(byte);
      }
      if (bBinary) {
        target.SetBytes(reply.bytes);
      } else {
        TrimRight(text);
        target.SetText(std::move(text), reply.bytes);
      }
      return true;
    }
    default:
      std::printf("Unhandled SNMP Type: %d\n", static_cast<int>(reply.type));
      std::fflush(stdout);
      return false;
  }
}

void SnmpSession::SetReplyName(const snmp::Oid& name, SnmpValue& target) {
  target.SetNameOid(SnmpOid(snmp::FormatOid(name), name));
}
