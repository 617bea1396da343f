// The texts the views show for engine values, as pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hopvane/ip_address.h"
#include "hopvane/names/dns.h"

namespace hopvane {

// "<text> [<inBrackets>]": a target with its address or name in the view
// headers, a hop's reverse name with its address in the hop lines.
std::string Bracketed(const std::string& text, const std::string& inBrackets);

// What a view shows and probes for one target.
struct TargetView {
  std::string target;   // as the input (or the trace) named it
  std::string shown;    // between the header's brackets; "" for a name that did not resolve
  std::string address;  // the address to trace; "" for a name that did not resolve
  // The address to ping; none also for a dotted quad that is no canonical
  // address ("010.1.1.1"): its block shows, nothing answers it.
  std::optional<IpAddress> probe;
  std::string failure;  // the ResolutionLine of a name that did not resolve
};

// The rule of the ping and trace views for a target of a lookup batch: a
// dotted quad (CheckIPv4) is its own address and shows its reverse name, or
// itself without one; a name shows and uses its address.
TargetView ViewOfTarget(const std::string& target, const Resolution& answer);

enum class HeaderKind { kPing, kTrace };

// The first line of a view: "Pinging <target> [<shown>] with 32 bytes of
// data:", or "Traceroute to <target> [<shown>]:" and a blank line.
std::string ViewHeader(HeaderKind kind, const TargetView& view);

// "<target>: <answer>", the one line a lookup is shown as.
std::string ResolutionLine(const std::string& target, const Resolution& resolution);

// A probe's round trip in nanoseconds as the ping grids show it: "TIMEOUT"
// for a lost probe (0 or less), "< 1 ms" below half a millisecond, otherwise
// whole milliseconds with C's rounding of the double (ties to even).
std::string PingTimeText(std::int64_t roundTrip);

// A traceroute probe's round trip, rounded to whole milliseconds (halves away
// from zero): "0s", "12ms", "1s", "1.5s", "1.004s", "1m0.25s", "1h0m0s".
std::string FormatDuration(std::chrono::nanoseconds duration);

// The whole milliseconds FormatDuration shows for `duration`.
std::chrono::milliseconds DisplayedMilliseconds(std::chrono::nanoseconds duration);

// One line of a trace view for an item of at least two strings (hop number,
// host text, probe results): the hop number right-aligned in two characters,
// every probe result left-aligned in ten (a lone "*" six spaces wider), each
// followed by a tab, and the host text last, left-aligned in 45. Widths count
// characters, not bytes; nothing is cut. No line feed.
std::string HopLine(const std::vector<std::string>& item);

}  // namespace hopvane
