#include "hopvane/resolve.h"

#include <netdb.h>
#include <sys/socket.h>

#include <memory>

namespace hopvane {

// getaddrinfo follows inet_aton's rules for IPv4; with AI_NUMERICHOST it says
// whether it would read the text as an address without asking any resolver.
bool IsNumericShorthand(const std::string& name) {
  if (name.empty() || IpAddress::FromText(name)) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return false;
  freeaddrinfo(list);
  return true;
}

std::optional<IpAddress> ResolveName(const std::string& name, IpFamily family) {
  if (const auto literal = IpAddress::FromText(name)) {
    if (literal->family == family) return literal;
    return std::nullopt;
  }
  if (name.empty() || IsNumericShorthand(name)) return std::nullopt;

  addrinfo hints{};
  hints.ai_family = family == IpFamily::kV4 ? AF_INET : AF_INET6;
  hints.ai_socktype = SOCK_RAW;  // one entry per address, not one per socket type
  addrinfo* list = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return std::nullopt;
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(list, freeaddrinfo);
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    const auto address = IpAddress::FromSocketAddress(entry->ai_addr, entry->ai_addrlen);
    if (address && address->family == family) return address;
  }
  return std::nullopt;
}

}  // namespace hopvane
