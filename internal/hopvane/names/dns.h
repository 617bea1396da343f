// Forward and reverse lookups through the system resolver (hosts file, DNS,
// whatever nsswitch.conf names), singly or as a concurrent batch.
//
// A batch runs at most 56 resolver calls at once, on a pool of worker threads
// of its own. No lookup has a time limit of its own: each waits for the
// resolver or for its stop token. Once the token is cancelled every lookup
// not answered yet answers its cancellation text at once; the workers take no
// further lookup, and a resolver call still running finishes on its worker
// later and its answer is dropped.
#pragma once

#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hopvane/ip_address.h"

namespace hopvane {

// The answer text of one lookup: an address, a name, or why there is none.
struct Resolution {
  std::string answer;
  bool success = false;
};

// Target text -> its answer. One entry per distinct target.
using ResolutionMap = std::unordered_map<std::string, Resolution>;

// The first IPv4 address of `name`, dotted decimal; on failure
// "lookup <name>: <cause>"; when cancelled "No DNS record found".
Resolution DNSLookup(std::stop_token stop, const std::string& name);

// The first name of `address`, one final dot removed; on any failure or
// cancellation "PTR record lookup timed out".
Resolution PTRLookup(std::stop_token stop, const std::string& address);

// The same for an address already read.
Resolution PTRLookup(std::stop_token stop, const IpAddress& address);

// Looks the targets up, up to 56 at a time: dotted-quad IPv4 targets reverse,
// all others forward. Returns the answers keyed by target and the targets in
// input order (duplicates kept), once every lookup has answered or the token
// has been cancelled.
std::pair<ResolutionMap, std::vector<std::string>> DNSPTR(std::stop_token stop,
                                                          const std::vector<std::string>& targets);

// One line per target, in input order: the IPv4 address of a name, an IPv4
// target unchanged (not looked up), or "Lookup failed".
std::vector<std::string> DNSPTRtoIP(std::stop_token stop, const std::vector<std::string>& targets);

}  // namespace hopvane
