/*
 * Keeps a lookup result only if it brings an address, or a failed target, that no earlier entry
 * has claimed.
 */
#include "hopvane/helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <unordered_set>
#include <vector>

namespace hopvane {
namespace {

// An IPv4 literal without leading zeros, or an IPv6 literal without a zone.
bool IsIPLiteral(const std::string& text) {
  // Holds the 16 bytes of an IPv6 address, so the 4 of IPv4 fit too.
  in6_addr buffer;
  return inet_pton(AF_INET, text.c_str(), &buffer) == 1 ||
         inet_pton(AF_INET6, text.c_str(), &buffer) == 1;
}

}  // namespace

ResolutionMap RemoveDuplicatesInOrder(std::span<const std::pair<std::string, Resolution>> entries) {
  ResolutionMap kept;
  std::unordered_set<std::string> claimed;
  for (const auto& [target, resolution] : entries) {
    if (!resolution.success) {
      if (claimed.insert(target).second) kept[target] = resolution;
      continue;
    }
    if (IsIPLiteral(target) && claimed.insert(target).second) kept[target] = resolution;
    // If a and b resolve to one address, only the first stays; a success with no IP literal on
    // either side is dropped.
    if (IsIPLiteral(resolution.answer) && claimed.insert(resolution.answer).second)
      kept[target] = resolution;
  }
  return kept;
}

ResolutionMap RemoveDuplicatesMap(const ResolutionMap& map) {
  // The map's iteration order decides which target keeps a shared address.
  const std::vector<std::pair<std::string, Resolution>> entries(map.begin(), map.end());
  return RemoveDuplicatesInOrder(entries);
}

}  // namespace hopvane
