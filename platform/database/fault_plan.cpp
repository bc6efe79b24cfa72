/*
 * Keeps one countdown per fault point and makes the operation that brings it to zero fail. Fail
 * sets a countdown, Consume takes one step for each operation, and a mutex guards the plans they
 * share. The count of pending plans has to change together with them, under that lock.
 */
#include "platform/database/fault_plan.h"

#include <atomic>
#include <mutex>

namespace platform::database {

namespace {

struct Plan {
  int remaining = 0;  // 0: nothing planned
  std::optional<Error> error;
};

std::mutex g_mutex;
// Sized by the last enumerator, so one added after Fetch must replace it here.
Plan g_plans[static_cast<int>(FaultPoint::Fetch) + 1];
std::atomic<int> g_armed{0};  // plans pending; the common case takes no lock

}  // namespace

void FaultPlan::Fail(FaultPoint point, int n, std::optional<Error> error) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Plan& p = g_plans[static_cast<int>(point)];
  // A replaced plan leaves the count before the new one enters it; n of 0 or less simply cancels.
  if (p.remaining > 0) --g_armed;
  p.remaining = n > 0 ? n : 0;
  p.error = std::move(error);
  if (p.remaining > 0) ++g_armed;
}

void FaultPlan::Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto& p : g_plans) p = Plan();
  g_armed = 0;
}

bool FaultPlan::IsPending(FaultPoint point) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_plans[static_cast<int>(point)].remaining > 0;
}

bool FaultPlan::Consume(FaultPoint point, Provider provider, Error* pError) {
  if (g_armed.load() == 0) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  Plan& p = g_plans[static_cast<int>(point)];
  // With n = 3, two calls leave 2 and then 1 and return false; the third reaches 0 and fails.
  if (p.remaining == 0 || --p.remaining > 0) return false;
  --g_armed;
  *pError = p.error ? *p.error
                    : MakeError(kErrTimeout, provider == Provider::Oracle
                                                 ? "ORA-01013: user requested cancel of current operation"
                                                 : "Timeout expired");
  p.error.reset();
  return true;
}

}  // namespace platform::database
