// The texts the views show for engine values, as pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hopvane/dns.h"

namespace hopvane {

// "<target>: <answer>", the one line a lookup is shown as.
std::string ResolutionLine(const std::string& target, const Resolution& resolution);

// A probe's round trip in nanoseconds as the ping grids show it: "TIMEOUT"
// for a lost probe (0 or less), "< 1 ms" below half a millisecond, otherwise
// whole milliseconds with C's rounding of the double (ties to even).
std::string PingTimeText(std::int64_t roundTrip);

// A traceroute probe's round trip, rounded to whole milliseconds (halves away
// from zero): "0s", "12ms", "1s", "1.5s", "1.004s", "1m0.25s", "1h0m0s".
std::string FormatDuration(std::chrono::nanoseconds duration);

// Reads FormatDuration's text back ("12ms", "1.5s", "1m0.25s", "1h0m0s");
// nothing for any other text.
std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text);

// One line of a trace view for an item of at least two strings (hop number,
// host text, probe results): the hop number right-aligned in two characters,
// every probe result left-aligned in ten (a lone "*" six spaces wider), each
// followed by a tab, and the host text last, left-aligned in 45. Widths count
// characters, not bytes; nothing is cut. No line feed.
std::string HopLine(const std::vector<std::string>& item);

}  // namespace hopvane
