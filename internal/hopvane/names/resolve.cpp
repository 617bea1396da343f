/*
 * Turns a target into one address of a chosen family: a literal is answered without a lookup,
 * empty or shorthand text is refused, and the rest goes to getaddrinfo. LookupCause words that
 * call's failures. `why` is written only on failure, so after a success it still holds whatever
 * the caller had in it.
 */
#include "hopvane/names/resolve.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace hopvane {

std::string LookupCause(int code, int savedErrno) {
  switch (code) {
    // An AAAA-only name ends here too when IPv4 is asked for.
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return "no such host";
    case EAI_SYSTEM:
      return std::generic_category().message(savedErrno);
    default:
      return gai_strerror(code);
  }
}

std::optional<IpAddress> ResolveName(const std::string& name, IpFamily family, std::string& why) {
  const std::string noSuchHost = "lookup " + name + ": no such host";
  if (const auto literal = IpAddress::FromText(name)) {
    if (literal->family == family) return literal;
    why = noSuchHost;
    return std::nullopt;
  }
  if (name.empty() || IsNumericShorthand(name)) {
    why = noSuchHost;
    return std::nullopt;
  }

  addrinfo hints{};
  hints.ai_family = family == IpFamily::kV4 ? AF_INET : AF_INET6;
  hints.ai_socktype = SOCK_RAW;  // one entry per address, not one per socket type
  addrinfo* list = nullptr;
  const int code = getaddrinfo(name.c_str(), nullptr, &hints, &list);
  // Saved before the message is built, since allocating strings may change errno; LookupCause
  // reads it for EAI_SYSTEM alone.
  const int savedErrno = errno;
  if (code != 0) {
    why = "lookup " + name + ": " + LookupCause(code, savedErrno);
    return std::nullopt;
  }
  // Frees the whole list on both returns below; the address returned is a separate object.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(list, freeaddrinfo);
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    const auto address = IpAddress::FromSocketAddress(entry->ai_addr, entry->ai_addrlen);
    if (address && address->family == family) return address;
  }
  why = noSuchHost;
  return std::nullopt;
}

std::optional<IpAddress> ResolveName(const std::string& name, IpFamily family) {
  std::string ignored;
  return ResolveName(name, family, ignored);
}

}  // namespace hopvane
