// Traceroute runs among other ICMP traffic on the test network
// (netns/testnet.sh): pings of this workstation, forged answers that miss a
// probe by one field, and a second run overlapping a cancelled one. Every
// raw listener sees all of it; the hops must not change.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "hopvane/ip_address.h"
#include "hopvane/task.h"
#include "hopvane/trace/hopvane.h"
#include "hopvane/trace/trace.h"
#include "hopvane/trace/trace_detail.h"
#include "hopvane/wire/icmp_codec.h"
#include "icmp_bytes.h"
#include "netns_gtest.h"
#include "trace_testnet.h"

extern char** environ;

namespace {

using hopvane::seqTraceCounter;
using icmptest::Echo;
using icmptest::Error;
using icmptest::IPv4;
using icmptest::Packet;
using netns::Clock;
using tracetest::Items;
using tracetest::Shape;
using tracetest::Show;
using namespace std::chrono_literals;

const char* const kWorkstation = "192.0.2.129";
const char* const kRouter1 = "192.0.2.130";
const char* const kDestination = "192.0.2.142";
const char* const kOtherHost = "192.0.2.1";  // on dst, not on the path

struct Forged {
  const char* sender;
  Packet message;
};

// An error quoting the workstation's datagram to `to`: an echo request
// (protocol 1), or 8 bytes of UDP (17) that read like one.
Packet ErrorQuoting(int type, const char* to, int protocol, std::uint16_t identifier,
                    std::uint16_t sequence) {
  return Error(type, 0, IPv4(kWorkstation, to, protocol, Echo(8, identifier, sequence, "")));
}

// Answers that miss the current probe by one thing each, from the last
// counter value drawn `c` (a lone run's probe has sequence c-1, identifier c).
std::vector<Forged> NearMisses(std::int32_t drawn) {
  const auto c = static_cast<std::uint16_t>(drawn);
  const auto up = static_cast<std::uint16_t>(c + 1), down = static_cast<std::uint16_t>(c - 1),
             down2 = static_cast<std::uint16_t>(c - 2), down3 = static_cast<std::uint16_t>(c - 3);
  return {
      {kOtherHost, Echo(0, c, down)},                               // another sender
      {kRouter1, Echo(0, c, down)},                                 // a router sender
      {kDestination, Echo(0, c, up)},                               // another sequence
      {kDestination, Echo(0, down2, down)},                         // another identifier
      {kDestination, Echo(0, down, c)},                             // fields swapped
      {kRouter1, ErrorQuoting(11, kOtherHost, 1, c, down)},         // to another host
      {kRouter1, ErrorQuoting(11, kDestination, 1, c, up)},         // another sequence
      {kRouter1, ErrorQuoting(11, kDestination, 17, c, down)},      // not ICMP
      {kDestination, ErrorQuoting(3, kDestination, 1, c, down3)},   // an earlier probe
      {kOtherHost, ErrorQuoting(3, kDestination, 1, down2, down)},  // another identifier
  };
}

// Sends near misses to the workstation from r1's namespace, every few
// milliseconds, until stopped. From r1 any sender can be forged: further
// out, a router drops a packet that claims to come from one of its own
// addresses.
class Forger {
 public:
  Forger() : thread_([this](std::stop_token stop) { Run(stop); }) {}
  ~Forger() { Stop(); }
  void Stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }
  int Sent() const { return sent_.load(); }
  bool Failed() const { return failed_.load(); }

 private:
  void Run(std::stop_token stop) {
    const bool entered = netns::Enter("HOPVANE_NS_R1");
    netns::Injector injector;
    if (!entered || !injector.Ok()) {
      failed_ = true;
      return;
    }
    while (!stop.stop_requested()) {
      for (Forged& forged : NearMisses(seqTraceCounter.load())) {
        if (injector.SendIcmp(forged.sender, kWorkstation, std::move(forged.message)))
          ++sent_;
        else
          failed_ = true;
      }
      hopvane::PauseFor(stop, 5ms);
    }
  }

  std::atomic<int> sent_{0};
  std::atomic<bool> failed_{false};
  std::jthread thread_;
};

// A ping of the system's own (iputils) at 100 requests a second, ended by
// its PID.
class FastPing {
 public:
  explicit FastPing(const char* target) {
    const char* argv[] = {"ping", "-q", "-i", "0.01", target, nullptr};
    if (posix_spawnp(&pid_, "ping", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
      pid_ = -1;
  }
  ~FastPing() { End(); }
  bool Started() const { return pid_ > 0; }
  // True when it was still running, so it pinged throughout.
  bool End() {
    if (pid_ <= 0) return false;
    int status = 0;
    const bool running = waitpid(pid_, &status, WNOHANG) == 0;
    if (running) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return running;
  }

 private:
  pid_t pid_ = -1;
};

// Counts the forged router reports that reached the workstation, so that
// the test knows they were there to be skipped.
int ForgedReportsSeen(netns::Capture& wire) {
  int seen = 0;
  while (const auto packet = wire.NextIncoming(Clock::now() + 100ms)) {
    const auto message = hopvane::icmp::StripIPv4Header(*packet);
    const auto parsed =
        message ? hopvane::icmp::Parse(hopvane::IpFamily::kV4, *message) : std::nullopt;
    if (parsed && parsed->quoted && parsed->quoted->destination.Text() == kOtherHost) ++seen;
  }
  return seen;
}

TEST(TraceConcurrency, StrayTrafficLeavesThePathUnchanged) {
  netns::Capture wire("r1");
  ASSERT_TRUE(wire.Ok());
  FastPing otherHost("192.0.2.1");
  FastPing destination("192.0.2.142");
  ASSERT_TRUE(otherHost.Started() && destination.Started()) << "ping could not be started";
  Forger forger;

  const Items items = tracetest::RunTrace("192.0.2.142", 30);

  forger.Stop();
  EXPECT_TRUE(otherHost.End()) << "ping 192.0.2.1 ended early";
  EXPECT_TRUE(destination.End()) << "ping 192.0.2.142 ended early";
  EXPECT_FALSE(forger.Failed());
  EXPECT_GT(forger.Sent(), 0);
  EXPECT_GT(ForgedReportsSeen(wire), 0) << "no forged report reached the workstation";
  EXPECT_EQ(Shape(items), tracetest::kPathTo142) << Show(items);
}

// Cancelled during hop 2, a run still sends that hop, then nothing; a run
// started meanwhile shares the counter and the traffic, but not the items.
TEST(TraceConcurrency, CancelledMidHopWhileASecondRunStarts) {
  hopvane::TraceQueue first(30);
  hopvane::TraceQueue second(30);
  std::stop_source cancel;
  const std::int32_t base = seqTraceCounter.load();
  std::jthread run1([&] {
    hopvane::Trace("192.0.2.142", 30, hopvane::kTraceProbeTimeout, cancel.get_token(), first);
  });

  const auto hop1 = first.Receive(std::stop_token{});
  ASSERT_TRUE(hop1);
  // Hop 2's second probe has drawn its values: the run is inside the hop.
  const auto deadline = Clock::now() + 30s;
  while (seqTraceCounter.load() - base < 10 && Clock::now() < deadline) std::this_thread::yield();
  ASSERT_GE(seqTraceCounter.load() - base, 10);
  cancel.request_stop();
  std::jthread run2([&] {
    hopvane::Hopvane("192.0.2.142", 30, hopvane::kTraceProbeTimeout, std::stop_token{}, second);
  });
  run1.join();
  run2.join();

  Items firstItems = {*hop1};
  for (auto& item : tracetest::Drain(first)) firstItems.push_back(std::move(item));
  EXPECT_EQ(Shape(firstItems), (Items{tracetest::kPathTo142[0], tracetest::kPathTo142[1]}))
      << Show(firstItems);
  const Items secondItems = tracetest::Drain(second);
  EXPECT_EQ(Shape(secondItems), tracetest::kPathTo142) << Show(secondItems);
}

}  // namespace

int main(int argc, char** argv) { return netns::Main(argc, argv, "trace_concurrency_netns_test"); }
