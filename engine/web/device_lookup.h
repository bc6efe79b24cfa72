// Finding the monitored server or the network-storage enclosure that a request names, and
// taking its lock before anything of it is read. The server-list (or registry) lock is held
// only while searching and trying the object's lock, never while waiting for a busy object
// to be released (a worker holds a server through its whole cycle; the wait ends at its
// release, not at a polling tick). Called on the web library's request threads, several at a time; keeps
// nothing between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class ManagedServer;
class NSEncl;

// How long a busy object is waited for: `iTries` x `iIntervalMs` in all (300 x 100 ms, 30
// seconds, in the engine), searching again at each release. `wait`, when set, replaces the
// waiting with `iTries` calls `iIntervalMs` apart (tests observe and drive the tries with it).
struct LookupRetryPolicy {
  int iTries = 300;
  int iIntervalMs = 100;
  std::function<void(int intervalMs)> wait;
};
void SetLookupRetryPolicy(const LookupRetryPolicy& policy);
LookupRetryPolicy GetLookupRetryPolicy();

// The server whose serial equals the text byte for byte, locked; null when no server has
// it (at once) or it stayed busy through every try. The caller releases it with
// ManagedServer::Unlock.
ManagedServer* FindAndLockServer(const std::string& serial);
// The same for the server of this management-server device key.
ManagedServer* FindAndLockServerByCorvaneKey(int32_t deviceKey);
// The same for the enclosure of this serial; released with its GateLock's Unlock.
NSEncl* FindAndLockEnclosure(const std::string& serial);

// The management server's device key of the device with this GUID, its serial number in
// `serial`; -1 (serial untouched) unless exactly one device answers.
int32_t LookupManagementDevice(const std::string& guid, std::string& serial);
