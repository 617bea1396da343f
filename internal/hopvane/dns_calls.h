// Counts of the resolver calls behind DNSLookup, PTRLookup and the batches,
// for tests that must know what the engine is doing instead of guessing from
// time or from the process's threads.
#pragma once

#include <cstdint>

namespace hopvane::detail {

// Totals since the process started; each only grows.
struct ResolverCallCounts {
  std::uint64_t started = 0;   // begun (one that gets no thread ends at once)
  std::uint64_t answered = 0;  // answered while their caller still waited
  std::uint64_t ended = 0;     // threads done, answered or abandoned
};

ResolverCallCounts ResolverCalls();

// Resolver threads that have not ended yet.
std::int64_t LiveResolverCalls();

}  // namespace hopvane::detail
