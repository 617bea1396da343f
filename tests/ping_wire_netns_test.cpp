// Ping's requests as dst receives them: the counter's two draws, the layout,
// the data and the checksum. The first test must be the process's first call
// of Ping, so this binary holds nothing else that pings, and that test fails,
// saying why, when shuffled or repeated.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "hopvane/probe/ping.h"
#include "hopvane/probe/ping_detail.h"
#include "hopvane/wire/icmp_codec.h"
#include "icmp_bytes.h"
#include "netns_gtest.h"

namespace {

using namespace std::chrono_literals;
using icmptest::Packet;
using netns::Clock;
using netns::SeenRequest;

// Runs `target`'s Ping while a thread in dst captures what arrives on its
// link to r3; returns the round trip and the request to `target`.
std::pair<std::int64_t, std::optional<SeenRequest>> PingAndCapture(const std::string& target) {
  std::promise<bool> listening;
  auto ready = listening.get_future();
  std::optional<SeenRequest> seen;
  std::thread capture([&] {
    const bool entered = netns::Enter("HOPVANE_NS_DST");
    netns::Capture wire("r3");
    listening.set_value(entered && wire.Ok());
    if (!entered || !wire.Ok()) return;
    const auto deadline = Clock::now() + 10s;
    while (const auto packet = wire.NextIncoming(deadline)) {
      seen = netns::AsEchoRequest(*packet);
      if (seen && seen->destination.Text() == target) return;
      seen.reset();
    }
  });
  std::int64_t roundTrip = -1;
  if (ready.get()) roundTrip = hopvane::Ping(target).roundTrip;
  capture.join();
  return {roundTrip, seen};
}

Packet HopvaneRequest(int type, int checksumHigh, int checksumLow, std::uint16_t id,
                      std::uint16_t seq) {
  return icmptest::Join(
      {icmptest::Of({type, 0, checksumHigh, checksumLow, id >> 8, id & 0xff, seq >> 8, seq & 0xff}),
       icmptest::Text("Hopvane")});
}

TEST(PingWire, FirstCallSendsSequence1AndIdentifier2) {
  static int runs = 0;
  ASSERT_EQ(++runs, 1) << "repeated (--gtest_repeat): only the process's first Ping draws "
                          "sequence 1 and identifier 2; run this test once per process";
  ASSERT_FALSE(GTEST_FLAG_GET(shuffle))
      << "shuffled (--gtest_shuffle): another test may ping before this one, which must be "
         "the process's first Ping; run this binary in its order";
  ASSERT_EQ(hopvane::seqPingCounter.load(), 0)
      << "another call of Ping ran before this test, which must be the process's first";
  const auto [roundTrip, seen] = PingAndCapture("192.0.2.142");
  EXPECT_GT(roundTrip, 0);
  ASSERT_TRUE(seen.has_value()) << "no echo request reached dst";
  EXPECT_EQ(seen->source.Text(), "192.0.2.129");
  // Type 8, code 0, checksum 78a8, identifier 2, sequence 1, "Hopvane" and nothing after it.
  EXPECT_EQ(seen->icmp, HopvaneRequest(8, 0x78, 0xa8, 2, 1));
  EXPECT_EQ(hopvane::icmp::Checksum(seen->icmp), 0);
  EXPECT_EQ(hopvane::seqPingCounter.load(), 2);
}

TEST(PingWire, IPv6RequestCarriesTheKernelsChecksum) {
  const auto [roundTrip, seen] = PingAndCapture("2001:db8::7");
  EXPECT_GT(roundTrip, 0);
  ASSERT_TRUE(seen.has_value()) << "no echo request reached dst";
  EXPECT_EQ(seen->source.Text(), "2001:db8:1:1::1");
  ASSERT_EQ(seen->icmp.size(), 15u);
  EXPECT_EQ(std::to_integer<int>(seen->icmp[0]), 128);
  EXPECT_EQ(Packet(seen->icmp.begin() + 8, seen->icmp.end()), icmptest::Text("Hopvane"));
  EXPECT_EQ(netns::Icmpv6Checksum(seen->source, seen->destination, seen->icmp), 0);
}

struct CounterCase {
  const char* name;
  std::int32_t before;  // the counter before the call
  std::uint16_t sequence;
  std::uint16_t identifier;
};

std::ostream& operator<<(std::ostream& out, const CounterCase& c) { return out << c.name; }

class CounterTest : public ::testing::TestWithParam<CounterCase> {};

// A multi-ping that has run for days still sees its replies.
TEST_P(CounterTest, LowSixteenBitsOnTheWireAndRepliesStillMatch) {
  const auto& c = GetParam();
  hopvane::seqPingCounter.store(c.before);
  const auto [roundTrip, seen] = PingAndCapture("192.0.2.142");
  EXPECT_GT(roundTrip, 0);
  ASSERT_TRUE(seen.has_value()) << "no echo request reached dst";
  EXPECT_EQ(seen->sequence, c.sequence);
  EXPECT_EQ(seen->identifier, c.identifier);
  EXPECT_EQ(hopvane::icmp::Checksum(seen->icmp), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Wrap, CounterTest,
    ::testing::Values(CounterCase{"sequence_65536", 65535, 0, 1},
                      CounterCase{"sequence_65535_identifier_65536", 65534, 0xffff, 0},
                      CounterCase{"far_beyond", 0x12345, 0x2346, 0x2347},
                      // The counter wraps to its most negative value.
                      CounterCase{"sequence_int_max", INT32_MAX - 1, 0xffff, 0},
                      CounterCase{"negative", -3, 0xfffe, 0xffff}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) { return netns::Main(argc, argv, "ping_wire_netns_test"); }
