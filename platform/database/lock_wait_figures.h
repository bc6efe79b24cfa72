// How long this process's statements waited for a catalog's write lock, for diagnostics and
// load runs: every handle adds to one set of figures, which a reader takes and starts again.
// Any thread; the figures are guarded by one mutex, the statement count is atomic.
#pragma once

#include <array>
#include <cstddef>

namespace platform::database {

// Statements ended, and how long those that waited for a write lock waited (to their end),
// kept in fixed buckets: 0.1 ms steps to 100 ms, then 10 ms steps to 10 s.
struct LockWaitFigures {
  static constexpr size_t kFineBuckets = 1000, kBuckets = 2001;
  static constexpr long long kFineUs = 100, kCoarseUs = 10000;
  long long llStatements = 0;
  long long llWaited = 0;
  long long llMaxUs = 0;
  std::array<long long, kBuckets> counts{};

  void Add(long long us);
  // The wait at or below which a share p of the statements fall (the top of its bucket);
  // of all statements (those that never waited count as 0) or of those that waited.
  long long PercentileUs(double p, bool ofAllStatements) const;
  static size_t Bucket(long long us);
  static long long BucketTopUs(size_t bucket);
};
// The figures since the last call; they start again from nothing. Any thread.
LockWaitFigures TakeLockWaitFigures();

// A statement ended (whether it waited or not), and how long one that waited waited. Any thread.
void CountStatementEnded();
void AddLockWait(long long us);

}  // namespace platform::database
