// The texts the views show for engine values, as pure functions.
#pragma once

#include <cstdint>
#include <string>

#include "hopvane/dns.h"

namespace hopvane {

// "<target>: <answer>", the one line a lookup is shown as.
std::string ResolutionLine(const std::string& target, const Resolution& resolution);

// A probe's round trip in nanoseconds as the ping grids show it: "TIMEOUT"
// for a lost probe (0 or less), "< 1 ms" below half a millisecond, otherwise
// whole milliseconds with C's rounding of the double (ties to even).
std::string PingTimeText(std::int64_t roundTrip);

}  // namespace hopvane
