// Counts of the resolver calls behind DNSLookup, PTRLookup and the batches,
// for tests that must know what the engine is doing instead of guessing from
// time or from the process's threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hopvane::detail {

// Resolver calls a batch runs at once, each on a worker thread of its own.
// 56 keeps a LAN or local resolver busy (at 1 ms an answer that is tens of
// thousands a second; even at 50 ms, 10,000 targets take about 9 s) and leaves
// room for the window's own threads and the probe engine within 64 threads.
inline constexpr std::size_t kMaxResolverWorkers = 56;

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
