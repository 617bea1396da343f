// Resolution of a target to one address of one family: the one forward
// lookup of the engine, for the echo probe, the traceroute and the lookup
// commands alike.
#pragma once

#include <optional>
#include <string>

#include "hopvane/ip_address.h"

namespace hopvane {

// The address `name` stands for in `family`: a dotted quad or an IPv6
// literal is used as it is (nullopt when it is of the other family); any
// other text is a host name for the system resolver, which answers its first
// address of that family. Shorthand numbers the resolver would take as an
// address ("2024", "10.1", "127.1", "0x7f.1") are names, and no host has
// them: nullopt at once.
std::optional<IpAddress> ResolveName(const std::string& name, IpFamily family);

// As ResolveName; on failure `why` receives the reason in the words of the
// lookup commands: "lookup <name>: <cause>".
std::optional<IpAddress> ResolveName(const std::string& name, IpFamily family, std::string& why);

// The cause text of a failed getaddrinfo (its result code, and errno as it
// was right after the call): "no such host" for a name without an address of
// the family asked for, otherwise the system's own words.
std::string LookupCause(int code, int savedErrno);

}  // namespace hopvane
