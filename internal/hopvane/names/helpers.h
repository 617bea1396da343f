// Thinning a batch of lookup answers so that every address is probed once.
#pragma once

#include <span>
#include <string>
#include <utility>

#include "hopvane/names/dns.h"

namespace hopvane {

// Keeps, for each IP address, only the first entry visited that names it,
// as its target (a successful reverse lookup) or as its answer (a successful
// forward lookup). A failed entry stays unless an earlier entry claimed its
// target as an address. Entries are visited in the map's own order, so which
// of two competing entries survives is not defined.
ResolutionMap RemoveDuplicatesMap(const ResolutionMap& map);

// The same, visiting `entries` in the order given.
ResolutionMap RemoveDuplicatesInOrder(std::span<const std::pair<std::string, Resolution>> entries);

}  // namespace hopvane
