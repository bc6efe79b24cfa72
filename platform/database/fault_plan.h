// Failures that tests plan for the database stand-in, as the scripted SNMP manager plans an
// agent's: the n-th transaction begin, statement or commit from now, on any connection,
// fails with the provider's own error, so that the system's paths for a failed begin,
// statement or commit can be provoked; the n-th connection opened from now finds the
// database unreachable; the n-th record from now that any forward-only result reads after
// its statement's first (which the statement's run reads) cannot be read, as when the
// catalog fails part-way through the rows. A failed commit leaves nothing written. Nothing
// is planned unless a test plans it. Process-wide; any thread.
#pragma once

#include <optional>

#include "platform/database/connection_string.h"
#include "platform/database/error.h"

namespace platform::database {

enum class FaultPoint { Begin, Statement, Commit, Open, Fetch };

class FaultPlan {
 public:
  // The n-th operation at `point` from now (1: the next) fails with `error`; without one,
  // with the provider's time-out error. One plan per point; a new one replaces it.
  static void Fail(FaultPoint point, int n, std::optional<Error> error = std::nullopt);
  static void Clear();
  // True while the operation planned at `point` has not come yet.
  static bool IsPending(FaultPoint point);

  // For the connections: counts one operation at `point`; true, with the error, when it is
  // the one planned to fail.
  static bool Consume(FaultPoint point, Provider provider, Error* pError);
};

// Clears every plan when the test's scope ends.
class ScopedFaultPlan {
 public:
  ScopedFaultPlan() = default;
  ~ScopedFaultPlan() { FaultPlan::Clear(); }
  ScopedFaultPlan(const ScopedFaultPlan&) = delete;
  ScopedFaultPlan& operator=(const ScopedFaultPlan&) = delete;
};

}  // namespace platform::database
