// A trace's typed hops as the five strings of the queue items: what the
// views show and what the tests of the text queue compare against.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hopvane/trace/trace.h"

namespace {

using namespace std::chrono_literals;
using hopvane::IpAddress;
using hopvane::ProbeOutcome;
using hopvane::TraceHop;
using hopvane::TraceItem;
using Kind = ProbeOutcome::Kind;

constexpr ProbeOutcome kTimedOut{};
constexpr ProbeOutcome kUnexpected{Kind::kUnexpected, {}, {}};
constexpr ProbeOutcome Rtt(std::chrono::nanoseconds d) { return {Kind::kRoundTrip, d, {}}; }

TraceHop Hop(int number, const char* sender, const char* name, ProbeOutcome a, ProbeOutcome b,
             ProbeOutcome c) {
  TraceHop hop;
  hop.number = number;
  if (sender != nullptr) hop.sender = *IpAddress::FromText(sender);
  hop.name = name;
  hop.probes = {a, b, c};
  return hop;
}

struct ItemCase {
  const char* name;
  TraceItem item;
  std::vector<std::string> strings;
};

std::ostream& operator<<(std::ostream& out, const ItemCase& c) { return out << c.name; }

class TraceItemStringsTest : public ::testing::TestWithParam<ItemCase> {};

TEST_P(TraceItemStringsTest, HopsBecomeTheQueueItems) {
  const ItemCase& c = GetParam();
  EXPECT_EQ(hopvane::TraceItemStrings(c.item), c.strings);
}

const ItemCase kItems[] = {
    {"TimedOutHop",
     Hop(2, nullptr, "", kTimedOut, kTimedOut, kTimedOut),
     {" 2", "Request timed out", "*", "*", "*"}},
    {"NoReverseName",
     Hop(1, "192.0.2.130", "", Rtt(400us), Rtt(500us), Rtt(1499us)),
     {" 1", "192.0.2.130", "RTT: 0s", "RTT: 1ms", "RTT: 1ms"}},
    {"ReverseName",
     Hop(3, "192.0.2.138", "r3.path.example", Rtt(12ms), kTimedOut, kUnexpected),
     {" 3", "r3.path.example [192.0.2.138]", "RTT: 12ms", "*", "Unexpected ICMP message"}},
    // A reverse name is the zone owner's text and stays as it is.
    {"QuadInReverseName",
     Hop(3, "192.0.2.138", "198.51.100.8.r3.path.example", kUnexpected, Rtt(1500ms), Rtt(61s)),
     {" 3", "198.51.100.8.r3.path.example [192.0.2.138]", "Unexpected ICMP message", "RTT: 1.5s",
      "RTT: 1m1s"}},
    // A hop whose only answer was unexpected still names its sender.
    {"OnlyUnexpected",
     Hop(30, "198.51.100.9", "", kTimedOut, kUnexpected, kTimedOut),
     {"30", "198.51.100.9", "*", "Unexpected ICMP message", "*"}},
    {"ErrorItem",
     TraceItem(std::string("Unable to open ICMP connection: Operation not permitted")),
     {"Unable to open ICMP connection: Operation not permitted"}},
};
INSTANTIATE_TEST_SUITE_P(Table, TraceItemStringsTest, ::testing::ValuesIn(kItems),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
