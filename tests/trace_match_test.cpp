// Which messages answer a traceroute probe: byte vectors of what a raw IPv4
// listener reads (IP header removed), one table row per way a message can
// belong, or not belong, to the probe.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hopvane/ip_address.h"
#include "hopvane/wire/icmp_match.h"
#include "icmp_bytes.h"

namespace {

using hopvane::IpFamily;
using hopvane::icmp::Probe;
using hopvane::icmp::TraceOutcome;
using icmptest::Echo;
using icmptest::Error;
using icmptest::Ip;
using icmptest::IPv4;
using icmptest::Of;
using icmptest::Packet;

// Feeds hand-built ICMP messages to MatchTraceProbe and compares the verdict with the expected
// one. Each message is either a direct echo reply or an error that quotes the datagram it
// complains about, so the helpers below build the request first, then wrap it in an IPv4 header,
// then cut it to the length a router might quote. The table varies one property at a time around a
// single fixed probe. A second test derives the probe's fields from 32-bit values at the point
// where they wrap.
const char* const kWorkstation = "192.0.2.129";
const hopvane::IpAddress kDestination = Ip("192.0.2.142");
// An address on the way, not the target: an ICMP error from here can belong to the probe, while an
// echo reply with the same fields cannot.
const hopvane::IpAddress kRouter = Ip("192.0.2.130");
constexpr std::uint16_t kIdentifier = 0x1234;
// One below the identifier, as when a probe draws its sequence value first and its identifier
// value next from one counter. The two must differ, or the row with swapped fields would test
// nothing.
constexpr std::uint16_t kSequence = 0x1233;
// Built from kDestination, so it has to stay below it: objects in one source file are initialized
// in the order they are defined.
const Probe kProbe{kDestination, kIdentifier, kSequence};

Packet OurRequest() { return Echo(8, kIdentifier, kSequence); }

// The workstation's datagram to `to` as a router quotes it; `words` makes
// room for IP options.
Packet Sent(const char* to, int protocol, const Packet& payload, int words = 5) {
  // The header takes words times 4 bytes: 20 with the default 5, and 28 with 7, which leaves 8
  // bytes of options before the payload.
  return IPv4(kWorkstation, to, protocol, payload, words);
}

// The count must not exceed the size of the packet, since the end iterator is computed without a
// check.
Packet FirstBytes(const Packet& bytes, std::size_t count) {
  return Packet(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

struct MatchCase {
  const char* name;
  // Starts at the ICMP type byte. Only the datagram quoted inside an error carries an IP header.
  Packet message;
  hopvane::IpAddress sender;
  TraceOutcome want;
};

std::vector<MatchCase> Cases() {
  // 20 header bytes come before the ICMP request, so a cut at 28 keeps exactly its first 8 bytes,
  // identifier and sequence included, and a cut at 27 loses the last byte of the sequence.
  const Packet ours = Sent("192.0.2.142", 1, OurRequest());
  // Offsets of 2 give the fields of a neighbouring probe when each probe takes two counter values:
  // 0x1234 and 0x1233 become 0x1236 and 0x1235.
  return {
      {"destination's reply", Echo(0, kIdentifier, kSequence), kDestination,
       TraceOutcome::kEchoReply},
      {"reply with other identifier", Echo(0, kIdentifier + 2, kSequence), kDestination,
       TraceOutcome::kNotOurs},
      {"reply with other sequence", Echo(0, kIdentifier, kSequence + 2), kDestination,
       TraceOutcome::kNotOurs},
      {"reply with the two fields swapped", Echo(0, kSequence, kIdentifier), kDestination,
       TraceOutcome::kNotOurs},
      {"our reply's fields from another host", Echo(0, kIdentifier, kSequence), Ip("192.0.2.1"),
       TraceOutcome::kNotOurs},
      {"our reply's fields from a router", Echo(0, kIdentifier, kSequence), kRouter,
       TraceOutcome::kNotOurs},
      {"our own request looped back", OurRequest(), kDestination, TraceOutcome::kNotOurs},
      {"reply cut after its first word", FirstBytes(Echo(0, kIdentifier, kSequence), 4),
       kDestination, TraceOutcome::kNotOurs},
      {"three bytes", Of({0, 0, 0}), kDestination, TraceOutcome::kNotOurs},
      {"time exceeded quoting the whole request", Error(11, 0, ours), kRouter,
       TraceOutcome::kTimeExceeded},
      {"time exceeded quoting 8 bytes of it", Error(11, 0, FirstBytes(ours, 28)), kRouter,
       TraceOutcome::kTimeExceeded},
      {"time exceeded quoting a header with options",
       Error(11, 0, FirstBytes(Sent("192.0.2.142", 1, OurRequest(), 7), 36)), kRouter,
       TraceOutcome::kTimeExceeded},
      {"time exceeded from the destination itself", Error(11, 0, ours), kDestination,
       TraceOutcome::kTimeExceeded},
      {"unreachable quoting the request", Error(3, 0, ours), Ip("192.0.2.138"),
       TraceOutcome::kUnreachable},
      {"unreachable from the destination", Error(3, 0, FirstBytes(ours, 28)), kDestination,
       TraceOutcome::kUnreachable},
      {"time exceeded quoting 7 bytes", Error(11, 0, FirstBytes(ours, 27)), kRouter,
       TraceOutcome::kNotOurs},
      {"time exceeded quoting another identifier",
       Error(11, 0, Sent("192.0.2.142", 1, Echo(8, kIdentifier + 2, kSequence))), kRouter,
       TraceOutcome::kNotOurs},
      {"time exceeded quoting another sequence",
       Error(11, 0, Sent("192.0.2.142", 1, Echo(8, kIdentifier, kSequence + 2))), kRouter,
       TraceOutcome::kNotOurs},
      {"time exceeded quoting the fields to another destination",
       Error(11, 0, Sent("192.0.2.1", 1, OurRequest())), kRouter, TraceOutcome::kNotOurs},
      {"time exceeded quoting an echo reply with our fields",
       Error(11, 0, Sent("192.0.2.142", 1, Echo(0, kIdentifier, kSequence))), kRouter,
       TraceOutcome::kNotOurs},
      // Its 8 bytes read as an echo request with our fields: only the protocol tells.
      {"time exceeded quoting a UDP datagram",
       Error(11, 0, Sent("192.0.2.142", 17, Of({8, 0, 0, 0, 0x12, 0x34, 0x12, 0x33}))), kRouter,
       TraceOutcome::kNotOurs},
      {"unreachable quoting another request",
       Error(3, 0, Sent("192.0.2.142", 1, Echo(8, kIdentifier, kSequence - 2))), kDestination,
       TraceOutcome::kNotOurs},
      {"time exceeded whose quote is no IPv4 header", Error(11, 0, Of({0x60, 0, 0, 0, 1, 2, 3, 4})),
       kRouter, TraceOutcome::kNotOurs},
      {"parameter problem quoting the request", Error(12, 0, ours), kRouter,
       TraceOutcome::kNotOurs},
      {"redirect quoting the request", Error(5, 0, ours), kRouter, TraceOutcome::kNotOurs},
  };
}

TEST(MatchTraceProbe, TableOfMessages) {
  for (const MatchCase& c : Cases()) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    EXPECT_EQ(hopvane::icmp::MatchTraceProbe(IpFamily::kV4, c.message, c.sender, kProbe), c.want)
        << c.name;
  }
}

// What the wire carries is the low 16 bits of the counter values; a probe
// drawn past the wrap is still answered by its own reply only.
TEST(MatchTraceProbe, FieldsOfWrappedCounterValues) {
  const std::int32_t sequenceValue = INT32_MAX;
  const std::int32_t identifierValue = INT32_MIN;
  // The casts keep the value modulo 65536: INT32_MIN becomes 0x0000 and INT32_MAX becomes 0xffff.
  const Probe probe{kDestination, static_cast<std::uint16_t>(identifierValue),
                    static_cast<std::uint16_t>(sequenceValue)};
  EXPECT_EQ(
      hopvane::icmp::MatchTraceProbe(IpFamily::kV4, Echo(0, 0x0000, 0xffff), kDestination, probe),
      TraceOutcome::kEchoReply);
  // The sequence still fits and only the identifier is off by one, so a match on the sequence
  // alone would fail here.
  EXPECT_EQ(
      hopvane::icmp::MatchTraceProbe(IpFamily::kV4, Echo(0, 0x0001, 0xffff), kDestination, probe),
      TraceOutcome::kNotOurs);
}

}  // namespace
