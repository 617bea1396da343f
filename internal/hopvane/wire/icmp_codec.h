// ICMP messages as bytes: echo requests out, parsed messages in. IPv4 layouts
// of RFC 792, IPv6 layouts of RFC 4443; multi-byte fields are big-endian.
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +---------------+---------------+-------------------------------+
//   |     Type      |     Code      |           Checksum            |
//   +---------------+---------------+-------------------------------+
//   |          Identifier           |        Sequence Number        |  echo
//   +-------------------------------+-------------------------------+
//   |     Data ...                                                     request,
//   +---------------------------------------------------------------   reply
//
//   +---------------+---------------+-------------------------------+
//   |     Type      |     Code      |           Checksum            |
//   +---------------+---------------+-------------------------------+
//   |              unused (or MTU, pointer, RFC 4884 length)        |  unreachable,
//   +---------------------------------------------------------------+  time
//   |  the offending datagram: its IP header and at least the first |  exceeded
//   |  8 bytes after it (IPv6: as much as fits in 1280 bytes)       |
//   +---------------------------------------------------------------+
//
// A raw IPv4 socket delivers the IPv4 header in front of the message;
// ICMPv6 raw sockets deliver the message alone. Parsed values refer into the
// bytes they came from: keep the buffer while using them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hopvane/ip_address.h"

namespace hopvane::icmp {

using Bytes = std::span<const std::byte>;

inline constexpr std::uint8_t kEchoReplyV4 = 0;
inline constexpr std::uint8_t kUnreachableV4 = 3;
inline constexpr std::uint8_t kEchoRequestV4 = 8;
inline constexpr std::uint8_t kTimeExceededV4 = 11;
inline constexpr std::uint8_t kUnreachableV6 = 1;
inline constexpr std::uint8_t kTimeExceededV6 = 3;
inline constexpr std::uint8_t kEchoRequestV6 = 128;
inline constexpr std::uint8_t kEchoReplyV6 = 129;

// Type, code, checksum and one more word.
inline constexpr std::size_t kHeaderSize = 8;

inline constexpr std::uint8_t kProtocolIcmpV4 = 1;
inline constexpr std::uint8_t kProtocolIcmpV6 = 58;

// The message kinds the probes tell apart; the same for both families.
enum class Kind { kEchoRequest, kEchoReply, kUnreachable, kTimeExceeded, kOther };

struct Echo {
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  Bytes data;
};

// The datagram an error message quotes: which packet the error is about.
struct Quoted {
  IpAddress source;
  IpAddress destination;
  std::uint8_t protocol = 0;  // IPv6: the next-header field of the fixed header
  std::optional<Echo> echo;   // when it quotes an echo request's 8-byte header
};

struct Message {
  std::uint8_t type = 0;
  std::uint8_t code = 0;
  Kind kind = Kind::kOther;
  std::optional<Echo> echo;      // echo request and reply
  std::optional<Quoted> quoted;  // unreachable and time exceeded, when the quote decodes
};

// The kind of a message type of the family.
Kind KindOf(IpFamily family, std::uint8_t type);

// The Internet checksum of RFC 1071: the ones' complement of the ones'
// complement sum of 16-bit big-endian words, an odd last byte padded with 0.
std::uint16_t Checksum(Bytes bytes);

// An echo request. IPv4 carries its checksum; IPv6 leaves it 0, because the
// ICMPv6 checksum covers a pseudo-header only the kernel knows.
std::vector<std::byte> BuildEchoRequest(IpFamily family, std::uint16_t identifier,
                                        std::uint16_t sequence, Bytes data);
// The same request written into `out`, for senders that keep no buffer per
// probe; its size, or 0 when `out` is too small.
std::size_t WriteEchoRequest(IpFamily family, std::uint16_t identifier, std::uint16_t sequence,
                             Bytes data, std::span<std::byte> out);

// The payload of an IPv4 packet, after checking the version and that the
// header length field (IHL) is at least 5 words and within the bytes.
std::optional<Bytes> StripIPv4Header(Bytes packet);

// One ICMP message of the family, IP header already removed. Fails when the
// 4-byte header is incomplete, or an echo or error message lacks its second
// word. An error message whose quote does not decode still parses, without
// `quoted`.
std::optional<Message> Parse(IpFamily family, Bytes message);

// The datagram quoted by an error message: an IPv4 header (IHL checked) or
// the fixed IPv6 header, and the echo request behind it if there is one.
std::optional<Quoted> ParseQuoted(IpFamily family, Bytes datagram);

}  // namespace hopvane::icmp
