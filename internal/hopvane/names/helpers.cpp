/*
 * Walks the entries once, with one set of claimed texts deciding which of them stay.
 */
#include "hopvane/names/helpers.h"

#include <unordered_set>
#include <vector>

#include "hopvane/ip_address.h"

namespace hopvane {
namespace {

bool IsIPLiteral(const std::string& text) { return IpAddress::FromText(text).has_value(); }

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
    if (IsIPLiteral(resolution.answer) && claimed.insert(resolution.answer).second)
      kept[target] = resolution;
  }
  return kept;
}

ResolutionMap RemoveDuplicatesMap(const ResolutionMap& map) {
  // A span needs contiguous storage, which the map lacks.
  const std::vector<std::pair<std::string, Resolution>> entries(map.begin(), map.end());
  return RemoveDuplicatesInOrder(entries);
}

}  // namespace hopvane
