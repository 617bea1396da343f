// Traceroute runs among other ICMP traffic on the test network
// (netns/testnet.sh): pings of this workstation, forged answers that miss a
// probe by one field, and a second run overlapping a cancelled one. Every
// raw listener sees all of it; the hops must not change.
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "hopvane/hopvane.h"
#include "hopvane/icmp_codec.h"
#include "hopvane/icmp_socket.h"
#include "hopvane/ip_address.h"
#include "hopvane/task.h"
#include "hopvane/trace.h"
#include "hopvane/trace_detail.h"
#include "testnet.h"

extern char** environ;

namespace {

using hopvane::IpAddress;
using hopvane::IpFamily;
using hopvane::seqTraceCounter;
using tracetest::Items;
using tracetest::Shape;
using tracetest::Show;
using Packet = std::vector<std::byte>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

IpAddress V4(const char* text) { return *IpAddress::FromText(text); }

const IpAddress kWorkstation = V4("192.0.2.129");
const IpAddress kRouter1 = V4("192.0.2.130");
const IpAddress kDestination = V4("192.0.2.142");
const IpAddress kOtherHost = V4("192.0.2.1");  // on dst, not on the path

void Put(Packet& packet, std::initializer_list<int> values) {
  for (const int v : values) packet.push_back(static_cast<std::byte>(v));
}

void PutAddress(Packet& packet, const IpAddress& address) {
  Put(packet, {address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]});
}

// An IPv4 header and `payload`; the kernel fills in length, identification
// and header checksum of what a raw IPPROTO_RAW socket sends.
Packet IPv4(const IpAddress& from, const IpAddress& to, int protocol, const Packet& payload) {
  Packet packet;
  Put(packet, {0x45, 0, 0, 0, 0, 0, 0x40, 0, 64, protocol, 0, 0});
  PutAddress(packet, from);
  PutAddress(packet, to);
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

Packet Icmp(int type, std::uint16_t word1, std::uint16_t word2, const Packet& body) {
  Packet message;
  Put(message, {type, 0, 0, 0, word1 >> 8, word1 & 0xff, word2 >> 8, word2 & 0xff});
  message.insert(message.end(), body.begin(), body.end());
  const std::uint16_t sum = hopvane::icmp::Checksum(message);
  message[2] = static_cast<std::byte>(sum >> 8);
  message[3] = static_cast<std::byte>(sum & 0xff);
  return message;
}

Packet EchoReply(const IpAddress& from, std::uint16_t identifier, std::uint16_t sequence) {
  return IPv4(from, kWorkstation, 1, Icmp(0, identifier, sequence, {}));
}

// An error from `from` quoting the workstation's datagram to `to`: an echo
// request (protocol 1) or 8 bytes of UDP (17) holding the same two words.
Packet ErrorQuoting(int type, const IpAddress& from, const IpAddress& to, int protocol,
                    std::uint16_t identifier, std::uint16_t sequence) {
  const Packet inner = protocol == 1 ? Icmp(8, identifier, sequence, {})
                                     : Packet(Icmp(0x35, identifier, sequence, {}));
  return IPv4(from, kWorkstation, 1, Icmp(type, 0, 0, IPv4(kWorkstation, to, protocol, inner)));
}

// Answers that miss the current probe by one thing each, from the last
// counter value drawn `c` (a lone run's probe has sequence c-1, identifier c).
std::vector<Packet> NearMisses(std::int32_t drawn) {
  const auto c = static_cast<std::uint16_t>(drawn);
  const auto up = static_cast<std::uint16_t>(c + 1), down = static_cast<std::uint16_t>(c - 1),
             down2 = static_cast<std::uint16_t>(c - 2), down3 = static_cast<std::uint16_t>(c - 3);
  return {
      EchoReply(kOtherHost, c, down),                                  // another sender
      EchoReply(kRouter1, c, down),                                    // a router sender
      EchoReply(kDestination, c, up),                                  // another sequence
      EchoReply(kDestination, down2, down),                            // another identifier
      EchoReply(kDestination, down, c),                                // fields swapped
      ErrorQuoting(11, kRouter1, kOtherHost, 1, c, down),              // to another host
      ErrorQuoting(11, kRouter1, kDestination, 1, c, up),              // another sequence
      ErrorQuoting(11, kRouter1, kDestination, 17, c, down),           // not ICMP
      ErrorQuoting(3, kDestination, kDestination, 1, c, down3),        // an earlier probe
      ErrorQuoting(3, kOtherHost, kDestination, 1, down2, down),       // another identifier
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
  int sent() const { return sent_.load(); }
  bool failed() const { return failed_.load(); }

 private:
  void Run(std::stop_token stop) {
    if (!tracetest::EnterNamespace("HOPVANE_NS_R1")) {
      failed_ = true;
      return;
    }
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd < 0) {
      failed_ = true;
      return;
    }
    sockaddr_storage to;
    const socklen_t length = kWorkstation.ToSocketAddress(to);
    while (!stop.stop_requested()) {
      for (const Packet& packet : NearMisses(seqTraceCounter.load())) {
        if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), length) !=
            static_cast<ssize_t>(packet.size())) {
          failed_ = true;
        } else {
          ++sent_;
        }
      }
      hopvane::PauseFor(stop, 5ms);
    }
    close(fd);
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
  bool started() const { return pid_ > 0; }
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

// Counts the forged router reports that reach the workstation, so that the
// test knows they were there to be skipped.
int ForgedReportsSeen(hopvane::icmp::IcmpSocket& socket) {
  int seen = 0;
  std::array<std::byte, 1500> buffer;
  for (;;) {
    const auto got = socket.Receive(buffer, Clock::now());
    if (got.kind != hopvane::icmp::Received::Kind::kMessage) return seen;
    const auto message = hopvane::icmp::StripIPv4Header(std::span(buffer).first(got.length));
    const auto parsed = message ? hopvane::icmp::Parse(IpFamily::kV4, *message) : std::nullopt;
    if (parsed && parsed->quoted && parsed->quoted->destination == kOtherHost) ++seen;
  }
}

TEST(TraceConcurrency, StrayTrafficLeavesThePathUnchanged) {
  auto witness = hopvane::icmp::IcmpSocket::Open(IpFamily::kV4);
  ASSERT_TRUE(witness);
  FastPing otherHost("192.0.2.1");
  FastPing destination("192.0.2.142");
  ASSERT_TRUE(otherHost.started() && destination.started()) << "ping could not be started";
  Forger forger;

  const Items items = tracetest::RunTrace("192.0.2.142", 30);

  forger.Stop();
  EXPECT_TRUE(otherHost.End()) << "ping 192.0.2.1 ended early";
  EXPECT_TRUE(destination.End()) << "ping 192.0.2.142 ended early";
  EXPECT_FALSE(forger.failed());
  EXPECT_GT(forger.sent(), 0);
  EXPECT_GT(ForgedReportsSeen(*witness), 0) << "no forged report reached the workstation";
  EXPECT_EQ(Shape(items), tracetest::kPathTo142) << Show(items);
}

// Cancelled during hop 2, a run still sends that hop, then nothing; a run
// started meanwhile shares the counter and the traffic, but not the items.
TEST(TraceConcurrency, CancelledMidHopWhileASecondRunStarts) {
  hopvane::TraceQueue first(30);
  hopvane::TraceQueue second(30);
  std::stop_source cancel;
  const std::int32_t base = seqTraceCounter.load();
  std::jthread run1([&] { hopvane::Trace("192.0.2.142", 30, 1s, cancel.get_token(), first); });

  const auto hop1 = first.receive(std::stop_token{});
  ASSERT_TRUE(hop1);
  // Hop 2's second probe has drawn its values: the run is inside the hop.
  const auto deadline = Clock::now() + 30s;
  while (seqTraceCounter.load() - base < 10 && Clock::now() < deadline) std::this_thread::yield();
  ASSERT_GE(seqTraceCounter.load() - base, 10);
  cancel.request_stop();
  std::jthread run2([&] { hopvane::Hopvane("192.0.2.142", 30, 1s, std::stop_token{}, second); });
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

int main(int argc, char** argv) {
  return tracetest::Main(argc, argv, "trace_concurrency_netns_test");
}
