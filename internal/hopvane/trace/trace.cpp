#include "hopvane/trace/trace.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "hopvane/ip_address.h"
#include "hopvane/names/dns.h"
#include "hopvane/names/format.h"
#include "hopvane/names/resolve.h"
#include "hopvane/trace/trace_detail.h"
#include "hopvane/wire/icmp_codec.h"
#include "hopvane/wire/icmp_match.h"
#include "hopvane/wire/icmp_socket.h"

namespace hopvane {

std::atomic<std::int32_t> seqTraceCounter{0};

namespace {

using Clock = std::chrono::steady_clock;
using icmp::IcmpSocket;
using icmp::Received;
using icmp::TraceOutcome;

constexpr std::size_t kBufferSize = 1500;
constexpr std::string_view kData = "Hopvane";
constexpr const char* kNoAnswer = "*";
constexpr const char* kUnexpected = "Unexpected ICMP message";
constexpr const char* kSilentHop = "Request timed out";

// The atomic wraps; adding one to INT32_MAX in int would not, so the new
// value is formed in unsigned arithmetic and converted back (modular).
std::int32_t Draw() {
  const auto drawn =
      static_cast<std::uint32_t>(seqTraceCounter.fetch_add(1, std::memory_order_relaxed));
  return static_cast<std::int32_t>(drawn + 1u);
}

std::string Cause(int error) { return std::generic_category().message(error); }

// A probe is answered only by an echo reply, a time exceeded or a
// destination unreachable; the kernel keeps everything else (our own
// requests looped back among them) away from the listener. Without the
// filter the matcher skips the same messages, only later.
void NarrowListener(IcmpSocket& socket) {
  // Every type the filter can name (0 to 31) but 0, 3 and 11.
  socket.BlockTypes({1,  2,  4,  5,  6,  7,  8,  9,  10, 12, 13, 14, 15, 16, 17,
                     18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31});
}

Clock::time_point DeadlineAfter(Clock::time_point start, std::chrono::nanoseconds timeout) {
  // A huge time-out means waiting for good, not an overflow into the past.
  if (timeout >= Clock::time_point::max() - start) return Clock::time_point::max();
  return start + std::chrono::duration_cast<Clock::duration>(timeout);
}

// What one probe came to and who answered it, or the text of the error that
// ends the run.
struct ProbeResult {
  ProbeOutcome outcome;
  bool reached = false;
  std::string error;
};

ProbeResult Failure(std::string text) {
  ProbeResult result;
  result.error = std::move(text);
  return result;
}

ProbeResult Answer(ProbeOutcome::Kind kind, std::chrono::nanoseconds roundTrip,
                   const IpAddress& sender, bool reached) {
  ProbeResult result;
  result.outcome = {kind, roundTrip, sender};
  result.reached = reached;
  return result;
}

ProbeResult RunProbe(IcmpSocket& socket, const IpAddress& destination,
                     std::chrono::nanoseconds timeout) {
  // The time counts from before the deadline is set, so it includes
  // building and sending the request.
  const auto start = Clock::now();
  const auto deadline = DeadlineAfter(start, timeout);
  const std::int32_t sequenceValue = Draw();
  const std::int32_t identifierValue = Draw();
  const icmp::Probe probe{destination, static_cast<std::uint16_t>(identifierValue),
                          static_cast<std::uint16_t>(sequenceValue)};
  const auto request = icmp::BuildEchoRequest(IpFamily::kV4, probe.identifier, probe.sequence,
                                              std::as_bytes(std::span(kData)));
  if (const int error = socket.SendBefore(request, destination, deadline); error != 0) {
    return Failure("Unable to send ICMP message: " + Cause(error));
  }

  std::array<std::byte, kBufferSize> buffer;
  for (;;) {
    const Received got = socket.Receive(buffer, deadline);
    switch (got.kind) {
      case Received::Kind::kTimeout:
        return {};
      case Received::Kind::kFailure:
        return Failure("Unable to read ICMP message: " + Cause(got.error));
      case Received::Kind::kErrorReport:
      case Received::Kind::kHiddenError:
        // Errors about our packets arrive as messages on this unconnected
        // listener; a report without the quote cannot be matched.
        continue;
      case Received::Kind::kMessage:
        break;
    }
    const auto message = icmp::StripIPv4Header(std::span(buffer).first(got.length));
    if (!message) return Failure("Unable to parse ICMP message: invalid IPv4 header");
    // A raw listener sees every ICMP message on the host; only what carries
    // this probe's identifier and sequence number answers it.
    const TraceOutcome outcome = icmp::MatchTraceProbe(IpFamily::kV4, *message, got.sender, probe);
    if (outcome == TraceOutcome::kNotOurs) continue;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    switch (outcome) {
      case TraceOutcome::kEchoReply:
        return Answer(ProbeOutcome::Kind::kRoundTrip, elapsed, got.sender, true);
      case TraceOutcome::kTimeExceeded:
        return Answer(ProbeOutcome::Kind::kRoundTrip, elapsed, got.sender, false);
      default:
        return Answer(ProbeOutcome::Kind::kUnexpected, {}, got.sender, false);
    }
  }
}

// The reverse name of a hop's sender; "" when it has none. No time limit and
// no cancellation: the hop is finished and sent as it is.
std::string ReverseName(const IpAddress& sender) {
  const Resolution name = PTRLookup(std::stop_token{}, sender);
  return name.success ? name.answer : std::string();
}

std::string HopNumber(int hop) {
  char text[16];
  std::snprintf(text, sizeof text, "%2d", hop);
  return text;
}

std::string ProbeText(const ProbeOutcome& probe) {
  switch (probe.kind) {
    case ProbeOutcome::Kind::kRoundTrip:
      return "RTT: " + FormatDuration(probe.roundTrip);
    case ProbeOutcome::Kind::kUnexpected:
      return kUnexpected;
    case ProbeOutcome::Kind::kTimedOut:
      break;
  }
  return kNoAnswer;
}

// Resolves unless the caller did, probes hop after hop and hands every item
// to send(item).
template <typename Send>
void RunTrace(const TraceTarget& target, int maxHops, std::chrono::nanoseconds timeout,
              std::stop_token stop, Send send) {
  std::string why;
  std::optional<IpAddress> destination = target.address;
  if (!destination || destination->family != IpFamily::kV4)
    destination = ResolveName(target.text, IpFamily::kV4, why);
  if (!destination) {
    send(TraceItem("Unable to resolve destination IP address: " + why));
    return;
  }
  int error = 0;
  auto socket = IcmpSocket::Open(IpFamily::kV4, &error);
  if (!socket) {
    send(TraceItem("Unable to open ICMP connection: " + Cause(error)));
    return;
  }
  NarrowListener(*socket);

  bool reached = false;
  for (int hop = 1; hop <= maxHops && !reached; ++hop) {
    if (stop.stop_requested()) return;
    // On failure the probes go out with the previous time-to-live.
    socket->SetHopLimit(hop);
    TraceHop item;
    item.number = hop;
    for (ProbeOutcome& outcome : item.probes) {
      ProbeResult probe = RunProbe(*socket, *destination, timeout);
      if (!probe.error.empty()) {
        send(TraceItem(std::move(probe.error)));
        return;
      }
      outcome = probe.outcome;
      if (outcome.sender) item.sender = outcome.sender;
      // The hop's remaining probes still run.
      reached = reached || probe.reached;
    }
    if (item.sender) item.name = ReverseName(*item.sender);
    send(TraceItem(std::move(item)));
  }
}

}  // namespace

// "name [address]", or the bare address when it has no reverse name.
std::string HopHostText(const TraceHop& hop) {
  if (!hop.sender) return kSilentHop;
  const std::string address = hop.sender->Text();
  if (hop.name.empty()) return address;
  return Bracketed(hop.name, address);
}

std::vector<std::string> TraceItemStrings(const TraceItem& item) {
  if (const auto* error = std::get_if<std::string>(&item)) return {*error};
  const TraceHop& hop = std::get<TraceHop>(item);
  return {HopNumber(hop.number), HopHostText(hop), ProbeText(hop.probes[0]),
          ProbeText(hop.probes[1]), ProbeText(hop.probes[2])};
}

void Trace(const std::string& target, int maxHops, std::chrono::nanoseconds timeout,
           std::stop_token stop, TraceQueue& queue) {
  RunTrace({target, {}}, maxHops, timeout, std::move(stop),
           [&](const TraceItem& item) { queue.Send(TraceItemStrings(item)); });
}

void Trace(const std::string& target, int maxHops, std::chrono::nanoseconds timeout,
           std::stop_token stop, TraceHopQueue& queue) {
  Trace(TraceTarget{target, {}}, maxHops, timeout, std::move(stop), queue);
}

void Trace(const TraceTarget& target, int maxHops, std::chrono::nanoseconds timeout,
           std::stop_token stop, TraceHopQueue& queue) {
  RunTrace(target, maxHops, timeout, std::move(stop),
           [&](TraceItem item) { queue.Send(std::move(item)); });
}

}  // namespace hopvane
