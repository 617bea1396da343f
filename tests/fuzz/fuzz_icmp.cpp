// The ICMP decoder and both matchers on the same arbitrary bytes, as a raw
// socket could deliver them from any host on the path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hopvane/ip_address.h"
#include "hopvane/wire/icmp_codec.h"
#include "hopvane/wire/icmp_match.h"

namespace {

using hopvane::IpAddress;
using hopvane::IpFamily;
namespace icmp = hopvane::icmp;

IpAddress V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress out;
  out.bytes[0] = a;
  out.bytes[1] = b;
  out.bytes[2] = c;
  out.bytes[3] = d;
  return out;
}

IpAddress V6(std::uint8_t last) {
  IpAddress out{IpFamily::kV6, {0x20, 0x01, 0x0d, 0xb8}};
  out.bytes[15] = last;
  return out;
}

void Examine(IpFamily family, icmp::Bytes message, const IpAddress& target,
             const IpAddress& router) {
  // The identifier and sequence of the seed corpus' own probe.
  const icmp::Probe probe{target, 0x4856, 7};
  if (const auto parsed = icmp::Parse(family, message)) {
    if (parsed->kind != icmp::KindOf(family, parsed->type)) std::abort();
    // Parsed values refer into the message.
    if (parsed->echo && !parsed->echo->data.empty()) {
      const auto part = parsed->echo->data;
      if (part.data() < message.data() ||
          part.data() + part.size() > message.data() + message.size())
        std::abort();
    }
  }
  if (message.size() > 8) icmp::ParseQuoted(family, message.subspan(8));
  icmp::MatchEcho(family, message, target, probe);
  icmp::MatchEcho(family, message, router, probe);
  const auto fromTarget = icmp::MatchTraceProbe(family, message, target, probe);
  const auto fromRouter = icmp::MatchTraceProbe(family, message, router, probe);
  // Only the destination itself can answer with an echo reply.
  if (fromRouter == icmp::TraceOutcome::kEchoReply) std::abort();
  (void)fromTarget;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const icmp::Bytes packet(reinterpret_cast<const std::byte*>(data), size);
  // As an IPv4 raw socket delivers it: header first.
  if (const auto message = icmp::StripIPv4Header(packet)) {
    if (message->data() < packet.data() ||
        message->data() + message->size() > packet.data() + packet.size())
      std::abort();
    Examine(IpFamily::kV4, *message, V4(198, 51, 100, 7), V4(192, 0, 2, 1));
  }
  // The same bytes as a bare message of either family.
  Examine(IpFamily::kV4, packet, V4(198, 51, 100, 7), V4(192, 0, 2, 1));
  Examine(IpFamily::kV6, packet, V6(7), V6(1));
  return 0;
}
