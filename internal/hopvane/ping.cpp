#include "hopvane/ping.h"

#include <time.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "hopvane/icmp_codec.h"
#include "hopvane/icmp_match.h"
#include "hopvane/icmp_socket.h"
#include "hopvane/ping_detail.h"
#include "hopvane/resolve.h"

namespace hopvane {

std::atomic<std::int32_t> seqPingCounter{0};

namespace {

using Clock = std::chrono::steady_clock;
using icmp::IcmpSocket;
using icmp::Outcome;
using icmp::Received;

constexpr auto kWait = std::chrono::seconds(4);
constexpr std::size_t kBufferSize = 1500;
constexpr std::string_view kData = "Hopvane";

// The atomic wraps; adding one to INT32_MAX in int would not, so the new
// value is formed in unsigned arithmetic and converted back (modular).
std::int32_t Draw() {
  const auto drawn = static_cast<std::uint32_t>(seqPingCounter.fetch_add(1, std::memory_order_relaxed));
  return static_cast<std::int32_t>(drawn + 1u);
}

std::int64_t RealtimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Prepares a fresh listener so that the kernel drops what this call would
// skip anyway: messages from other hosts (connected to the target) and echo
// requests. Errors about our request, from routers or from the target, still
// arrive, with their sender, on the error queue.
bool PrepareListener(IcmpSocket& socket, const IpAddress& target) {
  // Multicast listener messages (130-132, 143) and neighbour discovery
  // (133-137) of an on-link target are housekeeping of the link, sent from
  // the target's own address while we wait; never an answer.
  bool ok = target.family == IpFamily::kV4
                ? socket.BlockTypes({icmp::kEchoRequestV4})
                : socket.BlockTypes({icmp::kEchoRequestV6, 130, 131, 132, 133, 134, 135, 136, 137, 143});
  ok = ok && socket.EnableErrorReports() && socket.Connect(target);
  // Without receive stamps the monotonic measurement serves alone.
  socket.EnableReceiveStamps();
  return ok;
}

// The matcher's verdict on a message as read: a raw IPv4 socket delivers the
// IP header too. Another host's packet is never judged malformed.
Outcome Judge(const Received& got, std::span<const std::byte> buffer, const icmp::Probe& probe) {
  const IpFamily family = probe.target.family;
  auto message = buffer.first(got.length);
  if (family == IpFamily::kV4) {
    if (got.sender != probe.target) return Outcome::kOtherSender;
    const auto stripped = icmp::StripIPv4Header(message);
    if (!stripped) return Outcome::kMalformed;
    message = *stripped;
  }
  return icmp::MatchEcho(family, message, got.sender, probe);
}

}  // namespace

namespace detail {

std::int64_t RoundTrip(std::int64_t monotonicElapsed, std::optional<std::int64_t> kernelReceived,
                       std::int64_t realtimeSent) {
  std::int64_t measured = monotonicElapsed < 0 ? 0 : monotonicElapsed;
  if (kernelReceived) {
    const std::int64_t kernel = *kernelReceived - realtimeSent;
    // Outside the window the realtime clock was stepped: trust the monotonic one.
    if (kernel >= 0 && kernel <= measured) measured = kernel;
  }
  return measured + 1;
}

}  // namespace detail

PingResult Ping(const std::string& target) {
  const std::int32_t sequenceValue = Draw();
  auto address = ResolveName(target, IpFamily::kV4);
  if (!address) address = ResolveName(target, IpFamily::kV6);
  if (!address) return {};
  PingResult result{0, address->Text()};

  auto socket = IcmpSocket::Open(address->family);
  if (!socket) return result;
  const std::int32_t identifierValue = Draw();
  if (!PrepareListener(*socket, *address)) return result;

  const icmp::Probe probe{*address, static_cast<std::uint16_t>(identifierValue),
                          static_cast<std::uint16_t>(sequenceValue)};
  const auto request = icmp::BuildEchoRequest(address->family, probe.identifier, probe.sequence,
                                              std::as_bytes(std::span(kData)));

  const auto start = Clock::now();
  const std::int64_t realtimeSent = RealtimeNow();
  if (!socket->Send(request, *address)) return result;
  const auto deadline = Clock::now() + kWait;

  std::array<std::byte, kBufferSize> buffer;
  for (;;) {
    const Received got = socket->Receive(buffer, deadline);
    Outcome outcome = Outcome::kOther;
    switch (got.kind) {
      case Received::Kind::kMessage:
        outcome = Judge(got, buffer, probe);
        break;
      case Received::Kind::kErrorReport:
        outcome = icmp::MatchErrorReport(address->family, got.report, probe);
        break;
      case Received::Kind::kHiddenError:
        // An ICMP error whose sender the kernel did not keep: not known to be
        // the target's, so not an answer.
        continue;
      case Received::Kind::kTimeout:
      case Received::Kind::kFailure:
        return result;
    }
    if (outcome == Outcome::kReply) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
      result.roundTrip = detail::RoundTrip(elapsed, got.kernelStamp, realtimeSent);
      return result;
    }
    if (!icmp::KeepsWaiting(outcome)) return result;
  }
}

}  // namespace hopvane
