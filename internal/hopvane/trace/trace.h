// A traceroute to one IPv4 destination, reported hop by hop on a queue.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "hopvane/channel.h"
#include "hopvane/ip_address.h"

namespace hopvane {

// Hop items are five strings: the hop number ("%2d"), the host text
// ("name [address]", the bare address, or "Request timed out") and the three
// probe results ("*", "RTT: <duration>" or "Unexpected ICMP message"). An
// error item is one string, always the last item of its run.
using TraceQueue = Channel<std::vector<std::string>>;

// How long each probe of a view's trace waits for its answer.
inline constexpr std::chrono::seconds kTraceProbeTimeout{1};

// Resolves `target` (a dotted quad, or a name looked up for IPv4), then
// probes time-to-live 1, 2, ... up to `maxHops` with three echo requests
// each, one after the other, each waiting up to `timeout` for its own answer,
// until the destination replies. Sends one item per hop (waiting while the
// queue is full), or one error item and stops. `stop` is asked only at the
// start of each hop, so a hop under way is finished and sent. Never closes
// the queue.
void Trace(const std::string& target, int maxHops, std::chrono::nanoseconds timeout,
           std::stop_token stop, TraceQueue& queue);

// What one probe of a hop came to.
struct ProbeOutcome {
  enum class Kind { kTimedOut, kRoundTrip, kUnexpected };
  Kind kind = Kind::kTimedOut;
  // kRoundTrip only: from before the request was built to its answer's reading.
  std::chrono::nanoseconds roundTrip{0};
  // Who answered; absent for a time-out. Routers that share a hop's load can
  // answer its probes in turn.
  std::optional<IpAddress> sender;

  friend bool operator==(const ProbeOutcome&, const ProbeOutcome&) = default;
};

// One hop of a trace as values; the text of a hop item is made of these.
struct TraceHop {
  int number = 0;
  std::optional<IpAddress> sender;  // who answered the hop's last answered probe
  std::string name;                 // the sender's reverse name; "" when it has none
  std::array<ProbeOutcome, 3> probes;

  friend bool operator==(const TraceHop&, const TraceHop&) = default;
};

// A hop, or the text of the error that ended the run.
using TraceItem = std::variant<TraceHop, std::string>;
using TraceHopQueue = Channel<TraceItem>;

// The item Trace sends for `item`: five strings for a hop, one for an error.
std::vector<std::string> TraceItemStrings(const TraceItem& item);

// The host text of a hop item.
std::string HopHostText(const TraceHop& hop);

// As Trace above, the same probes and counter, with the items as values.
void Trace(const std::string& target, int maxHops, std::chrono::nanoseconds timeout,
           std::stop_token stop, TraceHopQueue& queue);

// A destination its caller has read already: the IPv4 address to probe, and
// the text it came from. Without an address the text is resolved as above,
// and the error item says why it does not resolve ("010.1.1.1").
struct TraceTarget {
  std::string text;
  std::optional<IpAddress> address;
};

// As above, probing the caller's address as it is.
void Trace(const TraceTarget& target, int maxHops, std::chrono::nanoseconds timeout,
           std::stop_token stop, TraceHopQueue& queue);

}  // namespace hopvane
