/*
 * Thins lists of resolved targets with RemoveDuplicatesInOrder and RemoveDuplicatesMap and checks
 * that one target survives for each address claimed. Which rival survives depends on the visiting
 * order, so a case names groups of rivals rather than a fixed result. The first parameterized test
 * feeds a case's entries in every permutation, the second lets hash maps of various shapes choose
 * the order. Both pass the order actually visited to ExpectThinned, which works out the expected
 * survivor from it.
 */
#include "hopvane/names/helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using hopvane::Resolution;
using hopvane::ResolutionMap;
using Entries = std::vector<std::pair<std::string, Resolution>>;
using Names = std::vector<std::string>;

// Every target of a case is in exactly one of rivals, always, never.
struct ThinCase {
  const char* name;
  Entries entries;
  std::vector<Names> rivals;  // exactly one survives: the first one visited
  Names always;               // survive whatever the order
  Names never;                // dropped whatever the order
};

// GoogleTest uses this to print the parameter, so a failure shows the case's name instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const ThinCase& c) { return out << c.name; }

// Must stay above kCases, which copies it: within one file, such objects are initialized in order
// of definition.
const Resolution kNoPtr{"PTR record lookup timed out", false};

Names Visited(const Entries& order) {
  Names names;
  for (const auto& entry : order) names.push_back(entry.first);
  return names;
}

std::string Joined(const Names& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Checks the result of thinning `order` (the sequence actually visited).
void ExpectThinned(const ThinCase& c, const Entries& order, const ResolutionMap& kept) {
  SCOPED_TRACE("visiting " + Joined(Visited(order)));
  for (const Names& group : c.rivals) {
    // The survivor is the first group member in the visited order, not in the group's own list.
    const auto first = std::find_if(order.begin(), order.end(), [&](const auto& entry) {
      return std::count(group.begin(), group.end(), entry.first) > 0;
    });
    // A rival misspelled in the table would leave nothing to dereference below; the assertion
    // returns from this function before that happens.
    ASSERT_NE(first, order.end());
    for (const std::string& rival : group)
      EXPECT_EQ(kept.count(rival), rival == first->first ? 1u : 0u) << rival;
  }
  for (const std::string& name : c.always) EXPECT_EQ(kept.count(name), 1u) << name;
  for (const std::string& name : c.never) EXPECT_EQ(kept.count(name), 0u) << name;
  // Survivors must keep their own answer and flag; a target that was dropped has nothing to
  // compare.
  for (const auto& [target, resolution] : c.entries) {
    const auto it = kept.find(target);
    if (it == kept.end()) continue;
    EXPECT_EQ(it->second.answer, resolution.answer) << target;
    EXPECT_EQ(it->second.success, resolution.success) << target;
  }
}

class RemoveDuplicatesTest : public ::testing::TestWithParam<ThinCase> {};

TEST_P(RemoveDuplicatesTest, FirstVisitedClaimInEveryOrder) {
  const ThinCase& c = GetParam();
  std::vector<std::size_t> index(c.entries.size());
  // The indices must start in ascending order, because next_permutation returns false after the
  // last arrangement and would skip the earlier ones otherwise. Five entries give 120 orders.
  std::iota(index.begin(), index.end(), 0);
  do {
    Entries order;
    for (std::size_t i : index) order.push_back(c.entries[i]);
    ExpectThinned(c, order, hopvane::RemoveDuplicatesInOrder(order));
  } while (std::next_permutation(index.begin(), index.end()));
}

// The map's own order decides; maps filled in different orders and with
// different bucket counts iterate differently.
TEST_P(RemoveDuplicatesTest, MapVisitsInItsOwnOrder) {
  const ThinCase& c = GetParam();
  for (const bool reversed : {false, true}) {
    for (const std::size_t buckets : {1u, 7u, 64u}) {
      ResolutionMap map(buckets);
      Entries fill = c.entries;
      if (reversed) std::reverse(fill.begin(), fill.end());
      for (const auto& entry : fill) map.insert(entry);
      // The order is read from the same map that is then thinned, with no change in between, so it
      // is the order the function meets. A copy of the map could iterate differently.
      const Entries order(map.begin(), map.end());
      ExpectThinned(c, order, hopvane::RemoveDuplicatesMap(map));
    }
  }
}

const ThinCase kCases[] = {
    {"TwoNamesOneAddress",
     {{"alpha.example", {"198.51.100.7", true}}, {"dup.alpha.example", {"198.51.100.7", true}}},
     {{"alpha.example", "dup.alpha.example"}},
     {},
     {}},
    {"NameAndAddressResolvingToEachOther",
     {{"alpha.example", {"198.51.100.7", true}}, {"198.51.100.7", {"alpha.example", true}}},
     {{"alpha.example", "198.51.100.7"}},
     {},
     {}},
    {"FailedAddressThatANameResolvesTo",
     {{"192.0.2.77", kNoPtr}, {"lost.alpha.example", {"192.0.2.77", true}}},
     {{"192.0.2.77", "lost.alpha.example"}},
     {},
     {}},
    {"FailedNamesSurvive",
     {{"nosuch.alpha.invalid", {"lookup nosuch.alpha.invalid: no such host", false}},
      {"hang.alpha.example", {"No DNS record found", false}},
      {"010.1.1.1", kNoPtr},
      {"alpha.example", {"198.51.100.7", true}},
      {"dup.alpha.example", {"198.51.100.7", true}}},
     {{"alpha.example", "dup.alpha.example"}},
     {"nosuch.alpha.invalid", "hang.alpha.example", "010.1.1.1"},
     {}},
    {"DistinctAddressesAllSurvive",
     {{"alpha.example", {"198.51.100.7", true}},
      {"web.alpha.example", {"198.51.100.8", true}},
      {"192.0.2.1", {"host1.alpha.example", true}},
      {"hostsonly.example", {"203.0.113.10", true}}},
     {},
     {"alpha.example", "web.alpha.example", "192.0.2.1", "hostsonly.example"},
     {}},
    // An address target and the name it resolves to, plus a second name for
    // the same address: one claim decides all three.
    {"ThreeWaysToOneAddress",
     {{"192.0.2.1", {"host1.alpha.example", true}},
      {"host1.alpha.example", {"192.0.2.1", true}},
      {"alias.alpha.example", {"192.0.2.1", true}}},
     {{"192.0.2.1", "host1.alpha.example", "alias.alpha.example"}},
     {},
     {}},
    // Only IP literals claim: no leading zeros, no IPv6 zone.
    {"OnlyLiteralAnswersCount",
     {{"six.alpha.example", {"2001:db8::7", true}},
      {"zero.alpha.example", {"010.1.1.1", true}},
      {"zone.alpha.example", {"fe80::1%lo", true}},
      {"010.1.1.2", {"padded.alpha.example", true}}},
     {},
     {"six.alpha.example"},
     {"zero.alpha.example", "zone.alpha.example", "010.1.1.2"}},
};

INSTANTIATE_TEST_SUITE_P(Thinning, RemoveDuplicatesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemoveDuplicatesMapTest, EmptyMapGivesEmptyMap) {
  EXPECT_TRUE(hopvane::RemoveDuplicatesMap({}).empty());
}

}  // namespace
