// Internals of Trace that tests reach: the probe counter.
#pragma once

#include <atomic>
#include <cstdint>

namespace hopvane {

// Drawn twice per probe, sequence first, then identifier; shared by every
// run of Trace and Hopvane, only ever incremented, wraps as a signed 32-bit
// integer. Separate from seqPingCounter.
extern std::atomic<std::int32_t> seqTraceCounter;

}  // namespace hopvane
