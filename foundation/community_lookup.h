// The SNMP read community of a device, from the management server's node-security file:
// the device's own entry when there is one, otherwise the first default community (in file
// order) that the device's agent answers. Serialised engine-wide by CommunityLock; runs on
// the worker thread that opens a session. The file is parsed once per version, outside the
// lock, and kept while it stays unchanged: a changed file counts from the next lookup.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/gate_lock.h"

// Held for the whole of one lookup, probes included, but not while the file is parsed.
extern GateLock CommunityLock;

// The decoded community, or "Undefined" when there is no entry and no default answers (also
// when the file is missing or unreadable, without any SNMP traffic). CWOLKException from the
// settings readers and from the probing session's open or close passes through, with the
// lock released.
std::string GetCommunityString(int32_t deviceKey, const std::string& agent);
