/*
 * Writes echo requests as bytes and reads received bytes into typed values for both IP families.
 * Parse sorts a message by its type and passes the body of an error to ParseQuoted, which looks
 * behind the quoted IP header for an echo request. The small readers check no bounds, so their
 * callers test lengths first. Numbers and addresses are copied out, while echo data remains a view
 * of the caller's buffer.
 */
#include "hopvane/wire/icmp_codec.h"

#include <algorithm>

namespace hopvane::icmp {
namespace {

constexpr std::size_t kIPv4MinHeader = 20;
constexpr std::size_t kIPv6Header = 40;

std::uint8_t At(Bytes bytes, std::size_t offset) {
  return std::to_integer<std::uint8_t>(bytes[offset]);
}

std::uint16_t Word(Bytes bytes, std::size_t offset) {
  // Shifting and joining makes the result independent of the host's byte order: 0x12, 0x34 reads
  // as 0x1234.
  return static_cast<std::uint16_t>(At(bytes, offset) << 8 | At(bytes, offset + 1));
}

void PutWord(std::span<std::byte> out, std::size_t offset, std::uint16_t value) {
  out[offset] = static_cast<std::byte>(value >> 8);
  out[offset + 1] = static_cast<std::byte>(value & 0xff);
}

IpAddress AddressAt(IpFamily family, Bytes bytes, std::size_t offset) {
  IpAddress address;
  address.family = family;
  const auto source = bytes.subspan(offset, address.Size());
  std::transform(source.begin(), source.end(), address.bytes.begin(),
                 [](std::byte b) { return std::to_integer<std::uint8_t>(b); });
  return address;
}

// Needs at least 8 bytes; with exactly 8, the data is an empty view.
Echo EchoAt(Bytes message) {
  return {Word(message, 4), Word(message, 6), message.subspan(kHeaderSize)};
}

}  // namespace

// The family must be known first, because numbers overlap: type 3 is unreachable in IPv4 but time
// exceeded in IPv6.
Kind KindOf(IpFamily family, std::uint8_t type) {
  if (family == IpFamily::kV4) {
    switch (type) {
      case kEchoReplyV4:
        return Kind::kEchoReply;
      case kUnreachableV4:
        return Kind::kUnreachable;
      case kEchoRequestV4:
        return Kind::kEchoRequest;
      case kTimeExceededV4:
        return Kind::kTimeExceeded;
      default:
        return Kind::kOther;
    }
  }
  switch (type) {
    case kEchoReplyV6:
      return Kind::kEchoReply;
    case kUnreachableV6:
      return Kind::kUnreachable;
    case kEchoRequestV6:
      return Kind::kEchoRequest;
    case kTimeExceededV6:
      return Kind::kTimeExceeded;
    default:
      return Kind::kOther;
  }
}

// Carries gather in the upper half of the sum and are folded back at the end: 0xffff + 0x0002 =
// 0x10001 folds to 0x0002, giving 0xfffd.
std::uint16_t Checksum(Bytes bytes) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) sum += Word(bytes, i);
  if (i < bytes.size()) sum += static_cast<std::uint32_t>(At(bytes, i)) << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::size_t WriteEchoRequest(IpFamily family, std::uint16_t identifier, std::uint16_t sequence,
                             Bytes data, std::span<std::byte> out) {
  const std::size_t size = kHeaderSize + data.size();
  if (out.size() < size) return 0;
  // Cuts off spare room, so the checksum below covers the message alone.
  out = out.first(size);
  // Clears the code and, in a reused buffer, any old checksum, which would otherwise be summed
  // into the new one.
  std::fill(out.begin(), out.begin() + kHeaderSize, std::byte{0});
  out[0] = static_cast<std::byte>(family == IpFamily::kV4 ? kEchoRequestV4 : kEchoRequestV6);
  PutWord(out, 4, identifier);
  PutWord(out, 6, sequence);
  std::copy(data.begin(), data.end(), out.begin() + kHeaderSize);
  // Must come last, since the sum covers the identifier, sequence and data written above.
  if (family == IpFamily::kV4) PutWord(out, 2, Checksum(out));
  return size;
}

std::vector<std::byte> BuildEchoRequest(IpFamily family, std::uint16_t identifier,
                                        std::uint16_t sequence, Bytes data) {
  std::vector<std::byte> out(kHeaderSize + data.size());
  WriteEchoRequest(family, identifier, sequence, data, out);
  return out;
}

std::optional<Bytes> StripIPv4Header(Bytes packet) {
  if (packet.size() < kIPv4MinHeader || At(packet, 0) >> 4 != 4) return std::nullopt;
  // The low four bits count 4-byte words: 0x45 gives 20 bytes, 0x46 gives 24, so options are
  // skipped too.
  const std::size_t header = static_cast<std::size_t>(At(packet, 0) & 0x0f) * 4;
  if (header < kIPv4MinHeader || header > packet.size()) return std::nullopt;
  return packet.subspan(header);
}

std::optional<Quoted> ParseQuoted(IpFamily family, Bytes datagram) {
  Quoted quoted;
  Bytes payload;
  if (family == IpFamily::kV4) {
    const auto stripped = StripIPv4Header(datagram);
    if (!stripped) return std::nullopt;
    payload = *stripped;
    // These fixed offsets lie within the 20 bytes that StripIPv4Header has just checked.
    quoted.protocol = At(datagram, 9);
    quoted.source = AddressAt(family, datagram, 12);
    quoted.destination = AddressAt(family, datagram, 16);
  } else {
    if (datagram.size() < kIPv6Header || At(datagram, 0) >> 4 != 6) return std::nullopt;
    // Extension headers are not followed; a quote that has one keeps its addresses but gets no
    // echo.
    payload = datagram.subspan(kIPv6Header);
    quoted.protocol = At(datagram, 6);
    quoted.source = AddressAt(family, datagram, 8);
    quoted.destination = AddressAt(family, datagram, 24);
  }
  const std::uint8_t icmp = family == IpFamily::kV4 ? kProtocolIcmpV4 : kProtocolIcmpV6;
  // The size test guards the type byte as well as the echo fields. A shorter or different payload
  // still returns the addresses and protocol.
  if (quoted.protocol == icmp && payload.size() >= kHeaderSize &&
      KindOf(family, At(payload, 0)) == Kind::kEchoRequest) {
    quoted.echo = EchoAt(payload);
  }
  return quoted;
}

std::optional<Message> Parse(IpFamily family, Bytes message) {
  if (message.size() < 4) return std::nullopt;
  Message parsed;
  parsed.type = At(message, 0);
  parsed.code = At(message, 1);
  parsed.kind = KindOf(family, parsed.type);
  switch (parsed.kind) {
    case Kind::kEchoRequest:
    case Kind::kEchoReply:
      if (message.size() < kHeaderSize) return std::nullopt;
      parsed.echo = EchoAt(message);
      break;
    case Kind::kUnreachable:
    case Kind::kTimeExceeded:
      if (message.size() < kHeaderSize) return std::nullopt;
      // An error of exactly 8 bytes passes an empty quote here, which leaves quoted unset.
      parsed.quoted = ParseQuoted(family, message.subspan(kHeaderSize));
      break;
    // Other kinds need just the first 4 bytes, as only type and code are kept.
    case Kind::kOther:
      break;
  }
  return parsed;
}

}  // namespace hopvane::icmp
