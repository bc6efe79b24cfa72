// Answers one SNMPv1 or SNMPv2c request datagram from the agents' data: GET, GET-NEXT and
// (SNMPv2c) GETBULK, the way the snmpsim simulator answers them in its SNMPv1/v2c mode:
// a missing object is noSuchInstance, a walk past the end endOfMibView; in SNMPv1 the first
// such binding, or a Counter64, turns the answer into noSuchName (2) or genErr (5) with its
// index and the request's own bindings. A GETBULK repeats at most 64 bindings in all. An
// unknown community, a malformed datagram or any other request gets no answer. Used by the
// simulator's serving thread; it only reads the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/agentsim/agent_store.h"

namespace agentsim {

class SnmpResponder {
 public:
  // bootTime: seconds since 1970 at which the variations' time starts.
  SnmpResponder(const AgentStore& store, double bootTime) : m_store(store), m_bootTime(bootTime) {}
  // True with the response datagram in *pResponse; false when the request gets no answer.
  bool Answer(const uint8_t* request, size_t size, std::string* pResponse);

 private:
  struct Binding {
    Oid oid;
    uint8_t tag;           // the value's tag; 0x80..0x82 for the exceptions
    std::string contents;
  };
  void Lookup(int agent, const Oid& oid, bool next, double now, Binding* pOut) const;
  void ValueOf(const AgentValue& value, double now, Binding* pOut) const;

  const AgentStore& m_store;
  double m_bootTime;
};

}  // namespace agentsim
