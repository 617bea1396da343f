// The engine's socket when the kernel drops replies, on the test network
// (netns/testnet.sh). The engine's thread is held (its sink does not
// return); meanwhile dst fills the socket's receive queue with echo replies
// of others and then answers a probe of ours, whose reply the kernel drops
// too. Once the thread goes on, the engine counts the drops the kernel
// counted and judges that probe uncertain, not lost: the loss was this
// computer's, not the network's.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "hopvane/probe/probe_engine.h"
#include "netns_gtest.h"
#include "raw_sockets.h"

namespace hopvane::probe {
// Fates by name in a failure's message.
inline void PrintTo(Fate fate, std::ostream* out) {
  constexpr const char* kNames[] = {"kReply", "kLost", "kNotSent", "kMaybeDropped"};
  *out << kNames[static_cast<int>(fate)];
}
}  // namespace hopvane::probe

namespace {

using namespace std::chrono_literals;
using hopvane::IpAddress;
using hopvane::probe::Fate;
using hopvane::probe::PingEvent;
using netns::Eventually;

constexpr char kClient[] = "192.0.2.129";
constexpr char kAnswered[] = "192.0.2.142";  // dst answers it
constexpr char kHeld[] = "192.0.2.202";      // dst drops it; the test answers in its place
constexpr char kOthers[] = "198.51.100.7";   // a host of dst whose replies are not ours
// What a stock desktop grants (net.core.rmem_max there); the kernel doubles
// it. It holds a few hundred replies, more than the engine reads in a batch.
constexpr int kStockQueue = 212'992;

IpAddress Ip(const char* text) { return *IpAddress::FromText(text); }

// The group's results, and a hold on the engine's thread: once asked to,
// the sink does not return from its next delivery until released.
class HeldSink {
 public:
  hopvane::PingSink Sink() {
    return [this](std::span<const PingEvent> events) {
      std::unique_lock lock(mutex_);
      for (const auto& event : events)
        if (event.kind == PingEvent::Kind::kResult) results_[event.target].push_back(event);
      if (!holdWanted_) return;
      holdWanted_ = false;
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
    };
  }
  void HoldNext() {
    std::lock_guard lock(mutex_);
    holdWanted_ = true;
  }
  bool WaitHolding() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [this] { return holding_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  std::vector<PingEvent> Of(std::size_t target) {
    std::lock_guard lock(mutex_);
    return results_[target];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holdWanted_ = false;
  bool holding_ = false;
  std::vector<PingEvent> results_[2];
};

// dst's end: the requests for kHeld arriving on its link, and replies of
// any sender from there. Until answering() the requests are kept unanswered.
class DstEnd {
 public:
  bool Start() {
    std::thread([this] {
      if (!netns::Enter("HOPVANE_NS_DST")) return;
      capture_ = std::make_unique<netns::Capture>("r3");
      injector_ = std::make_unique<netns::Injector>();
    }).join();
    if (!capture_ || !capture_->Ok() || !injector_ || !injector_->Ok()) return false;
    thread_ = std::jthread([this](std::stop_token stop) { Watch(stop); });
    return true;
  }
  void Stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }
  // The first request for kHeld, once one came.
  std::optional<netns::SeenRequest> FirstRequest() {
    std::lock_guard lock(mutex_);
    return first_;
  }
  // From now on every request for kHeld is answered at once.
  void AnswerFromNowOn() {
    std::lock_guard lock(mutex_);
    answering_ = true;
  }
  bool Reply(const netns::SeenRequest& request) {
    netns::Packet reply = request.icmp;
    reply[0] = std::byte{0};  // the same identifier, sequence and data, as a host's stack does
    return injector_->SendIcmp(kHeld, kClient, reply);
  }
  bool Foreign(std::uint16_t sequence) {
    return injector_->SendIcmp(kOthers, kClient, icmptest::Echo(0, 0x77, sequence, "others"));
  }

 private:
  void Watch(std::stop_token stop) {
    while (!stop.stop_requested()) {
      const auto packet = capture_->NextIncoming(netns::Clock::now() + 50ms);
      if (!packet) continue;
      const auto request = netns::AsEchoRequest(*packet);
      if (!request || request->destination.Text() != kHeld) continue;
      std::unique_lock lock(mutex_);
      if (!first_) first_ = request;
      if (!answering_) continue;
      lock.unlock();
      Reply(*request);
    }
  }

  std::unique_ptr<netns::Capture> capture_;
  std::unique_ptr<netns::Injector> injector_;
  std::mutex mutex_;
  std::optional<netns::SeenRequest> first_;
  bool answering_ = false;
  std::jthread thread_;
};

long DropsOf(const std::string& inode) {
  for (const auto& socket : netns::OwnRawSockets())
    if (socket.inode == inode) return socket.drops;
  return -1;
}

TEST(KernelDrops, AreCountedAndTheProbesMeanwhileAreUncertain) {
  DstEnd dst;
  ASSERT_TRUE(dst.Start()) << "cannot capture and send in dst";
  HeldSink results;
  std::stop_source stop;
  ASSERT_TRUE(
      hopvane::StartPingGroup({Ip(kAnswered), Ip(kHeld)}, stop.get_token(), results.Sink()));
  // Our request for kHeld is on its way: the engine's thread is held at its
  // next delivery, a result of kAnswered, with the probe waiting for it.
  ASSERT_TRUE(Eventually([&] { return dst.FirstRequest().has_value(); }));
  const netns::SeenRequest held = *dst.FirstRequest();
  results.HoldNext();
  ASSERT_TRUE(results.WaitHolding()) << "no delivery came";
  const auto sockets = netns::OwnRawSockets();
  ASSERT_EQ(sockets.size(), 1u);
  const std::string inode = sockets[0].inode;
  ASSERT_EQ(DropsOf(inode), 0);
  ASSERT_EQ(setsockopt(sockets[0].fd, SOL_SOCKET, SO_RCVBUF, &kStockQueue, sizeof kStockQueue), 0);

  // Others' replies until the queue is full and the kernel drops; then ours.
  std::uint16_t sent = 0;
  while (DropsOf(inode) <= 0 && sent < 20'000)
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(dst.Foreign(++sent));
  ASSERT_GT(DropsOf(inode), 0) << sent << " replies of others and no drop";
  const long before = DropsOf(inode);
  ASSERT_TRUE(dst.Reply(held));
  ASSERT_TRUE(Eventually([&] { return DropsOf(inode) > before; })) << "our reply was not dropped";
  dst.AnswerFromNowOn();
  results.Release();

  // The held probe's deadline passes, and the next one is answered.
  ASSERT_TRUE(Eventually([&] { return results.Of(1).size() >= 2; }));
  const long dropped = DropsOf(inode);
  const auto counters = hopvane::ReadPingEngineCounters();
  stop.request_stop();
  ASSERT_TRUE(Eventually([] { return hopvane::LivePingTargets() == 0; }));
  dst.Stop();

  std::printf("%d replies of others sent, %ld dropped by the kernel\n", static_cast<int>(sent),
              dropped);
  EXPECT_EQ(static_cast<long>(counters.kernelDrops), dropped);
  EXPECT_GE(counters.replyFilterEngagements, 1u);
  const auto ofHeld = results.Of(1);
  EXPECT_EQ(ofHeld[0].fate, Fate::kMaybeDropped);
  EXPECT_EQ(ofHeld[0].roundTrip, 0);
  EXPECT_EQ(ofHeld[1].fate, Fate::kReply);
  // Nothing of this run was the network's loss.
  for (const std::size_t target : {0u, 1u})
    for (const auto& event : results.Of(target)) EXPECT_NE(event.fate, Fate::kLost) << target;
}

}  // namespace

int main(int argc, char** argv) { return netns::Main(argc, argv, "kernel_drops_netns_test"); }
