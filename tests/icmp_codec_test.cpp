// The ICMP codec on byte vectors: checksum, echo requests, the IPv4 header
// strip and parsing, including truncated and malformed input.

#include "hopvane/wire/icmp_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "icmp_bytes.h"

namespace {

using namespace icmptest;
using hopvane::IpFamily;
namespace icmp = hopvane::icmp;

// Two lowercase digits a byte and no separators, so an expected string lines up with the message
// layout: byte 2, where the checksum starts, is at digit 4.
std::string Hex(icmp::Bytes bytes) {
  std::string out;
  // Two digits and the terminating null take three chars. The %02x below pads a small byte, 0x08
  // to "08"; without the padding every later digit would shift.
  char cell[4];
  for (const std::byte b : bytes) {
    std::snprintf(cell, sizeof cell, "%02x", std::to_integer<unsigned>(b));
    out += cell;
  }
  return out;
}

struct ChecksumCase {
  // Also becomes the last part of the test's name, so it must be unique in its suite and hold only
  // letters, digits and underscores.
  const char* name;
  Packet bytes;
  std::uint16_t want;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name and not
// a dump of the struct. It must stay in the namespace of its type to be found; the other case
// types follow the same pattern.
std::ostream& operator<<(std::ostream& out, const ChecksumCase& c) { return out << c.name; }

class ChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(ChecksumTest, KnownVectors) {
  const auto& c = GetParam();
  EXPECT_EQ(icmp::Checksum(c.bytes), c.want);
}

// The echo case by hand: 0800 + 0002 + 0001 + 486f + 7076 + 616e + 6500 = 18756, which folds to
// 8757, and its complement is 78a8. The final 65 is the odd byte, padded with a zero on the right.
INSTANTIATE_TEST_SUITE_P(Rfc1071, ChecksumTest,
                         ::testing::Values(
                             // The worked example of RFC 1071, section 3: sum ddf2.
                             ChecksumCase{"rfc1071_example",
                                          Of({0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}),
                                          0x220d},
                             ChecksumCase{"empty", {}, 0xffff},
                             // An odd last byte is the high half of a word.
                             ChecksumCase{"odd_length", Of({0x01}), 0xfeff},
                             ChecksumCase{"odd_after_words", Of({0x00, 0x01, 0x02}), 0xfdfe},
                             // ffff + ffff = 1fffe folds to ffff: the end-around carry.
                             ChecksumCase{"carry_folds", Of({0xff, 0xff, 0xff, 0xff}), 0x0000},
                             ChecksumCase{"echo_request_id2_seq1", Echo(8, 2, 1), 0x78a8}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the checksum in place the words add up to ffff, whose complement is 0. The three data bytes
// make the message 11 bytes long, so the padding of an odd last byte is covered on both the
// writing and the checking side.
TEST(Checksum, MessageWithItsChecksumSumsToZero) {
  const auto message = icmp::BuildEchoRequest(IpFamily::kV4, 0xbeef, 0x1234, Text("odd"));
  EXPECT_EQ(icmp::Checksum(message), 0);
}

TEST(BuildEchoRequest, IPv4LayoutWithChecksum) {
  const auto message = icmp::BuildEchoRequest(IpFamily::kV4, 2, 1, Text("Hopvane"));
  // Type 08, code 00, checksum 78a8, identifier 0002, sequence 0001, then the data from 48 on. The
  // numbers are in network byte order, and the checksum is the one worked out in the vectors
  // above.
  EXPECT_EQ(Hex(message),
            "080078a80002000148"
            "6f7076616e65");
}

// The ICMPv6 checksum also covers the source and destination addresses, which this call is not
// given, so bytes 2 and 3 must stay zero. The identifier ffff and sequence 8000 have their top
// bits set, which would show any sign extension or lost high byte.
TEST(BuildEchoRequest, IPv6LeavesTheChecksumToTheKernel) {
  const auto message = icmp::BuildEchoRequest(IpFamily::kV6, 0xffff, 0x8000, Text("Hopvane"));
  EXPECT_EQ(Hex(message),
            "80000000ffff8000"
            "486f7076616e65");
}

// Written into a reused buffer: a dirty buffer leaves no trace, a short one
// is refused whole.
TEST(WriteEchoRequest, OverwritesAReusedBufferAndRefusesAShortOne) {
  std::array<std::byte, 32> buffer;
  // Old bytes matter most in the checksum field: if 0xee were still there while the sum is taken,
  // the result would not be 78a8.
  buffer.fill(std::byte{0xee});
  const std::size_t size = icmp::WriteEchoRequest(IpFamily::kV4, 2, 1, Text("Hopvane"), buffer);
  EXPECT_EQ(Hex(std::span(buffer).first(size)),
            "080078a80002000148"
            "6f7076616e65");
  // The message needs 8 header bytes and 7 of data, 15 in all, so this buffer is one byte short. A
  // size of 0 reports the refusal.
  std::array<std::byte, 14> tooShort{};
  EXPECT_EQ(icmp::WriteEchoRequest(IpFamily::kV4, 2, 1, Text("Hopvane"), tooShort), 0u);
}

struct StripCase {
  const char* name;
  Packet packet;
  // Where the payload starts, which is also the header's length in bytes.
  std::optional<std::size_t> payloadOffset;  // nullopt: refused
};

std::ostream& operator<<(std::ostream& out, const StripCase& c) { return out << c.name; }

class StripTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripTest, ChecksTheHeaderLength) {
  const auto& c = GetParam();
  const auto payload = icmp::StripIPv4Header(c.packet);
  ASSERT_EQ(payload.has_value(), c.payloadOffset.has_value());
  // The ASSERT above has shown that both sides agree, so an empty result here is an expected
  // refusal and there is nothing left to compare.
  if (!payload) return;
  // Comparing pointers, not contents, requires the payload to be a view into the packet passed in;
  // a copy with equal bytes would fail.
  EXPECT_EQ(payload->data(), c.packet.data() + *c.payloadOffset);
  EXPECT_EQ(payload->size(), c.packet.size() - *c.payloadOffset);
}

// The first byte of an IP header holds the version in its high half and, for IPv4, the header
// length in 32-bit words in its low half: 0x46 is version 4 with 6 words, 24 bytes. The packet is
// taken by value, so the shared constants stay as they are, and it must not be empty.
Packet WithFirstByte(Packet packet, int value) {
  packet[0] = static_cast<std::byte>(value);
  return packet;
}

const Packet kReply = IPv4("192.0.2.142", "192.0.2.129", 1, Echo(0, 2, 1));

// The header length must be at least 5 words and fit in the bytes present: 0x44 claims 16 bytes
// and is refused, while 0x46 on exactly 24 bytes leaves an empty payload. That cut packet keeps
// the total length of the full reply in its header, so a strip that insisted on this field would
// fail here. In 0x65 the length is a valid 5, and the version alone is wrong.
INSTANTIATE_TEST_SUITE_P(
    IPv4, StripTest,
    ::testing::Values(
        StripCase{"plain", kReply, 20},
        StripCase{"with_options", IPv4("192.0.2.142", "192.0.2.129", 1, Echo(0, 2, 1), 6), 24},
        StripCase{"header_alone", IPv4("192.0.2.142", "192.0.2.129", 1, {}), 20},
        StripCase{"empty", {}, std::nullopt},
        StripCase{"shorter_than_a_header", Packet(kReply.begin(), kReply.begin() + 19),
                  std::nullopt},
        StripCase{"ihl_below_five", WithFirstByte(kReply, 0x44), std::nullopt},
        StripCase{"ihl_zero", WithFirstByte(kReply, 0x40), std::nullopt},
        // 15 words = 60 bytes, more than the 36 there are.
        StripCase{"ihl_beyond_the_bytes", WithFirstByte(kReply, 0x4f), std::nullopt},
        StripCase{"ihl_exactly_the_bytes",
                  WithFirstByte(Packet(kReply.begin(), kReply.begin() + 24), 0x46), 24},
        StripCase{"not_ipv4", WithFirstByte(kReply, 0x65), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
  const char* name;
  IpFamily family;
  Packet message;
  bool parses;
  // This default and the two below describe a message of some other type, with no echo and no
  // quote. Cases that are refused leave them out, since the test returns before it reads them.
  icmp::Kind kind = icmp::Kind::kOther;
  std::optional<std::uint16_t> echoSequence = std::nullopt;  // of the message itself
  bool quoteDecodes = false;
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.name; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ParsesByTypeAndLength) {
  const auto& c = GetParam();
  const auto message = icmp::Parse(c.family, c.message);
  ASSERT_EQ(message.has_value(), c.parses);
  if (!message) return;
  // Reading the first byte is allowed only after the early return: the empty message is among the
  // refused cases.
  EXPECT_EQ(message->type, std::to_integer<std::uint8_t>(c.message[0]));
  EXPECT_EQ(message->kind, c.kind);
  ASSERT_EQ(message->echo.has_value(), c.echoSequence.has_value());
  if (message->echo) {
    EXPECT_EQ(message->echo->sequence, *c.echoSequence);
  }
  // Only whether the quote decodes is checked here; its contents are the business of QuoteTest.
  EXPECT_EQ(message->quoted.has_value(), c.quoteDecodes);
}

// The size must not exceed the packet's, or the end iterator would lie past its last byte.
Packet Cut(const Packet& packet, std::size_t size) {
  return Packet(packet.begin(), packet.begin() + size);
}

// The two requests serve as quotes in the error messages below. Their IP headers take 20 and 40
// bytes, so a cut at 28 keeps just the 8-byte echo header of the IPv4 one, and cuts at 19 and 39
// fall one byte short of the IP header.
const Packet kRequestV4 = IPv4("192.0.2.129", "192.0.2.142", 1, Echo(8, 2, 1));
const Packet kRequestV6 = IPv6("2001:db8:1:1::1", "2001:db8::7", 58, Echo(128, 2, 1));

// The needed length depends on the type: 4 bytes are enough for type 13, while echo and error
// messages need their whole 8-byte header. The family decides what a type means: 3 is unreachable
// in IPv4 and time exceeded in ICMPv6.
INSTANTIATE_TEST_SUITE_P(
    Messages, ParseTest,
    ::testing::Values(
        ParseCase{"v4_echo_reply", IpFamily::kV4, Echo(0, 2, 0xfffe), true, icmp::Kind::kEchoReply,
                  0xfffe},
        ParseCase{"v4_echo_request", IpFamily::kV4, Echo(8, 2, 7), true, icmp::Kind::kEchoRequest,
                  7},
        ParseCase{"v4_echo_reply_without_data", IpFamily::kV4, Echo(0, 2, 1, ""), true,
                  icmp::Kind::kEchoReply, 1},
        ParseCase{"v4_echo_reply_of_7_bytes", IpFamily::kV4, Cut(Echo(0, 2, 1), 7), false},
        ParseCase{"v4_echo_reply_of_4_bytes", IpFamily::kV4, Cut(Echo(0, 2, 1), 4), false},
        ParseCase{"three_bytes", IpFamily::kV4, Of({0, 0, 0}), false},
        ParseCase{"empty", IpFamily::kV4, {}, false},
        ParseCase{"v4_other_type_header_only", IpFamily::kV4, Of({13, 0, 0, 0}), true},
        // The same numbers mean other things in the other family.
        ParseCase{"v4_type_129_is_no_reply", IpFamily::kV4, Echo(129, 2, 1), true},
        ParseCase{"v6_type_0_is_no_reply", IpFamily::kV6, Echo(0, 2, 1), true},
        ParseCase{"v6_echo_reply", IpFamily::kV6, Echo(129, 2, 1), true, icmp::Kind::kEchoReply, 1},
        ParseCase{"v6_echo_request", IpFamily::kV6, Echo(128, 2, 1), true, icmp::Kind::kEchoRequest,
                  1},
        ParseCase{"v6_echo_reply_of_6_bytes", IpFamily::kV6, Cut(Echo(129, 2, 1), 6), false},
        ParseCase{"v4_unreachable_without_quote", IpFamily::kV4, Error(3, 1, {}), true,
                  icmp::Kind::kUnreachable},
        ParseCase{"v4_unreachable_of_7_bytes", IpFamily::kV4, Cut(Error(3, 1, {}), 7), false},
        ParseCase{"v4_unreachable_with_8_byte_quote", IpFamily::kV4,
                  Error(3, 1, Cut(kRequestV4, 28)), true, icmp::Kind::kUnreachable, std::nullopt,
                  true},
        ParseCase{"v4_time_exceeded_with_full_quote", IpFamily::kV4, Error(11, 0, kRequestV4), true,
                  icmp::Kind::kTimeExceeded, std::nullopt, true},
        // A quote cut inside its IP header still parses as a message.
        ParseCase{"v4_time_exceeded_with_cut_quote", IpFamily::kV4,
                  Error(11, 0, Cut(kRequestV4, 19)), true, icmp::Kind::kTimeExceeded},
        ParseCase{"v6_time_exceeded", IpFamily::kV6, Error(3, 0, kRequestV6), true,
                  icmp::Kind::kTimeExceeded, std::nullopt, true},
        ParseCase{"v6_unreachable", IpFamily::kV6, Error(1, 3, kRequestV6), true,
                  icmp::Kind::kUnreachable, std::nullopt, true},
        ParseCase{"v6_unreachable_with_cut_quote", IpFamily::kV6, Error(1, 3, Cut(kRequestV6, 39)),
                  true, icmp::Kind::kUnreachable}),
    [](const auto& info) { return std::string(info.param.name); });

struct QuoteCase {
  const char* name;
  IpFamily family;
  Packet datagram;
  const char* source;
  const char* destination;
  int protocol;
  // No value means that the datagram decodes but holds no echo request the parser could report.
  std::optional<std::uint16_t> echoIdentifier;  // with sequence = identifier + 1
  std::size_t dataSize = 0;
};

std::ostream& operator<<(std::ostream& out, const QuoteCase& c) { return out << c.name; }

class QuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, DecodesTheQuotedDatagram) {
  const auto& c = GetParam();
  const auto quoted = icmp::ParseQuoted(c.family, c.datagram);
  ASSERT_TRUE(quoted.has_value());
  EXPECT_EQ(quoted->source.Text(), c.source);
  EXPECT_EQ(quoted->destination.Text(), c.destination);
  EXPECT_EQ(quoted->protocol, c.protocol);
  ASSERT_EQ(quoted->echo.has_value(), c.echoIdentifier.has_value());
  if (!quoted->echo) return;
  EXPECT_EQ(quoted->echo->identifier, *c.echoIdentifier);
  // Keeping the sequence one above the identifier makes the two differ, so a parser that swapped
  // them would fail.
  EXPECT_EQ(quoted->echo->sequence, *c.echoIdentifier + 1);
  EXPECT_EQ(quoted->echo->data.size(), c.dataSize);
}

// An echo is reported only for a request of the right family and protocol with its 8 header bytes
// present. The UDP case carries bytes that look like an echo request, so the protocol number must
// be what rules it out. With 7 header words the echo starts at byte 28, which a fixed offset of 20
// would miss.
INSTANTIATE_TEST_SUITE_P(
    Quotes, QuoteTest,
    ::testing::Values(QuoteCase{"v4_eight_bytes", IpFamily::kV4,
                                IPv4("192.0.2.129", "192.0.2.201", 1, Cut(Echo(8, 7, 8), 8)),
                                "192.0.2.129", "192.0.2.201", 1, 7},
                      QuoteCase{"v4_full", IpFamily::kV4,
                                IPv4("192.0.2.129", "192.0.2.201", 1, Echo(8, 7, 8)), "192.0.2.129",
                                "192.0.2.201", 1, 7, 7},
                      QuoteCase{"v4_with_options", IpFamily::kV4,
                                IPv4("192.0.2.129", "198.18.0.9", 1, Echo(8, 9, 10), 7),
                                "192.0.2.129", "198.18.0.9", 1, 9, 7},
                      // Too little of the ICMP header to know the probe.
                      QuoteCase{"v4_four_bytes", IpFamily::kV4,
                                IPv4("192.0.2.129", "192.0.2.201", 1, Cut(Echo(8, 7, 8), 4)),
                                "192.0.2.129", "192.0.2.201", 1, std::nullopt},
                      QuoteCase{"v4_quoted_reply_is_no_probe", IpFamily::kV4,
                                IPv4("192.0.2.142", "192.0.2.129", 1, Echo(0, 7, 8)), "192.0.2.142",
                                "192.0.2.129", 1, std::nullopt},
                      QuoteCase{"v4_udp", IpFamily::kV4,
                                IPv4("192.0.2.129", "192.0.2.142", 17, Echo(8, 7, 8)),
                                "192.0.2.129", "192.0.2.142", 17, std::nullopt},
                      QuoteCase{"v6_eight_bytes", IpFamily::kV6,
                                IPv6("2001:db8:1:1::1", "2001:db8::7", 58, Cut(Echo(128, 3, 4), 8)),
                                "2001:db8:1:1::1", "2001:db8::7", 58, 3},
                      QuoteCase{"v6_full", IpFamily::kV6,
                                IPv6("2001:db8:1:1::1", "2001:db8::7", 58, Echo(128, 3, 4)),
                                "2001:db8:1:1::1", "2001:db8::7", 58, 3, 7},
                      QuoteCase{"v6_v4_echo_type_is_no_probe", IpFamily::kV6,
                                IPv6("2001:db8:1:1::1", "2001:db8::7", 58, Echo(8, 3, 4)),
                                "2001:db8:1:1::1", "2001:db8::7", 58, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseQuoted, RefusesWhatIsNoIpHeader) {
  const Packet full = IPv4("192.0.2.129", "192.0.2.201", 1, Echo(8, 7, 8));
  EXPECT_FALSE(icmp::ParseQuoted(IpFamily::kV4, Cut(full, 19)));
  // The length field now claims 15 words, 60 bytes, more than the datagram has.
  EXPECT_FALSE(icmp::ParseQuoted(IpFamily::kV4, WithFirstByte(full, 0x4f)));
  EXPECT_FALSE(
      icmp::ParseQuoted(IpFamily::kV4, IPv6("2001:db8::1", "2001:db8::7", 58, Echo(128, 1, 2))));
  const Packet v6 = IPv6("2001:db8::1", "2001:db8::7", 58, Echo(128, 1, 2));
  EXPECT_FALSE(icmp::ParseQuoted(IpFamily::kV6, Cut(v6, 39)));
  // Wrong on two counts: the version is 4, and the datagram is shorter than the 40 bytes of an
  // IPv6 header.
  EXPECT_FALSE(icmp::ParseQuoted(IpFamily::kV6, full));
}

TEST(Parse, QuotedEchoOfAnErrorMessage) {
  // The packet is a temporary that ends with this statement. The checks below leave the echo's
  // data alone; one that reads it should first keep the packet in a variable.
  const auto message = icmp::Parse(IpFamily::kV4, Error(11, 0, kRequestV4));
  // Every level is tested before the lines below dereference it, and the && chain stops at the
  // first one missing.
  ASSERT_TRUE(message && message->quoted && message->quoted->echo);
  EXPECT_EQ(message->quoted->destination.Text(), "192.0.2.142");
  EXPECT_EQ(message->quoted->echo->identifier, 2);
  EXPECT_EQ(message->quoted->echo->sequence, 1);
}

}  // namespace
