// An IPv4 or IPv6 address as plain bytes, shared by the resolver, the ICMP
// codec and the raw sockets; and the one place that decides which texts are
// addresses.
//
// Two readings of a text, on purpose:
// - FromText: the canonical forms inet_pton reads, a dotted quad without
//   leading zeros or an IPv6 literal without a zone. Only these are probed,
//   looked up in reverse, or count as addresses when answers are thinned.
// - IsNumericShorthand: the other forms the system resolver would take as an
//   address ("2024", "127.1", "0x7f.1", "010.1.1.1" as 8.1.1.1). They are
//   names no host has, refused before any resolver is asked.
// The parser's CheckIPv4 is a third, a word shape: it takes leading zeros,
// so "010.1.1.1" is an address target there, whose lookups then fail.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace hopvane {

enum class IpFamily { kV4, kV6 };

struct IpAddress {
  IpFamily family = IpFamily::kV4;
  // Network order; an IPv4 address uses the first 4 bytes, the rest stay 0.
  std::array<std::uint8_t, 16> bytes{};

  // A dotted quad or an IPv6 literal as inet_pton reads them; nothing else.
  static std::optional<IpAddress> FromText(const std::string& text);
  // The address of an AF_INET or AF_INET6 socket address.
  static std::optional<IpAddress> FromSocketAddress(const sockaddr* address, socklen_t length);

  // The canonical text (inet_ntop).
  std::string Text() const;
  // The socket address with port 0; returns its length.
  socklen_t ToSocketAddress(sockaddr_storage& out) const;
  std::size_t Size() const { return family == IpFamily::kV4 ? 4 : 16; }

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// Whether the system resolver would read `text` as an address although
// FromText does not.
bool IsNumericShorthand(const std::string& text);

}  // namespace hopvane
