// Counts of the resolver calls behind DNSLookup, PTRLookup and the batches,
// for tests that must know what the engine is doing instead of guessing from
// time or from the process's threads.
#pragma once

#include <cstdint>

namespace hopvane::detail {

// Totals since the process started; each only grows.
struct ResolverCallCounts {
  std::uint64_t started = 0;   // begun (one that gets no worker ends at once)
  std::uint64_t answered = 0;  // answered while their caller still waited
  // Done, answered or abandoned, and their worker past them: a worker's last
  // call ends only once the worker holds nothing of its batch any more.
  std::uint64_t ended = 0;
};

ResolverCallCounts ResolverCalls();

// Resolver calls that have not ended yet; 0 once every worker is gone.
std::int64_t LiveResolverCalls();

// The most resolver calls live at once since the last reset (or the start).
std::int64_t PeakResolverCalls();
void ResetPeakResolverCalls();

// From now on only `count` more resolver workers start; the others fail as
// when the system has no thread to give. A negative count lifts the limit.
void LimitWorkerStarts(int count);

}  // namespace hopvane::detail
