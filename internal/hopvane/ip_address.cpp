/*
 * Converts addresses between text, socket structures and the plain byte array by way of the C
 * library's own functions. A fresh IpAddress is IPv4 with zeroed bytes, so the IPv4 paths fill in
 * four bytes and leave the family as it is, while the IPv6 paths must set it. Text and
 * ToSocketAddress then go by that family alone.
 */
#include "hopvane/ip_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace hopvane {

std::optional<IpAddress> IpAddress::FromText(const std::string& text) {
  IpAddress address;
  if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) return address;
  address.family = IpFamily::kV6;
  if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) return address;
  return std::nullopt;
}

std::optional<IpAddress> IpAddress::FromSocketAddress(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return std::nullopt;
  IpAddress result;
  // The length must cover the whole structure of the family, because the memcpy reads all of it.
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in v4;
    // Copied into a local instead of read through a cast pointer, which alignment and aliasing
    // rules need not allow.
    std::memcpy(&v4, address, sizeof v4);
    std::memcpy(result.bytes.data(), &v4.sin_addr, 4);
    return result;
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    result.family = IpFamily::kV6;
    std::memcpy(result.bytes.data(), &v6.sin6_addr, 16);
    return result;
  }
  return std::nullopt;
}

std::string IpAddress::Text() const {
  char text[INET6_ADDRSTRLEN] = {};
  const int af = family == IpFamily::kV4 ? AF_INET : AF_INET6;
  if (inet_ntop(af, bytes.data(), text, sizeof text) == nullptr) return {};
  return text;
}

socklen_t IpAddress::ToSocketAddress(sockaddr_storage& out) const {
  // Clearing the whole storage leaves zeros behind the shorter IPv4 structure.
  out = {};
  if (family == IpFamily::kV4) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    std::memcpy(&v4.sin_addr, bytes.data(), 4);
    std::memcpy(&out, &v4, sizeof v4);
    return sizeof v4;
  }
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  std::memcpy(&v6.sin6_addr, bytes.data(), 16);
  std::memcpy(&out, &v6, sizeof v6);
  return sizeof v6;
}

// getaddrinfo follows inet_aton's rules for IPv4; with AI_NUMERICHOST it says
// whether it would read the text as an address without asking any resolver.
bool IsNumericShorthand(const std::string& text) {
  if (text.empty() || IpAddress::FromText(text)) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &list) != 0) return false;
  freeaddrinfo(list);
  return true;
}

}  // namespace hopvane
