// The probe engine on the test network (netns/testnet.sh): a group's events
// as the views paint them, its end on the stop, the one socket per family
// that lives while some probe needs it and a little longer, and blocking
// pings beside a group on the same socket.

#include "hopvane/probe/probe_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hopvane/probe/ping.h"
#include "netns_gtest.h"
#include "raw_sockets.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hopvane::IpAddress;
using hopvane::probe::PingEvent;
using netns::Eventually;

IpAddress Ip(const char* text) { return *IpAddress::FromText(text); }

// The events of one group, by target, as the engine's thread handed them over.
class Recorder {
 public:
  hopvane::PingSink Sink() {
    return [this](std::span<const PingEvent> events) {
      std::lock_guard lock(mutex_);
      for (const auto& event : events) byTarget_[event.target].push_back(event);
    };
  }
  std::vector<PingEvent> Of(std::size_t target) {
    std::lock_guard lock(mutex_);
    return byTarget_[target];
  }
  std::size_t ResultsOf(std::size_t target) {
    std::size_t count = 0;
    for (const auto& event : Of(target)) count += event.kind == PingEvent::Kind::kResult;
    return count;
  }

 private:
  std::mutex mutex_;
  std::map<std::size_t, std::vector<PingEvent>> byTarget_;
};

// The inodes of the raw sockets among this process's open files.
std::set<std::string> RawSocketInodes() {
  std::set<std::string> inodes;
  for (const auto& socket : netns::OwnRawSockets()) inodes.insert(socket.inode);
  return inodes;
}

int RawSockets() { return static_cast<int>(RawSocketInodes().size()); }

// dst answers, 198.19.0.1 is dropped in silence, 192.0.2.200 is rejected by
// the target itself.
TEST(ProbeEngine, GroupReportsEachTargetsResultsInItsOwnColumns) {
  Recorder recorder;
  std::stop_source stop;
  ASSERT_TRUE(
      hopvane::StartPingGroup({Ip("192.0.2.142"), Ip("198.19.0.1"), Ip("192.0.2.200"), Ip("::1")},
                              stop.get_token(), recorder.Sink()));
  EXPECT_EQ(hopvane::LivePingTargets(), 4u);
  ASSERT_TRUE(Eventually([&] { return recorder.ResultsOf(1) >= 2; }));  // about 5 s apart
  stop.request_stop();
  ASSERT_TRUE(Eventually([] { return hopvane::LivePingTargets() == 0; }));

  const std::size_t answered[] = {0, 3};
  for (const std::size_t target : answered) {
    const auto events = recorder.Of(target);
    ASSERT_GE(events.size(), 5u) << target;
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, PingEvent::Kind::kResult);
      EXPECT_EQ(events[i].column, static_cast<int>(i)) << target;
      EXPECT_GT(events[i].roundTrip, 0) << target;
    }
  }
  // The silent target's probes each wait out their 4 s; the rejected one's
  // end at once, so it is probed about once a second, like an answering one.
  const auto silent = recorder.Of(1);
  for (const auto& event : silent) EXPECT_EQ(event.roundTrip, 0);
  EXPECT_LE(silent.size(), 3u);
  const auto rejected = recorder.Of(2);
  EXPECT_GE(rejected.size(), 4u);
  for (const auto& event : rejected) EXPECT_EQ(event.roundTrip, 0);
}

// After the stop no request of the group reaches the wire, nothing more
// reaches the sink, and the socket closes once nothing needs it.
TEST(ProbeEngine, StopEndsTheGroupAndClosesTheSocket) {
  // The sockets of the tests before, the IPv6 one among them, close first.
  ASSERT_TRUE(Eventually([] { return RawSockets() == 0; }));
  std::vector<IpAddress> targets;
  for (int i = 1; i <= 200; ++i) targets.push_back(Ip(("198.18.3." + std::to_string(i)).c_str()));
  Recorder recorder;
  std::stop_source stop;
  ASSERT_TRUE(hopvane::StartPingGroup(targets, stop.get_token(), recorder.Sink()));
  ASSERT_TRUE(Eventually([&] { return recorder.ResultsOf(199) >= 2; }));
  EXPECT_EQ(RawSockets(), 1);
  stop.request_stop();
  ASSERT_TRUE(Eventually([] { return hopvane::LivePingTargets() == 0; }));
  std::size_t results = 0;
  for (std::size_t k = 0; k < targets.size(); ++k) results += recorder.ResultsOf(k);

  // Two seconds cover two rounds of the group's probes, had it gone on.
  std::atomic<int> requests{0};
  std::thread watcher([&] {
    ASSERT_TRUE(netns::Enter("HOPVANE_NS_DST"));
    netns::Capture capture("r3");
    ASSERT_TRUE(capture.Ok());
    const auto until = Clock::now() + 2s;
    while (auto packet = capture.NextIncoming(until)) {
      const auto request = netns::AsEchoRequest(*packet);
      if (request && request->destination.Text().rfind("198.18.3.", 0) == 0) ++requests;
    }
  });
  watcher.join();
  EXPECT_EQ(requests.load(), 0);
  std::size_t after = 0;
  for (std::size_t k = 0; k < targets.size(); ++k) after += recorder.ResultsOf(k);
  EXPECT_EQ(after, results);
  EXPECT_TRUE(Eventually([] { return RawSockets() == 0; }));
}

TEST(ProbeEngine, AGroupStoppedBeforeItStartsProbesNothing) {
  Recorder recorder;
  std::stop_source stop;
  stop.request_stop();
  // The engine drops the sink once nothing more can reach it: the moment to look.
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<void> dropSignal(nullptr, [dropped](void*) { *dropped = true; });
  ASSERT_TRUE(hopvane::StartPingGroup({Ip("192.0.2.142")}, stop.get_token(),
                                      [sink = recorder.Sink(), signal = std::move(dropSignal)](
                                          std::span<const PingEvent> events) { sink(events); }));
  ASSERT_TRUE(Eventually([&] { return dropped->load(); }));
  ASSERT_TRUE(Eventually([] { return hopvane::LivePingTargets() == 0; }));
  EXPECT_TRUE(recorder.Of(0).empty());
}

// Blocking pings share the socket with a running group: each gets its own
// answer, and the group's probes are not disturbed.
TEST(ProbeEngine, BlockingPingsBesideAGroup) {
  Recorder recorder;
  std::stop_source stop;
  ASSERT_TRUE(hopvane::StartPingGroup({Ip("192.0.2.142"), Ip("192.0.2.138")}, stop.get_token(),
                                      recorder.Sink()));
  std::vector<std::future<hopvane::PingResult>> calls;
  for (const char* target :
       {"192.0.2.142", "192.0.2.138", "192.0.2.142", "192.0.2.200", "198.18.0.9"})
    calls.push_back(std::async(std::launch::async, hopvane::Ping, std::string(target)));
  EXPECT_GT(calls[0].get().roundTrip, 0);
  EXPECT_GT(calls[1].get().roundTrip, 0);
  EXPECT_GT(calls[2].get().roundTrip, 0);
  EXPECT_EQ(calls[3].get().roundTrip, 0);
  EXPECT_GT(calls[4].get().roundTrip, 0);
  ASSERT_TRUE(Eventually([&] { return recorder.ResultsOf(1) >= 3; }));
  stop.request_stop();
  ASSERT_TRUE(Eventually([] { return hopvane::LivePingTargets() == 0; }));
  for (const std::size_t target : {0u, 1u})
    for (const auto& event : recorder.Of(target)) EXPECT_GT(event.roundTrip, 0) << target;
}

// One blocking Ping after another goes through the same socket: one opened
// for a single probe would get its receive stamps late. Once nothing needs
// it for a while, it closes.
TEST(ProbeEngine, BlockingPingsKeepTheSocketUntilIdle) {
  ASSERT_TRUE(Eventually([] { return RawSockets() == 0; }));
  ASSERT_GT(hopvane::Ping("192.0.2.142").roundTrip, 0);
  const auto first = RawSocketInodes();
  EXPECT_EQ(first.size(), 1u);
  for (const char* target : {"192.0.2.138", "192.0.2.142"}) {
    ASSERT_GT(hopvane::Ping(target).roundTrip, 0) << target;
    EXPECT_EQ(RawSocketInodes(), first) << target;
  }
  EXPECT_TRUE(Eventually([] { return RawSockets() == 0; }));
}

// What the kernel granted and dropped, as the engine reports it, against
// what the kernel itself says of the socket.
TEST(ProbeEngine, CountersAreTheKernels) {
  Recorder recorder;
  std::stop_source stop;
  ASSERT_TRUE(hopvane::StartPingGroup({Ip("192.0.2.142")}, stop.get_token(), recorder.Sink()));
  ASSERT_TRUE(Eventually([&] { return recorder.ResultsOf(0) >= 1; }));
  const auto sockets = netns::OwnRawSockets();
  ASSERT_EQ(sockets.size(), 1u);
  const long drops = sockets[0].drops;
  long rmemMax = 0;
  if (FILE* limit = std::fopen("/proc/sys/net/core/rmem_max", "r")) {
    if (std::fscanf(limit, "%ld", &rmemMax) != 1) rmemMax = 0;
    std::fclose(limit);
  }
  const auto counters = hopvane::ReadPingEngineCounters();
  stop.request_stop();
  ASSERT_TRUE(Eventually([] { return hopvane::LivePingTargets() == 0; }));
  EXPECT_EQ(counters.receiveQueueBytes, 2 * std::min(rmemMax, 4L << 20));
  EXPECT_EQ(static_cast<long>(counters.kernelDrops), drops);
  EXPECT_EQ(counters.failedSends, 0u);
}

}  // namespace

int main(int argc, char** argv) { return netns::Main(argc, argv, "probe_engine_netns_test"); }
