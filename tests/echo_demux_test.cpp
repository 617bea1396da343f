// The demultiplexer on forged messages: with every probe of the process on
// one socket, each message read must decide exactly the probes it answers.

#include "hopvane/probe/echo_demux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "icmp_bytes.h"

namespace {

using namespace icmptest;
using hopvane::IpFamily;
using hopvane::probe::Decision;
using hopvane::probe::EchoDemux;
using hopvane::probe::ProbeId;
using Verdict = Decision::Verdict;

// Waiting: two probes to dst (one per sequence), one to r3, one over IPv6.
constexpr ProbeId kDst = 1;
// Shares its address with kDst, so a message matched by sequence decides one of the two, while a
// message judged by its sender alone decides both.
constexpr ProbeId kDstOther = 2;
// This host is a target as well as a possible sender of errors about other probes, so its address
// alone must not be enough to decide anything when it quotes somebody else's request.
constexpr ProbeId kRouter = 3;
constexpr ProbeId kV6 = 4;

// Each entry is target address, identifier, sequence. The identifiers and sequences all differ, so
// a lookup that mixes up the two fields or finds the wrong entry changes the result. The checks
// are EXPECT because ASSERT returns without a value and cannot be used in a function that returns
// one.
EchoDemux Waiting() {
  EchoDemux demux;
  EXPECT_TRUE(demux.Add(kDst, {Ip("192.0.2.142"), 2, 1}));
  EXPECT_TRUE(demux.Add(kDstOther, {Ip("192.0.2.142"), 6, 5}));
  EXPECT_TRUE(demux.Add(kRouter, {Ip("192.0.2.138"), 4, 3}));
  EXPECT_TRUE(demux.Add(kV6, {Ip("2001:db8::7"), 8, 7}));
  return demux;
}

// One message judged against a fresh set of the four waiting probes, so no case depends on
// another.
struct JudgeCase {
  const char* name;
  IpFamily family;
  Packet message;  // IP header removed
  // Kept as text and parsed by Ip() in the test body. It is passed apart from the message because
  // the message no longer has an IP header to name its source.
  const char* sender;
  // Must be listed by ascending probe id, since the test sorts what it got and compares by
  // position. Empty means the message decides nothing.
  std::vector<Decision> want;
};

// Lets GoogleTest print a case by its name in failure output instead of dumping the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const JudgeCase& c) { return out << c.name; }

class JudgeTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeTest, DecidesExactlyTheProbesItAnswers) {
  const auto& c = GetParam();
  const EchoDemux demux = Waiting();
  std::vector<Decision> got;
  demux.Judge(c.family, c.message, Ip(c.sender), got);
  // One message can decide several probes, and the order in which they come out is not part of
  // what is tested.
  std::sort(got.begin(), got.end(),
            [](const Decision& a, const Decision& b) { return a.probe < b.probe; });
  // Catches a decision too many as well as one missing, and stops here on a mismatch so that the
  // loop cannot index past the end of the shorter list.
  ASSERT_EQ(got.size(), c.want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].probe, c.want[i].probe) << i;
    EXPECT_EQ(got[i].verdict, c.want[i].verdict) << i;
  }
}

// Requests as an error message would quote them, with the IP header in front. Identifier and
// sequence must stay equal to those in Waiting(): 2 and 1 here are kDst's, so changing one side
// alone makes the error cases fail.
const Packet kRequestToDst = IPv4("192.0.2.129", "192.0.2.142", 1, Echo(8, 2, 1));
const Packet kRequestToRouter = IPv4("192.0.2.129", "192.0.2.138", 1, Echo(8, 4, 3));
// Right target, but no probe waits with sequence 9, so a match on the quoted address alone would
// wrongly decide kDst or kDstOther.
const Packet kExpiredRequestToDst = IPv4("192.0.2.129", "192.0.2.142", 1, Echo(8, 10, 9));
// A bare UDP header: ports 53 and 53, length 8, no payload. Protocol 17 in the IP header is what
// tells it from a probe.
const Packet kUdpToDst = IPv4("192.0.2.129", "192.0.2.142", 17, Of({0, 53, 0, 53, 0, 8, 0, 0}));
const Packet kRequestV6 = IPv6("2001:db8:1:1::1", "2001:db8::7", 58, Echo(128, 8, 7));

INSTANTIATE_TEST_SUITE_P(
    Messages, JudgeTest,
    ::testing::Values(
        JudgeCase{"reply_decides_its_own_probe_only",
                  IpFamily::kV4,
                  Echo(0, 2, 1),
                  "192.0.2.142",
                  {{kDst, Verdict::kReply}}},
        JudgeCase{"reply_with_another_identifier_still_answers",
                  IpFamily::kV4,
                  Echo(0, 999, 1, "x"),
                  "192.0.2.142",
                  {{kDst, Verdict::kReply}}},
        JudgeCase{"reply_to_a_sequence_nobody_waits_for",
                  IpFamily::kV4,
                  Echo(0, 2, 77),
                  "192.0.2.142",
                  {}},
        JudgeCase{"reply_from_another_host", IpFamily::kV4, Echo(0, 2, 1), "192.0.2.1", {}},
        JudgeCase{"reply_from_a_router_to_a_dst_sequence",
                  IpFamily::kV4,
                  Echo(0, 2, 1),
                  "192.0.2.138",
                  {}},
        JudgeCase{"own_request_looped_back", IpFamily::kV4, Echo(8, 2, 1), "192.0.2.142", {}},
        JudgeCase{"target_pings_us", IpFamily::kV4, Echo(8, 4242, 1), "192.0.2.142", {}},
        JudgeCase{"targets_unreachable_for_one_probe",
                  IpFamily::kV4,
                  Error(3, 1, kRequestToDst),
                  "192.0.2.142",
                  {{kDst, Verdict::kLoss}}},
        // A router that is itself a target gives up on another target's
        // probe: neither probe is decided.
        JudgeCase{"routers_unreachable_about_anothers_probe",
                  IpFamily::kV4,
                  Error(3, 1, kRequestToDst),
                  "192.0.2.138",
                  {}},
        JudgeCase{
            "routers_time_exceeded", IpFamily::kV4, Error(11, 0, kRequestToDst), "192.0.2.138", {}},
        JudgeCase{"targets_unreachable_about_its_own_probe",
                  IpFamily::kV4,
                  Error(3, 3, kRequestToRouter),
                  "192.0.2.138",
                  {{kRouter, Verdict::kLoss}}},
        JudgeCase{"unreachable_quoting_a_probe_that_gave_up",
                  IpFamily::kV4,
                  Error(3, 1, kExpiredRequestToDst),
                  "192.0.2.142",
                  {}},
        // The target answers another program's datagram (a UDP traceroute
        // beside us): our probes to it keep waiting.
        JudgeCase{"targets_unreachable_quoting_other_traffic_decides_nothing",
                  IpFamily::kV4,
                  Error(3, 3, kUdpToDst),
                  "192.0.2.142",
                  {}},
        JudgeCase{"targets_time_exceeded_quoting_other_traffic_decides_nothing",
                  IpFamily::kV4,
                  Error(11, 1, kUdpToDst),
                  "192.0.2.142",
                  {}},
        JudgeCase{"targets_unreachable_with_a_quote_cut_short_decides_nothing",
                  IpFamily::kV4,
                  Of({3, 1, 0, 0, 0, 0, 0, 0, 0x45, 0, 0}),
                  "192.0.2.142",
                  {}},
        JudgeCase{
            "v6_targets_unreachable_quoting_other_traffic_decides_nothing",
            IpFamily::kV6,
            Error(1, 4, IPv6("2001:db8:1:1::1", "2001:db8::7", 17, Of({0, 53, 0, 53, 0, 8, 0, 0}))),
            "2001:db8::7",
            {}},
        JudgeCase{"unknown_type_from_the_target",
                  IpFamily::kV4,
                  Of({13, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                  "192.0.2.142",
                  {{kDst, Verdict::kLoss}, {kDstOther, Verdict::kLoss}}},
        JudgeCase{"unknown_type_from_a_stranger",
                  IpFamily::kV4,
                  Of({13, 0, 0, 0, 0, 1, 0, 1}),
                  "192.0.2.1",
                  {}},
        JudgeCase{"truncated_reply_from_the_target",
                  IpFamily::kV4,
                  Of({0, 0, 0, 0, 0, 2}),
                  "192.0.2.142",
                  {{kDst, Verdict::kLoss}, {kDstOther, Verdict::kLoss}}},
        JudgeCase{"nothing_at_all_from_the_target",
                  IpFamily::kV4,
                  {},
                  "192.0.2.142",
                  {{kDst, Verdict::kLoss}, {kDstOther, Verdict::kLoss}}},
        JudgeCase{
            "v6_reply", IpFamily::kV6, Echo(129, 8, 7), "2001:db8::7", {{kV6, Verdict::kReply}}},
        JudgeCase{"v6_reply_other_sequence", IpFamily::kV6, Echo(129, 8, 8), "2001:db8::7", {}},
        JudgeCase{"v6_neighbour_advertisement_is_housekeeping",
                  IpFamily::kV6,
                  Join({Of({136, 0, 0, 0, 0x60, 0, 0, 0}), Address(Ip("2001:db8::7"))}),
                  "2001:db8::7",
                  {}},
        JudgeCase{"v6_targets_unreachable",
                  IpFamily::kV6,
                  Error(1, 3, kRequestV6),
                  "2001:db8::7",
                  {{kV6, Verdict::kLoss}}},
        JudgeCase{"v6_routers_unreachable",
                  IpFamily::kV6,
                  Error(1, 3, kRequestV6),
                  "2001:db8:1:3::2",
                  {}},
        JudgeCase{"v6_private_type_from_the_target",
                  IpFamily::kV6,
                  Of({200, 0, 0, 0, 0, 0, 0, 0}),
                  "2001:db8::7",
                  {{kV6, Verdict::kLoss}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EchoDemux, AProbeThatEndedDecidesNothingMore) {
  EchoDemux demux = Waiting();
  demux.Remove(kDst);
  demux.Remove(kDst);  // twice: no harm
  std::vector<Decision> got;
  // This same reply decides kDst in the table above, so an empty result here comes from the
  // removal alone.
  demux.Judge(IpFamily::kV4, Echo(0, 2, 1), Ip("192.0.2.142"), got);
  EXPECT_TRUE(got.empty());
  // The other probe to the same target still waits and answers.
  demux.Judge(IpFamily::kV4, Echo(0, 6, 5), Ip("192.0.2.142"), got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].probe, kDstOther);
  // Four were added and one removed. The second Remove took nothing else away, and deciding
  // kDstOther did not take it out either: ending a probe is left to Remove.
  EXPECT_EQ(demux.Size(), 3u);
}

TEST(EchoDemux, ATargetAndSequenceWaitOnlyOnce) {
  EchoDemux demux = Waiting();
  // Another identifier does not make it another probe: replies could not tell.
  EXPECT_FALSE(demux.Add(9, {Ip("192.0.2.142"), 77, 1}));
  // Address and sequence are free here, so the id is the sole reason to refuse. The refusal must
  // also leave nothing behind, because the next Add takes this same address and sequence and has
  // to succeed.
  EXPECT_FALSE(demux.Add(kRouter, {Ip("192.0.2.1"), 1, 1}));  // id in use
  // The same sequence number to another host is another probe.
  EXPECT_TRUE(demux.Add(10, {Ip("192.0.2.1"), 2, 1}));
  std::vector<Decision> got;
  // Identifier 2 and sequence 1 are also kDst's, so the sender's address is all that picks probe
  // 10 over probe 1.
  demux.Judge(IpFamily::kV4, Echo(0, 2, 1), Ip("192.0.2.1"), got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].probe, 10u);
}

}  // namespace
