// Internals of Ping that tests reach: the probe counter and the round-trip
// arithmetic.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace hopvane {

// Drawn twice per call (sequence first, identifier once the listener is
// open); only ever incremented, and wraps as a signed 32-bit integer.
extern std::atomic<std::int32_t> seqPingCounter;

namespace detail {

// The next value of seqPingCounter (increment and fetch).
std::int32_t DrawPingValue();

// The round trip to report, in ns, from the monotonic time between just
// before sending and just after reading, and the kernel's receive stamp with
// the realtime clock read just before sending. The kernel stamp does not
// include our own wake-up delay; it is used when it falls inside the
// monotonic window. Always at least 1.
std::int64_t RoundTrip(std::int64_t monotonicElapsed, std::optional<std::int64_t> kernelReceived,
                       std::int64_t realtimeSent);

}  // namespace detail
}  // namespace hopvane
