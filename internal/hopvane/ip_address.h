// An IPv4 or IPv6 address as plain bytes, shared by the resolver, the ICMP
// codec and the raw sockets.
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

}  // namespace hopvane
