/*
 * Turns one SNMP request into its response datagram. Answer unwraps the message layer by layer,
 * finds the agent by community, and collects the requested names before it looks anything up.
 * Lookup resolves each name to a stored object or an exception tag, and ValueOf supplies the
 * stored bytes or computes a number for the current time. The response is then encoded from the
 * innermost list outwards, and *pResponse is not touched until everything has succeeded.
 */
#include "tests/agentsim/snmp_responder.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/agentsim/ber.h"

namespace agentsim {

namespace {

constexpr uint8_t kGet = 0xA0, kGetNext = 0xA1, kResponse = 0xA2, kGetBulk = 0xA5;
constexpr uint8_t kNoSuchInstance = 0x81, kEndOfMibView = 0x82, kCounter64 = 0x46;
constexpr int kMaxBulkBindings = 64;

double NowSeconds() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

}  // namespace

void SnmpResponder::ValueOf(const AgentValue& value, double now, Binding* pOut) const {
  pOut->tag = value.tag;
  // A negative variation index marks a fixed value whose contents are already encoded; otherwise
  // the number is computed for this moment.
  if (value.variation < 0) {
    pOut->contents = value.contents;
    return;
  }
  const NumericVariation& v = m_store.GetVariation(value.variation);
  const double x = std::trunc(VariationValue(v, now - m_bootTime, now));
  if (value.tag == 0x02) {
    pOut->contents = SignedContents(static_cast<int64_t>(std::clamp(x, -2147483648.0, 2147483647.0)));
  } else {
    const double top = value.tag == kCounter64 ? 18446744073709551615.0 : 4294967295.0;
    const double clamped = std::clamp(x, 0.0, top);
    // As a double, the largest 64-bit value rounds up to 2^64, which does not fit in uint64_t.
    // That end is therefore mapped to UINT64_MAX instead of being cast.
    pOut->contents = UnsignedContents(clamped >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(clamped));
  }
}

void SnmpResponder::Lookup(int agent, const Oid& oid, bool next, double now, Binding* pOut) const {
  const int position = next ? m_store.FindNext(agent, oid) : m_store.FindExact(agent, oid);
  if (position < 0) {
    // The asked name is kept with the exception tag and empty contents. GETBULK relies on this: a
    // column that has reached the end asks for the same name again and gets endOfMibView in each
    // later round.
    pOut->oid = oid;
    pOut->tag = next ? kEndOfMibView : kNoSuchInstance;
    pOut->contents.clear();
    return;
  }
  const AgentValue* value = nullptr;
  m_store.GetObject(agent, position, &pOut->oid, &value);
  ValueOf(*value, now, pOut);
}

bool SnmpResponder::Answer(const uint8_t* request, size_t size, std::string* pResponse) {
  BerReader message(request, size);
  const uint8_t* p = nullptr;
  size_t n = 0;
  if (!message.Expect(0x30, &p, &n)) return false;
  BerReader fields(p, n);
  int64_t version = 0;
  const uint8_t* community = nullptr;
  size_t communityLength = 0;
  if (!fields.ReadInteger(&version) || (version != 0 && version != 1) ||
      !fields.Expect(0x04, &community, &communityLength))
    return false;
  uint8_t pduType = 0;
  const uint8_t* pdu = nullptr;
  size_t pduLength = 0;
  if (!fields.Next(&pduType, &pdu, &pduLength)) return false;
  // Version 0 is SNMPv1 and 1 is SNMPv2c, so GETBULK is accepted only with version 1.
  if (pduType != kGet && pduType != kGetNext && !(pduType == kGetBulk && version == 1)) return false;
  const int agent = m_store.FindAgent(std::string(reinterpret_cast<const char*>(community), communityLength));
  if (agent < 0) return false;

  BerReader body(pdu, pduLength);
  // GET and GET-NEXT ignore the second and third integers; GETBULK uses them as the non-repeater
  // count and the repetition count.
  int64_t requestId = 0, second = 0, third = 0;
  const uint8_t* list = nullptr;
  size_t listLength = 0;
  if (!body.ReadInteger(&requestId) || !body.ReadInteger(&second) || !body.ReadInteger(&third) ||
      !body.Expect(0x30, &list, &listLength))
    return false;
  std::vector<Oid> names;
  std::vector<std::string> sentBindings;  // as they came, for an SNMPv1 error answer
  BerReader bindings(list, listLength);
  while (!bindings.AtEnd()) {
    const uint8_t* b = nullptr;
    size_t bn = 0;
    if (!bindings.Expect(0x30, &b, &bn)) return false;
    BerReader binding(b, bn);
    const uint8_t* o = nullptr;
    size_t on = 0;
    uint8_t valueTag = 0;
    const uint8_t* v = nullptr;
    size_t vn = 0;
    Oid oid;
    if (!binding.Expect(0x06, &o, &on) || !DecodeOid(o, on, &oid) || !binding.Next(&valueTag, &v, &vn)) return false;
    names.push_back(std::move(oid));
    sentBindings.emplace_back(reinterpret_cast<const char*>(b), bn);
  }

  // One clock reading serves the whole answer, so varying values in it belong to the same instant.
  const double now = NowSeconds();
  std::vector<Binding> answer;
  if (pduType == kGetBulk) {
    const size_t nonRepeaters = static_cast<size_t>(std::clamp<int64_t>(second, 0, static_cast<int64_t>(names.size())));
    const size_t repeaters = names.size() - nonRepeaters;
    int64_t repetitions = std::max<int64_t>(third, 0);
    // Whole rounds only: 3 repeaters get at most 64 / 3 = 21 rounds, or 63 bindings, and more than
    // 64 repeaters get none. Non-repeaters are not counted. The check for zero repeaters also
    // avoids a division by zero.
    if (repeaters > 0) repetitions = std::min<int64_t>(repetitions, kMaxBulkBindings / static_cast<int64_t>(repeaters));
    for (size_t i = 0; i < nonRepeaters; ++i) {
      answer.emplace_back();
      Lookup(agent, names[i], true, now, &answer.back());
    }
    std::vector<Oid> row(names.begin() + static_cast<std::ptrdiff_t>(nonRepeaters), names.end());
    for (int64_t r = 0; r < repetitions && repeaters > 0; ++r) {
      for (size_t i = 0; i < repeaters; ++i) {
        answer.emplace_back();
        Lookup(agent, row[i], true, now, &answer.back());
        // Each column continues from the name just returned, so a round reads one row across the
        // columns.
        row[i] = answer.back().oid;
      }
    }
  } else {
    answer.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) Lookup(agent, names[i], pduType == kGetNext, now, &answer[i]);
  }

  // SNMPv1 has no exception tags and no Counter64. The first such binding decides the status, and
  // its index counts from 1.
  int errorStatus = 0, errorIndex = 0;
  if (version == 0) {
    for (size_t i = 0; i < answer.size() && errorStatus == 0; ++i) {
      const uint8_t tag = answer[i].tag;
      if (tag == kCounter64) errorStatus = 5;
      else if (tag >= 0x80 && tag <= kEndOfMibView) errorStatus = 2;
      if (errorStatus != 0) errorIndex = static_cast<int>(i) + 1;
    }
  }

  std::string list2;
  if (errorStatus != 0) {
    // Each saved string is the inside of a binding, so it needs its 0x30 wrapper again.
    for (const std::string& b : sentBindings) AppendTlv(&list2, 0x30, b);
  } else {
    std::string oidBytes, binding;
    for (const Binding& b : answer) {
      binding.clear();
      if (!OidContents(b.oid, &oidBytes)) return false;
      AppendTlv(&binding, 0x06, oidBytes);
      AppendTlv(&binding, b.tag, b.contents);
      AppendTlv(&list2, 0x30, binding);
    }
  }
  std::string body2;
  AppendTlv(&body2, 0x02, SignedContents(requestId));
  AppendTlv(&body2, 0x02, SignedContents(errorStatus));
  AppendTlv(&body2, 0x02, SignedContents(errorIndex));
  AppendTlv(&body2, 0x30, list2);
  std::string fields2;
  AppendTlv(&fields2, 0x02, SignedContents(version));
  // The community is not null-terminated and still points into the request, so its length must go
  // with it.
  AppendTlv(&fields2, 0x04, std::string(reinterpret_cast<const char*>(community), communityLength));
  AppendTlv(&fields2, kResponse, body2);
  pResponse->clear();
  AppendTlv(pResponse, 0x30, fields2);
  return true;
}

}  // namespace agentsim
