/*
 * Collects lock waits in a histogram, fine buckets first and coarse ones after, and reads
 * percentiles from it. Waits are added under a mutex, while ended statements use a lone atomic.
 * TakeLockWaitFigures hands out both and starts them afresh.
 */
#include "platform/database/lock_wait_figures.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

namespace platform::database {

namespace {

std::mutex g_figuresMutex;
LockWaitFigures g_lockWaits;  // guarded by g_figuresMutex
std::atomic<long long> g_llStatements{0};

}  // namespace

void CountStatementEnded() { ++g_llStatements; }

void AddLockWait(long long us) {
  std::lock_guard<std::mutex> guard(g_figuresMutex);
  g_lockWaits.Add(us);
}

// A negative wait counts as 0, a wait exactly on a boundary goes to the upper bucket, and the last
// bucket takes everything beyond the coarse range.
size_t LockWaitFigures::Bucket(long long us) {
  const long long fineEnd = static_cast<long long>(kFineBuckets) * kFineUs;
  if (us < fineEnd) return static_cast<size_t>(std::max(0LL, us) / kFineUs);
  const long long coarse = (us - fineEnd) / kCoarseUs;
  return static_cast<size_t>(std::min<long long>(static_cast<long long>(kFineBuckets) + coarse, kBuckets - 1));
}

long long LockWaitFigures::BucketTopUs(size_t bucket) {
  const long long fineEnd = static_cast<long long>(kFineBuckets) * kFineUs;
  if (bucket < kFineBuckets) return static_cast<long long>(bucket + 1) * kFineUs;
  if (bucket + 1 >= kBuckets) return LLONG_MAX;  // the rest, up to the longest wait
  return fineEnd + static_cast<long long>(bucket - kFineBuckets + 1) * kCoarseUs;
}

void LockWaitFigures::Add(long long us) {
  ++llWaited;
  ++counts[Bucket(us)];
  llMaxUs = std::max(llMaxUs, us);
}

long long LockWaitFigures::PercentileUs(double p, bool ofAllStatements) const {
  // The two counters are raised by separate calls, so waits may outnumber ended statements; the
  // larger keeps the number of statements without a wait from going negative.
  const long long total = ofAllStatements ? std::max(llStatements, llWaited) : llWaited;
  if (total == 0) return 0;
  // With p = 0.95, 100 statements and 10 waits, rank 95 passes the 90 that never waited and falls
  // on the sixth shortest wait.
  const long long rank = static_cast<long long>(p * static_cast<double>(total));
  long long seen = total - llWaited;  // statements that never waited
  if (rank < seen) return 0;
  for (size_t b = 0; b < kBuckets; ++b) {
    seen += counts[b];
    // The answer is the bucket's top, capped by the longest wait, which also replaces the
    // open-ended last bucket's LLONG_MAX.
    if (rank < seen) return std::min(BucketTopUs(b), llMaxUs);
  }
  return llMaxUs;
}

LockWaitFigures TakeLockWaitFigures() {
  std::lock_guard<std::mutex> guard(g_figuresMutex);
  LockWaitFigures figures = g_lockWaits;
  // Reading and zeroing in one step loses no statement counted meanwhile.
  figures.llStatements = g_llStatements.exchange(0);
  g_lockWaits = LockWaitFigures();
  return figures;
}

}  // namespace platform::database
