/*
 * Keeps the process-wide choice of manager in one atomic pointer and converts identifiers and
 * agent addresses between text and values. The net-snmp manager's Open builds its peer string from
 * what SplitAgent returns, so the character checks here decide what can reach that string.
 * SplitAgent leaves its outputs untouched on failure, whereas ParseOid empties its result.
 */
#include "platform/snmp/snmp_manager.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cctype>

namespace platform::snmp {

namespace {

// Null stands for the net-snmp manager, which is then fetched on demand.
std::atomic<Manager*> g_pInstalled{nullptr};

constexpr size_t kMaxOidLength = 128;

bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// An IPv6 address, optionally with a zone ("fe80::1%eth0").
bool IsV6Address(const std::string& text) {
  // inet_pton takes no zone, so the part after '%' is cut off and checked separately.
  size_t percent = text.find('%');
  std::string address = text.substr(0, percent);
  in6_addr parsed;
  if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
  if (percent == std::string::npos) return true;
  if (percent + 1 == text.size()) return false;
  for (size_t i = percent + 1; i < text.size(); ++i)
    if (!IsHostChar(text[i])) return false;
  return true;
}

bool ParsePort(const std::string& text, int* pPort) {
  // Five digits reach at most 99999, so the sum cannot overflow before the range check.
  if (text.empty() || text.size() > 5) return false;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return false;
  *pPort = port;
  return true;
}

}  // namespace

Manager& CurrentManager() {
  // Acquire pairs with the exchange in InstallManager: a thread that sees the pointer also sees
  // the object it points to fully set up.
  Manager* p = g_pInstalled.load(std::memory_order_acquire);
  return p != nullptr ? *p : NetSnmpManagerInstance();
}

Manager* InstallManager(Manager* pManager) {
  return g_pInstalled.exchange(pManager, std::memory_order_acq_rel);
}

bool ParseOid(const std::string& text, Oid* pOid) {
  Oid& oid = *pOid;
  oid.clear();
  auto fail = [&oid]() {
    oid.clear();
    return false;
  };
  size_t i = (!text.empty() && text[0] == '.') ? 1 : 0;
  if (i >= text.size()) return fail();
  // The bound includes the end, so "1.3." enters once more after its last dot and fails there.
  while (i <= text.size()) {
    if (i == text.size() || text[i] < '0' || text[i] > '9') return fail();
    uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<uint64_t>(text[i] - '0');
      // Checked after every digit, which keeps the 64-bit value far from overflowing however long
      // the component is.
      if (value > 0xFFFFFFFFull) return fail();
      ++i;
    }
    if (oid.size() == kMaxOidLength) return fail();
    oid.push_back(static_cast<uint32_t>(value));
    if (i == text.size()) break;
    if (text[i] != '.') return fail();
    ++i;  // a trailing dot then fails on the empty component
  }
  if (oid.size() < 2) return fail();
  return true;
}

std::string FormatOid(const Oid& oid) {
  // Every reply's name is formatted: digits written backwards into a small buffer, one
  // allocation for the whole text.
  std::string text;
  text.reserve(oid.size() * 4 + 8);
  // Ten digits hold the largest component, 4294967295. For 120 the buffer receives 0, 2, 1 and is
  // read back in reverse; the do-while lets 0 still produce one digit.
  char digits[10];
  for (uint32_t c : oid) {
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + c % 10);
      c /= 10;
    } while (c != 0);
    text += '.';
    while (n > 0) text += digits[--n];
  }
  return text;
}

bool SplitAgent(const std::string& agent, std::string* pHost, int* pPort) {
  std::string host;
  int port = kDefaultPort;
  if (!agent.empty() && agent[0] == '[') {
    size_t close = agent.find(']');
    if (close == std::string::npos) return false;
    // For "[::1]:1161" the bracket closes at index 4, giving host "::1" and rest ":1161".
    host = agent.substr(1, close - 1);
    std::string rest = agent.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || !ParsePort(rest.substr(1), &port))) return false;
    if (!IsV6Address(host)) return false;
  } else {
    // A second colon marks a bare IPv6 address; with a single one, the text after it must be a
    // valid port, so "host:" fails.
    size_t colon = agent.find(':');
    if (colon != std::string::npos && agent.find(':', colon + 1) != std::string::npos) {
      host = agent;  // a bare IPv6 address carries no port
      if (!IsV6Address(host)) return false;
    } else {
      host = agent.substr(0, colon);
      if (colon != std::string::npos && !ParsePort(agent.substr(colon + 1), &port)) return false;
      if (host.empty()) return false;
      for (char c : host) if (!IsHostChar(c)) return false;
    }
  }
  *pHost = host;
  *pPort = port;
  return true;
}

}  // namespace platform::snmp
