// Which messages answer a traceroute probe: byte vectors of what a raw IPv4
// listener reads (IP header removed), one table row per way a message can
// belong, or not belong, to the probe.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "hopvane/icmp_codec.h"
#include "hopvane/icmp_match.h"
#include "hopvane/ip_address.h"

namespace {

using hopvane::IpAddress;
using hopvane::IpFamily;
using hopvane::icmp::Probe;
using hopvane::icmp::TraceOutcome;
using Bytes = std::vector<std::byte>;

// Dereferences the parse result unchecked, so `text` must be a valid address; the callers here
// pass only literals.
IpAddress V4(const char* text) { return *IpAddress::FromText(text); }

const IpAddress kDestination = V4("192.0.2.142");
// Stands for a hop on the way: errors from it can answer the probe, an echo reply from it cannot.
const IpAddress kRouter = V4("192.0.2.130");
const IpAddress kWorkstation = V4("192.0.2.129");
// The two fields must differ, or the row that swaps them would equal the genuine reply.
constexpr std::uint16_t kIdentifier = 0x1234;
constexpr std::uint16_t kSequence = 0x1233;
// Built at run time from `kDestination`, so it has to stay below it: objects in one source file
// are initialized in the order they are defined.
const Probe kProbe{kDestination, kIdentifier, kSequence};

// Takes ints so that computed values such as `length >> 8` need no cast in the braces. Each is cut
// to its low 8 bits, so wider fields must be split by the caller, high byte first.
Bytes Of(std::initializer_list<int> values) {
  Bytes out;
  for (const int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Uses the first four bytes only, so it fits IPv4 addresses and no others.
Bytes Address(const IpAddress& address) {
  return Of({address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]});
}

// An echo request or reply with data "Hopvane", as the probe sends it.
Bytes Echo(std::uint8_t type, std::uint16_t identifier, std::uint16_t sequence) {
  // A named string, because the span passed below only views its characters and they must outlive
  // the call.
  const std::string data = "Hopvane";
  Bytes message = hopvane::icmp::BuildEchoRequest(IpFamily::kV4, identifier, sequence,
                                                  std::as_bytes(std::span(data)));
  // Only the type byte changes, and the rest stays as built for a request. With type 0 this is the
  // reply to the same probe, since a reply repeats identifier, sequence and data.
  message[0] = static_cast<std::byte>(type);
  return message;
}

// The IPv4 header of a datagram the workstation sent, with `options` words
// of IP options (IHL 5 + options), carrying `payload`.
Bytes IPv4Datagram(const IpAddress& to, int protocol, const Bytes& payload, int options = 0) {
  // With 7 data bytes behind the 8-byte echo header, the default is 20 + 0 + 15 = 35 bytes; two
  // option words make it 43.
  const int length = 20 + 4 * options + static_cast<int>(payload.size());
  // The low half of the first byte counts 32-bit words: two option words give 0x47, a 28-byte
  // header. More than ten would carry into the version half. The header checksum stays zero.
  Bytes header = Of({0x45 + options, 0, length >> 8, length & 0xff, 0, 0, 0x40, 0, 1, protocol, 0, 0});
  Bytes optionWords(static_cast<std::size_t>(4 * options), std::byte{1});  // NOPs
  return Join({header, Address(kWorkstation), Address(to), optionWords, payload});
}

// An error message (type 3 or 11, or any other) quoting `datagram`, of which
// routers must send the IP header and at least 8 bytes.
Bytes ErrorQuoting(std::uint8_t type, const Bytes& datagram) {
  // The quoted datagram starts at offset 8, behind the ICMP header. Its checksum is left zero, so
  // the rows that expect a match also rely on the matcher not verifying it.
  return Join({Of({type, 0, 0, 0, 0, 0, 0, 0}), datagram});
}

Bytes OurRequest() { return Echo(8, kIdentifier, kSequence); }

// `count` must not exceed the size of `bytes`, since the end iterator is not checked.
Bytes FirstBytes(const Bytes& bytes, std::size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

// The sender is a field of its own because the message no longer has the IP header that named it.
struct MatchCase {
  const char* name;
  Bytes message;
  IpAddress sender;
  TraceOutcome want;
};

// Rows that miss change one thing against a row that matches, so a failure points at one check.
// Offsets are 2 rather than 1 because the fields are neighbours: sequence + 1 would equal the
// identifier, while + 2 gives 0x1235, which is neither.
std::vector<MatchCase> Cases() {
  // The cuts below count from this datagram's start. 28 bytes are the 20-byte header and the 8
  // that end with the sequence; 27 lose the sequence's last byte. With two option words the same
  // point lies at 28 + 8 = 36, and a matcher assuming a 20-byte header would read option bytes
  // there instead.
  const Bytes ours = IPv4Datagram(kDestination, 1, OurRequest());
  return {
      {"destination's reply", Echo(0, kIdentifier, kSequence), kDestination, TraceOutcome::kEchoReply},
      {"reply with other identifier", Echo(0, kIdentifier + 2, kSequence), kDestination,
       TraceOutcome::kNotOurs},
      {"reply with other sequence", Echo(0, kIdentifier, kSequence + 2), kDestination,
       TraceOutcome::kNotOurs},
      {"reply with the two fields swapped", Echo(0, kSequence, kIdentifier), kDestination,
       TraceOutcome::kNotOurs},
      {"our reply's fields from another host", Echo(0, kIdentifier, kSequence), V4("192.0.2.1"),
       TraceOutcome::kNotOurs},
      {"our reply's fields from a router", Echo(0, kIdentifier, kSequence), kRouter,
       TraceOutcome::kNotOurs},
      {"our own request looped back", OurRequest(), kDestination, TraceOutcome::kNotOurs},
      {"reply cut after its first word", FirstBytes(Echo(0, kIdentifier, kSequence), 4), kDestination,
       TraceOutcome::kNotOurs},
      {"three bytes", Of({0, 0, 0}), kDestination, TraceOutcome::kNotOurs},
      {"time exceeded quoting the whole request", ErrorQuoting(11, ours), kRouter,
       TraceOutcome::kTimeExceeded},
      {"time exceeded quoting 8 bytes of it", ErrorQuoting(11, FirstBytes(ours, 28)), kRouter,
       TraceOutcome::kTimeExceeded},
      {"time exceeded quoting a header with options",
       ErrorQuoting(11, FirstBytes(IPv4Datagram(kDestination, 1, OurRequest(), 2), 36)), kRouter,
       TraceOutcome::kTimeExceeded},
      {"time exceeded from the destination itself", ErrorQuoting(11, ours), kDestination,
       TraceOutcome::kTimeExceeded},
      {"unreachable quoting the request", ErrorQuoting(3, ours), V4("192.0.2.138"),
       TraceOutcome::kUnreachable},
      {"unreachable from the destination", ErrorQuoting(3, FirstBytes(ours, 28)), kDestination,
       TraceOutcome::kUnreachable},
      {"time exceeded quoting 7 bytes", ErrorQuoting(11, FirstBytes(ours, 27)), kRouter,
       TraceOutcome::kNotOurs},
      {"time exceeded quoting another identifier",
       ErrorQuoting(11, IPv4Datagram(kDestination, 1, Echo(8, kIdentifier + 2, kSequence))), kRouter,
       TraceOutcome::kNotOurs},
      {"time exceeded quoting another sequence",
       ErrorQuoting(11, IPv4Datagram(kDestination, 1, Echo(8, kIdentifier, kSequence + 2))), kRouter,
       TraceOutcome::kNotOurs},
      {"time exceeded quoting the fields to another destination",
       ErrorQuoting(11, IPv4Datagram(V4("192.0.2.1"), 1, OurRequest())), kRouter,
       TraceOutcome::kNotOurs},
      {"time exceeded quoting an echo reply with our fields",
       ErrorQuoting(11, IPv4Datagram(kDestination, 1, Echo(0, kIdentifier, kSequence))), kRouter,
       TraceOutcome::kNotOurs},
      // UDP ports 0x1234 -> 0x1233 lie where an echo request keeps its fields.
      {"time exceeded quoting a UDP datagram",
       ErrorQuoting(11, IPv4Datagram(kDestination, 17, Of({8, 0, 0, 0, 0x12, 0x34, 0x12, 0x33}))),
       kRouter, TraceOutcome::kNotOurs},
      {"unreachable quoting another request",
       ErrorQuoting(3, IPv4Datagram(kDestination, 1, Echo(8, kIdentifier, kSequence - 2))),
       kDestination, TraceOutcome::kNotOurs},
      {"time exceeded whose quote is no IPv4 header", ErrorQuoting(11, Of({0x60, 0, 0, 0, 1, 2, 3, 4})),
       kRouter, TraceOutcome::kNotOurs},
      {"parameter problem quoting the request", ErrorQuoting(12, ours), kRouter,
       TraceOutcome::kNotOurs},
      {"redirect quoting the request", ErrorQuoting(5, ours), kRouter, TraceOutcome::kNotOurs},
  };
}

TEST(MatchTraceProbe, TableOfMessages) {
  // Uses EXPECT, so one failing row does not hide those after it; the name tells which row it was.
  for (const MatchCase& c : Cases()) {
    EXPECT_EQ(hopvane::icmp::MatchTraceProbe(IpFamily::kV4, c.message, c.sender, kProbe), c.want)
        << c.name;
  }
}

// What the wire carries is the low 16 bits of the counter values; a probe
// drawn past the wrap is still answered by its own reply only.
TEST(MatchTraceProbe, FieldsOfWrappedCounterValues) {
  // Adjacent counter values across the wrap: 0x7fffffff is followed by 0x80000000, so the low
  // halves are 0xffff for the sequence and 0x0000 for the identifier.
  const std::int32_t sequenceValue = INT32_MAX;
  const std::int32_t identifierValue = INT32_MIN;
  const Probe probe{kDestination, static_cast<std::uint16_t>(identifierValue),
                    static_cast<std::uint16_t>(sequenceValue)};
  EXPECT_EQ(hopvane::icmp::MatchTraceProbe(IpFamily::kV4, Echo(0, 0x0000, 0xffff), kDestination, probe),
            TraceOutcome::kEchoReply);
  // Off by one in the identifier alone, which shows that an identifier of zero is compared like
  // any other and does not act as a wildcard.
  EXPECT_EQ(hopvane::icmp::MatchTraceProbe(IpFamily::kV4, Echo(0, 0x0001, 0xffff), kDestination, probe),
            TraceOutcome::kNotOurs);
}

}  // namespace
