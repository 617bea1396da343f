// Whole traceroute runs on the test network (netns/testnet.sh, whose header
// draws the path): compared with the system's traceroute, and the ways a run
// ends early.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "hopvane/ip_address.h"
#include "hopvane/trace/hopvane.h"
#include "hopvane/trace/trace.h"
#include "hopvane/trace/trace_detail.h"
#include "netns_gtest.h"
#include "trace_testnet.h"

namespace {

using hopvane::IpAddress;
using hopvane::seqTraceCounter;
using tracetest::Item;
using tracetest::Items;
using tracetest::RunTrace;
using tracetest::Shape;
using tracetest::Show;
using namespace std::chrono_literals;

constexpr const char* kUnexpected = "Unexpected ICMP message";

// The hop addresses of `traceroute -I -n` (ICMP echo probes, one at a time,
// three per hop, one second each), "" for a hop with no answer.
std::vector<std::string> SystemTraceroute(const std::string& target, int maxHops) {
  const std::string command =
      "traceroute -I -n -w1 -q3 -N1 -m " + std::to_string(maxHops) + " " + target + " 2>&1";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::string> hops;
  if (!pipe) return hops;
  std::array<char, 512> line;
  while (std::fgets(line.data(), line.size(), pipe.get()) != nullptr) {
    std::istringstream words(line.data());
    int hop = 0;
    if (!(words >> hop)) continue;  // the header line
    std::string address;
    for (std::string word; words >> word;) {
      if (IpAddress::FromText(word)) {
        address = word;
        break;
      }
    }
    hops.push_back(address);
  }
  return hops;
}

// The address a host text names: "name [address]", the bare address, or
// "" for "Request timed out".
std::string AddressOf(const std::string& host) {
  if (host == "Request timed out") return "";
  const auto open = host.find(" [");
  if (open == std::string::npos) return host;
  return host.substr(open + 2, host.size() - open - 3);
}

std::vector<std::string> Addresses(const Items& items) {
  std::vector<std::string> addresses;
  for (const Item& item : items) addresses.push_back(item.size() == 5 ? AddressOf(item[1]) : "?");
  return addresses;
}

TEST(TraceNetns, PathAsTracerouteSeesIt) {
  for (const char* target : {"192.0.2.142", "dst.path.example"}) {
    const Items items = RunTrace(target, 30);
    EXPECT_EQ(Shape(items), tracetest::kPathTo142) << target << "\n" << Show(items);
    EXPECT_EQ(Addresses(items), SystemTraceroute(target, 30)) << target;
  }
}

// A route change between runs, as a test makes it: both ways through r2b,
// then back; traceroute sees the same.
TEST(TraceNetns, RerouteChangesThePathBetweenRuns) {
  struct Restore {
    ~Restore() { EXPECT_TRUE(tracetest::Reroute("r2")); }
  } restore;
  ASSERT_TRUE(tracetest::Reroute("r2b"));
  const Items via = RunTrace("192.0.2.142", 30);
  EXPECT_EQ(Shape(via), tracetest::kPathTo142ViaR2b) << Show(via);
  EXPECT_EQ(Addresses(via), SystemTraceroute("192.0.2.142", 30));
  ASSERT_TRUE(tracetest::Reroute("r2"));
  const Items back = RunTrace("192.0.2.142", 30);
  EXPECT_EQ(Shape(back), tracetest::kPathTo142) << Show(back);
}

// Hop 4 is the destination's own host unreachable (nftables on dst): an
// answer, but no reply, so the run goes on until maxHops. traceroute stops
// there (!H) and has the same hops up to it.
TEST(TraceNetns, UnreachableAnswersAndTheRunGoesOn) {
  const Items items = RunTrace("192.0.2.200", 5);
  const Items want = {
      tracetest::kPathTo142[0],
      tracetest::kPathTo142[1],
      tracetest::kPathTo142[2],
      {" 4", "192.0.2.200", kUnexpected, kUnexpected, kUnexpected},
      {" 5", "192.0.2.200", kUnexpected, kUnexpected, kUnexpected},
  };
  EXPECT_EQ(Shape(items), want) << Show(items);
  auto addresses = Addresses(items);
  addresses.pop_back();
  EXPECT_EQ(addresses, SystemTraceroute("192.0.2.200", 5));
}

// The workstation answers itself: our own request, looped back, must not
// count, the reply does.
TEST(TraceNetns, LoopbackEndsAtHopOne) {
  const Items items = RunTrace("127.0.0.1", 30);
  EXPECT_EQ(Shape(items), (Items{{" 1", "localhost [127.0.0.1]", "RTT", "RTT", "RTT"}}))
      << Show(items);
}

TEST(TraceNetns, MaxHopsBelowOneProbesNothing) {
  for (const int maxHops : {0, -1}) {
    const std::int32_t before = seqTraceCounter.load();
    EXPECT_EQ(RunTrace("192.0.2.142", maxHops), Items{}) << maxHops;
    EXPECT_EQ(seqTraceCounter.load(), before) << "no probe may be built, maxHops " << maxHops;
  }
}

TEST(TraceNetns, TargetWithoutIPv4Address) {
  for (const char* target :
       {"v6only.alpha.example", "nosuch.alpha.example", "127.1", "2001:db8::7"}) {
    const std::int32_t before = seqTraceCounter.load();
    const Items want = {{"Unable to resolve destination IP address: lookup " + std::string(target) +
                         ": no such host"}};
    EXPECT_EQ(RunTrace(target, 30), want) << target;
    EXPECT_EQ(seqTraceCounter.load(), before) << target;
  }
}

// The typed run is the text run before its last step: the same items once
// turned into strings, and values that agree with them.
TEST(TraceNetns, TypedHopsAreTheTextItems) {
  using Kind = hopvane::ProbeOutcome::Kind;
  for (const auto& [target, maxHops] : {std::pair{"192.0.2.142", 30}, std::pair{"192.0.2.200", 5},
                                        std::pair{"nosuch.alpha.example", 30}}) {
    hopvane::TraceHopQueue queue(31);
    hopvane::Trace(target, maxHops, hopvane::kTraceProbeTimeout, std::stop_token{}, queue);
    queue.Close();
    Items text;
    while (auto item = queue.Receive(std::stop_token{})) {
      text.push_back(hopvane::TraceItemStrings(*item));
      const auto* hop = std::get_if<hopvane::TraceHop>(&*item);
      if (hop == nullptr) continue;
      EXPECT_EQ(hop->number, static_cast<int>(text.size())) << target;
      EXPECT_EQ(hop->sender ? hop->sender->Text() : "", AddressOf(text.back()[1])) << target;
      std::optional<hopvane::IpAddress> lastSender;
      for (const hopvane::ProbeOutcome& probe : hop->probes) {
        // A round trip counts from before sending: never zero.
        if (probe.kind == Kind::kRoundTrip) {
          EXPECT_GT(probe.roundTrip.count(), 0) << target;
        }
        if (!hop->sender) {
          EXPECT_EQ(probe.kind, Kind::kTimedOut) << target;
        }
        // Every answer names its sender; the hop's is the last probe's that answered.
        EXPECT_EQ(probe.sender.has_value(), probe.kind != Kind::kTimedOut) << target;
        if (probe.sender) lastSender = probe.sender;
      }
      EXPECT_EQ(hop->sender, lastSender) << target;
    }
    EXPECT_EQ(Shape(text), Shape(RunTrace(target, maxHops))) << target << "\n" << Show(text);
  }
}

// A destination the caller has read is probed as it is; without an address
// its text is resolved, and says why it cannot be.
TEST(TraceNetns, ReadDestinationIsNotResolvedAgain) {
  const auto run = [](const hopvane::TraceTarget& target) {
    hopvane::TraceHopQueue queue(31);
    hopvane::Trace(target, 30, hopvane::kTraceProbeTimeout, std::stop_token{}, queue);
    queue.Close();
    Items items;
    while (auto item = queue.Receive(std::stop_token{}))
      items.push_back(hopvane::TraceItemStrings(*item));
    return Shape(items);
  };
  // The text would not resolve: only the address counts.
  EXPECT_EQ(run({"nosuch.alpha.example", IpAddress::FromText("192.0.2.142")}),
            tracetest::kPathTo142);
  const Items unresolved = {
      {"Unable to resolve destination IP address: lookup 010.1.1.1: no such host"}};
  EXPECT_EQ(run({"010.1.1.1", std::nullopt}), unresolved);
}

// Every probe draws its sequence value, then its identifier value; the wire
// carries their low 16 bits, also after the counter wraps to negative values.
// What r1 receives shows it; the replies to those values still count.
TEST(TraceNetns, CounterValuesOnTheWire) {
  std::promise<bool> listening;
  auto ready = listening.get_future();
  auto seen = std::async(std::launch::async, [&listening] {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> requests;  // identifier, sequence
    const bool entered = netns::Enter("HOPVANE_NS_R1");
    netns::Capture wire("cli");
    listening.set_value(entered && wire.Ok());
    const auto deadline = netns::Clock::now() + 20s;
    while (entered && wire.Ok() && requests.size() < 3) {
      const auto packet = wire.NextIncoming(deadline);
      if (!packet) break;
      if (const auto request = netns::AsEchoRequest(*packet))
        requests.emplace_back(request->identifier, request->sequence);
    }
    return requests;
  });
  ASSERT_TRUE(ready.get()) << "cannot capture in r1";

  seqTraceCounter = INT32_MAX - 1;
  const Items items = RunTrace("192.0.2.130", 30);
  EXPECT_EQ(Shape(items), (Items{{" 1", "r1.path.example [192.0.2.130]", "RTT", "RTT", "RTT"}}))
      << Show(items);
  EXPECT_EQ(seqTraceCounter.load(), INT32_MIN + 4);
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> want = {
      {0x0000, 0xffff}, {0x0002, 0x0001}, {0x0004, 0x0003}};
  EXPECT_EQ(seen.get(), want);
}

TEST(TraceNetns, HopvaneIsTrace) {
  hopvane::TraceQueue queue(31);
  hopvane::Hopvane("192.0.2.130", 30, hopvane::kTraceProbeTimeout, std::stop_token{}, queue);
  const Items items = tracetest::Drain(queue);
  EXPECT_EQ(Shape(items), (Items{{" 1", "r1.path.example [192.0.2.130]", "RTT", "RTT", "RTT"}}))
      << Show(items);
}

// Runs the engine in a child process whose effective and permitted sets
// lack CAP_NET_RAW, as for a user without rights; the items come back one
// per line, fields separated by '|'.
std::string TraceWithoutRawRights(const std::string& target) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    bool dropped = syscall(SYS_capget, &header, data) == 0;
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    data[CAP_NET_RAW / 32].permitted &= ~(1u << (CAP_NET_RAW % 32));
    dropped = dropped && syscall(SYS_capset, &header, data) == 0;
    std::string out = "could not drop CAP_NET_RAW";
    if (dropped) {
      out.clear();
      for (const Item& item : RunTrace(target, 30)) {
        for (std::size_t i = 0; i < item.size(); ++i) out += (i ? "|" : "") + item[i];
        out += "\n";
      }
    }
    const bool written = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  std::string got;
  char chunk[256];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
    got.append(chunk, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got;
}

TEST(TraceNetns, WithoutRawRights) {
  EXPECT_EQ(TraceWithoutRawRights("192.0.2.142"),
            "Unable to open ICMP connection: Operation not permitted\n");
  // Resolution comes first: a target without address never asks for a listener.
  EXPECT_EQ(
      TraceWithoutRawRights("v6only.alpha.example"),
      "Unable to resolve destination IP address: lookup v6only.alpha.example: no such host\n");
}

}  // namespace

int main(int argc, char** argv) { return netns::Main(argc, argv, "trace_netns_test"); }
