// Ping against the hosts of the test network (netns/testnet.sh): real
// replies, real silence, a rejecting target, a router's unreachable, and a
// target played by the test itself to send what real hosts rarely do.

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "hopvane/probe/ping.h"
#include "hopvane/wire/icmp_socket.h"
#include "icmp_bytes.h"
#include "netns_gtest.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using icmptest::Echo;
using icmptest::Error;
using icmptest::Of;
using icmptest::Packet;

// Replies come within milliseconds here; "at once" leaves room for a loaded
// machine while staying far from the 4-second deadline.
constexpr auto kAtOnce = 2s;
constexpr auto kDeadline = 4s;
constexpr auto kAfterDeadline = kDeadline + 2s;

enum class Expect { kReply, kLossAtOnce, kLossAtDeadline };

struct TargetCase {
  const char* target;
  Expect expect;
  const char* address;  // the address Ping reports
};

const TargetCase kTargets[] = {
    {"192.0.2.130", Expect::kReply, "192.0.2.130"},  // r1, one hop
    {"192.0.2.142", Expect::kReply, "192.0.2.142"},  // dst, four hops
    {"198.18.1.77", Expect::kReply, "198.18.1.77"},
    // Our own request comes back to the listener before the reply.
    {"127.0.0.1", Expect::kReply, "127.0.0.1"},
    {"192.0.2.129", Expect::kReply, "192.0.2.129"},
    {"localhost", Expect::kReply, "127.0.0.1"},
    {"::1", Expect::kReply, "::1"},
    {"2001:db8::7", Expect::kReply, "2001:db8::7"},
    {"2001:db8:1:1::2", Expect::kReply, "2001:db8:1:1::2"},
    {"v6only.alpha.example", Expect::kReply, "2001:db8::7"},
    {"alpha.example", Expect::kReply, "198.51.100.7"},
    {"r3.path.example", Expect::kReply, "192.0.2.138"},
    {"nosuch.alpha.example", Expect::kLossAtOnce, ""},
    {"2024", Expect::kLossAtOnce, ""},
    {"127.1", Expect::kLossAtOnce, ""},
    {"0x7f.1", Expect::kLossAtOnce, ""},
    // dst rejects echo requests to it: the target's own unreachable.
    {"192.0.2.200", Expect::kLossAtOnce, "192.0.2.200"},
    // r3 answers host unreachable for it: a router's, not the target's.
    {"192.0.2.201", Expect::kLossAtDeadline, "192.0.2.201"},
    {"192.0.2.202", Expect::kLossAtDeadline, "192.0.2.202"},
};

struct Outcome {
  hopvane::PingResult result;
  Clock::duration took;
};

Outcome TimedPing(const std::string& target) {
  const auto start = Clock::now();
  auto result = hopvane::Ping(target);
  return {std::move(result), Clock::now() - start};
}

void ExpectOutcome(const TargetCase& c, const Outcome& got) {
  SCOPED_TRACE(c.target);
  EXPECT_EQ(got.result.address, c.address);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(got.took).count();
  switch (c.expect) {
    case Expect::kReply:
      EXPECT_GT(got.result.roundTrip, 0);
      EXPECT_LT(got.took, kAtOnce) << ms << " ms";
      break;
    case Expect::kLossAtOnce:
      EXPECT_EQ(got.result.roundTrip, 0);
      EXPECT_LT(got.took, kAtOnce) << ms << " ms";
      break;
    case Expect::kLossAtDeadline:
      EXPECT_EQ(got.result.roundTrip, 0);
      EXPECT_GE(got.took, kDeadline) << ms << " ms";
      EXPECT_LT(got.took, kAfterDeadline) << ms << " ms";
      break;
  }
}

// All at once, so that the calls that wait out the deadline overlap.
TEST(Ping, TargetsOfTheTestNetwork) {
  std::vector<std::future<Outcome>> calls;
  for (const auto& c : kTargets)
    calls.push_back(std::async(std::launch::async, TimedPing, c.target));
  for (std::size_t i = 0; i < calls.size(); ++i) ExpectOutcome(kTargets[i], calls[i].get());
}

// With the neighbour cache cold, the on-link target answers our neighbour
// solicitation from its own address while the call waits: housekeeping of
// the link, not an answer.
TEST(Ping, NeighbourDiscoveryOfAnOnLinkTargetIsNoAnswer) {
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(std::system("ip -6 neigh flush dev r1"), 0);
    const Outcome got = TimedPing("2001:db8:1:1::2");
    EXPECT_GT(got.result.roundTrip, 0) << "round " << round;
    EXPECT_LT(got.took, kAtOnce);
  }
}

TEST(Ping, AgreesWithIputilsPing) {
  ASSERT_EQ(std::system("ping -q -c1 -W1 192.0.2.142 >/dev/null"), 0);
  ASSERT_NE(std::system("ping -q -c1 -W1 192.0.2.200 >/dev/null"), 0);
  EXPECT_GT(hopvane::Ping("192.0.2.142").roundTrip, 0);
  EXPECT_EQ(hopvane::Ping("192.0.2.200").roundTrip, 0);
}

// The test plays a silent host (192.0.2.202, 2001:db8:2::202): a thread in
// dst watches for the call's request and answers with a script of hand-made
// messages.
struct Cast {
  hopvane::IpFamily family;
  const char* played;
  const char* client;
  const char* stranger;
  const char* router;  // r3
};

const Cast kCastV4{hopvane::IpFamily::kV4, "192.0.2.202", "192.0.2.129", "198.51.100.99",
                   "192.0.2.138"};
const Cast kCastV6{hopvane::IpFamily::kV6, "2001:db8:2::202", "2001:db8:1:1::1", "2001:db8::99",
                   "2001:db8:1:3::2"};

enum class From { kTarget, kStranger, kRouter };
enum class What {
  kOwnRequestBack,
  kReply,
  kReplyOtherSequence,
  kTargetPingsUs,
  kUnreachable,
  kTruncatedReply,
  kUnknownType
};

struct Step {
  From from;
  What what;
};

struct ScriptCase {
  const char* name;
  const Cast* cast;
  std::vector<Step> steps;
  bool reply;  // Ping reports a round trip; otherwise a loss, well before the deadline
};

std::ostream& operator<<(std::ostream& out, const ScriptCase& c) { return out << c.name; }

Packet Message(What what, hopvane::IpFamily family, const netns::SeenRequest& request) {
  const bool v4 = family == hopvane::IpFamily::kV4;
  const int reply = v4 ? 0 : 129;
  const std::uint16_t id = request.identifier;
  const std::uint16_t seq = request.sequence;
  switch (what) {
    case What::kOwnRequestBack:
      return request.icmp;
    case What::kReply:
      return Echo(reply, id, seq);
    case What::kReplyOtherSequence:
      return Echo(reply, id, static_cast<std::uint16_t>(seq + 1));
    case What::kTargetPingsUs:
      return Echo(v4 ? 8 : 128, 4242, seq);
    case What::kUnreachable:
      return Error(v4 ? 3 : 1, v4 ? 1 : 3, request.ip);
    case What::kTruncatedReply:
      return Of({reply, 0, 0, 0, id >> 8, id & 0xff});
    // Timestamp request; ICMPv6 type 200 is for private experimentation.
    case What::kUnknownType:
      return v4 ? Of({13, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                : Of({200, 0, 0, 0, 0, 0, 0, 0});
  }
  return {};
}

// Plays the target: waits in dst for the request to the played address, then
// sends the steps in order. The router's messages leave from r3 (a host drops
// packets that claim one of its own addresses as source).
void PlayTarget(const ScriptCase& script, std::promise<void>& listening) {
  const Cast& cast = *script.cast;
  // The call starts once this is set, also when the set-up failed.
  std::unique_ptr<std::promise<void>, void (*)(std::promise<void>*)> release(
      &listening, [](std::promise<void>* promise) { promise->set_value(); });
  ASSERT_TRUE(netns::Enter("HOPVANE_NS_DST"));
  netns::Capture capture("r3");
  netns::Injector fromDst;
  ASSERT_TRUE(capture.Ok() && fromDst.Ok());
  std::optional<netns::SeenRequest> request;
  release.reset();
  const auto deadline = Clock::now() + 10s;
  while (!request) {
    const auto packet = capture.NextIncoming(deadline);
    ASSERT_TRUE(packet) << "no request reached dst";
    request = netns::AsEchoRequest(*packet);
    if (request && request->destination.Text() != cast.played) request.reset();
  }
  for (const Step& step : script.steps) {
    const Packet message = Message(step.what, cast.family, *request);
    if (step.from == From::kRouter) {
      std::thread([&] {
        ASSERT_TRUE(netns::Enter("HOPVANE_NS_R3"));
        netns::Injector fromRouter;
        EXPECT_TRUE(fromRouter.SendIcmp(cast.router, cast.client, message));
      }).join();
    } else {
      const char* source = step.from == From::kTarget ? cast.played : cast.stranger;
      EXPECT_TRUE(fromDst.SendIcmp(source, cast.client, message));
    }
  }
}

class PlayedTargetTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(PlayedTargetTest, SkipsWhatIsNoAnswerAndEndsOnTheTargetsWord) {
  const auto& c = GetParam();
  std::promise<void> listening;
  auto ready = listening.get_future();
  std::thread target(PlayTarget, std::cref(c), std::ref(listening));
  ready.wait();
  const Outcome got = TimedPing(c.cast->played);
  target.join();
  EXPECT_EQ(got.result.address, c.cast->played);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(got.took).count();
  EXPECT_LT(got.took, kAtOnce) << ms << " ms";
  if (c.reply) {
    EXPECT_GT(got.result.roundTrip, 0);
  } else {
    EXPECT_EQ(got.result.roundTrip, 0);
  }
}

// Had any of the first four ended the call, it would report a loss.
const std::vector<Step> kNoAnswersThenReply = {{From::kTarget, What::kOwnRequestBack},
                                               {From::kTarget, What::kTargetPingsUs},
                                               {From::kRouter, What::kUnreachable},
                                               {From::kStranger, What::kReply},
                                               {From::kTarget, What::kReply}};

// Every script ends in a message that decides; what comes before it must not.
// Linux hands no ICMP message shorter than 8 bytes to a raw IPv4 socket, so
// a truncated reply can reach the listener over IPv6 only.
INSTANTIATE_TEST_SUITE_P(
    Scripts, PlayedTargetTest,
    ::testing::Values(ScriptCase{"v4_requests_strangers_and_router_reports_are_skipped", &kCastV4,
                                 kNoAnswersThenReply, true},
                      ScriptCase{"v6_requests_strangers_and_router_reports_are_skipped", &kCastV6,
                                 kNoAnswersThenReply, true},
                      // Had the other sequence counted, it would report a round trip.
                      ScriptCase{"v4_other_sequence_is_skipped_other_message_ends",
                                 &kCastV4,
                                 {{From::kTarget, What::kReplyOtherSequence},
                                  {From::kTarget, What::kUnknownType}},
                                 false},
                      ScriptCase{"v6_other_sequence_is_skipped_truncated_reply_ends",
                                 &kCastV6,
                                 {{From::kTarget, What::kReplyOtherSequence},
                                  {From::kTarget, What::kTruncatedReply}},
                                 false},
                      ScriptCase{"v6_any_other_message_from_the_target_ends",
                                 &kCastV6,
                                 {{From::kTarget, What::kUnknownType}},
                                 false},
                      ScriptCase{"v4_targets_own_unreachable_ends",
                                 &kCastV4,
                                 {{From::kTarget, What::kUnreachable}},
                                 false},
                      ScriptCase{"v6_targets_own_unreachable_ends",
                                 &kCastV6,
                                 {{From::kTarget, What::kUnreachable}},
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// Drops CAP_NET_RAW from every set of the calling process.
bool DropNetRaw() {
  if (prctl(PR_CAPBSET_DROP, CAP_NET_RAW, 0, 0, 0) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const unsigned bit = 1u << (CAP_NET_RAW % 32);
  auto& word = data[CAP_NET_RAW / 32];
  word.effective &= ~bit;
  word.permitted &= ~bit;
  word.inheritable &= ~bit;
  return syscall(SYS_capset, &header, data) == 0;
}

TEST(Ping, WithoutRawSocketRightsFailsAtOnce) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!DropNetRaw()) _exit(10);
    int error = 0;
    if (hopvane::icmp::IcmpSocket::Open(hopvane::IpFamily::kV4, &error) || error != EPERM)
      _exit(11);
    const Outcome got = TimedPing("192.0.2.142");
    if (got.result.roundTrip != 0) _exit(12);
    if (got.result.address != "192.0.2.142") _exit(13);
    std::fprintf(stderr, "without CAP_NET_RAW: %lld us\n",
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::microseconds>(got.took).count()));
    _exit(got.took < 1s ? 0 : 14);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 10: could not drop; 11: raw sockets still open; 12-13: wrong result; 14: waited.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

int main(int argc, char** argv) { return netns::Main(argc, argv, "ping_netns_test"); }
