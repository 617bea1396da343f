// Many Ping calls at once, as the multi-ping view makes them, while stray
// ICMP traffic reaches the workstation. Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hopvane/probe/ping.h"
#include "hopvane/probe/ping_detail.h"
#include "hopvane/system/fdlimit.h"
#include "icmp_bytes.h"
#include "netns_gtest.h"

namespace {

using namespace std::chrono_literals;
using icmptest::Echo;
using icmptest::Of;
using netns::Clock;

constexpr int kAddresses = 100;
constexpr int kCallsPerAddress = 2;
constexpr int kCalls = kAddresses * kCallsPerAddress;
constexpr std::int32_t kCounterStart = 1000;  // the calls draw 1001 to 1400

std::string Target(int i) { return "198.18.1." + std::to_string(i + 1); }
std::string Stranger(int i) { return "198.18.2." + std::to_string(i + 1); }

// From dst, until told to stop: replies from the targets with sequence
// numbers no call drew, replies from other hosts with sequence numbers the
// calls did draw, and messages too short to parse from other hosts.
void SendStrays(std::atomic<bool>& stop, std::atomic<int>& rounds) {
  const bool entered = netns::Enter("HOPVANE_NS_DST");
  netns::Injector injector;
  if (!entered || !injector.Ok()) {
    rounds.store(-1);
    ADD_FAILURE() << "cannot send from dst";
    return;
  }
  for (int round = 0; !stop.load(); ++round) {
    for (int i = 0; i < kAddresses && !stop.load(); ++i) {
      const auto seq =
          static_cast<std::uint16_t>(kCounterStart + 1 + (round * 7 + i) % (2 * kCalls));
      injector.SendIcmp(Target(i).c_str(), "192.0.2.129",
                        Echo(0, 7, static_cast<std::uint16_t>(30000 + i)));
      injector.SendIcmp(Stranger(i).c_str(), "192.0.2.129", Echo(0, 7, seq));
      injector.SendIcmp(Stranger(i).c_str(), "192.0.2.129", Of({0, 0, 0, 0, 0, 7}));
      injector.SendIcmp(Stranger(i).c_str(), "192.0.2.129", Of({0, 0}));
    }
    rounds.fetch_add(1);
    // Paced, not a flood: a flood fills a connected listener's receive
    // buffer and the kernel then drops the real reply too, which no
    // program could prevent.
    std::this_thread::sleep_for(2ms);
  }
}

// Every echo request that reaches dst from the workstation, until `count`
// have arrived or a generous deadline passes.
std::vector<netns::SeenRequest> CaptureRequests(int count, std::promise<bool>& listening) {
  std::vector<netns::SeenRequest> seen;
  const bool entered = netns::Enter("HOPVANE_NS_DST");
  netns::Capture wire("r3");
  listening.set_value(entered && wire.Ok());
  if (!entered || !wire.Ok()) return seen;
  const auto deadline = Clock::now() + 60s;
  while (static_cast<int>(seen.size()) < count) {
    const auto packet = wire.NextIncoming(deadline);
    if (!packet) break;
    auto request = netns::AsEchoRequest(*packet);
    if (request && request->source.Text() == "192.0.2.129") seen.push_back(std::move(*request));
  }
  return seen;
}

TEST(PingConcurrency, EveryCallGetsItsOwnReplyAmidStrayTraffic) {
  hopvane::seqPingCounter.store(kCounterStart);

  std::promise<bool> listening;
  auto ready = listening.get_future();
  auto captured = std::async(std::launch::async, CaptureRequests, kCalls, std::ref(listening));
  ASSERT_TRUE(ready.get()) << "cannot capture in dst";

  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread strays(SendStrays, std::ref(stop), std::ref(rounds));
  // Strays are on their way before the first call starts.
  while (rounds.load() == 0 && !stop.load()) std::this_thread::yield();

  std::vector<std::future<hopvane::PingResult>> calls;
  for (int round = 0; round < kCallsPerAddress; ++round) {
    for (int i = 0; i < kAddresses; ++i)
      calls.push_back(std::async(std::launch::async, hopvane::Ping, Target(i)));
  }
  std::vector<hopvane::PingResult> results;
  for (auto& call : calls) results.push_back(call.get());
  stop.store(true);
  strays.join();

  for (int k = 0; k < kCalls; ++k) {
    SCOPED_TRACE(Target(k % kAddresses));
    EXPECT_GT(results[k].roundTrip, 0);
    EXPECT_EQ(results[k].address, Target(k % kAddresses));
  }

  // Two draws per call, none shared: 400 distinct values on the wire.
  const auto requests = captured.get();
  ASSERT_EQ(static_cast<int>(requests.size()), kCalls);
  std::set<std::uint16_t> drawn;
  std::map<std::string, int> perTarget;
  for (const auto& request : requests) {
    drawn.insert(request.sequence);
    drawn.insert(request.identifier);
    ++perTarget[request.destination.Text()];
  }
  EXPECT_EQ(static_cast<int>(drawn.size()), 2 * kCalls);
  EXPECT_EQ(*drawn.begin(), kCounterStart + 1);
  EXPECT_EQ(*drawn.rbegin(), kCounterStart + 2 * kCalls);
  EXPECT_EQ(static_cast<int>(perTarget.size()), kAddresses);
  for (const auto& [target, count] : perTarget) EXPECT_EQ(count, kCallsPerAddress) << target;
  EXPECT_EQ(hopvane::seqPingCounter.load(), kCounterStart + 2 * kCalls);
}

}  // namespace

int main(int argc, char** argv) {
  hopvane::RaiseOpenFileLimit();
  return netns::Main(argc, argv, "ping_concurrency_netns_test");
}
