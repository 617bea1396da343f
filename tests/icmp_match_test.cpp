// The echo probe's matcher on byte vectors: every outcome, and the messages
// that must not count as an answer.

#include "hopvane/wire/icmp_match.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "icmp_bytes.h"

namespace {

using namespace icmptest;
using hopvane::IpFamily;
namespace icmp = hopvane::icmp;
using icmp::Outcome;

// The probe of the first call of a process, to the far host of the test network.
const icmp::Probe kProbeV4{Ip("192.0.2.142"), 2, 1};
// The same identifier and sequence as the IPv4 probe, so one set of echo numbers serves the cases
// of both families.
const icmp::Probe kProbeV6{Ip("2001:db8::7"), 2, 1};

struct MatchCase {
  const char* name;
  IpFamily family;
  Packet message;  // IP header removed
  // Passed separately because the message no longer has the IP header that named its source.
  const char* sender;
  Outcome want;
  // True when the probe must go on listening after this message, false when the message settles
  // it.
  bool keepsWaiting;
};

std::ostream& operator<<(std::ostream& out, const MatchCase& c) { return out << c.name; }

class MatchEchoTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchEchoTest, Outcome) {
  const auto& c = GetParam();
  // The family of the case picks the probe, so a sender is compared with a target of its own
  // family.
  const auto& probe = c.family == IpFamily::kV4 ? kProbeV4 : kProbeV6;
  const Outcome got = icmp::MatchEcho(c.family, c.message, Ip(c.sender), probe);
  EXPECT_EQ(got, c.want);
  // Checked on the outcome just returned, so each case pins both the verdict and what the caller
  // does with it.
  EXPECT_EQ(icmp::KeepsWaiting(got), c.keepsWaiting);
}

// What an error message about the probes would quote: the request with their target, identifier
// and sequence. The router cases are therefore turned down for their sender, not for a quote of
// some other probe.
const Packet kQuotedV4 = IPv4("192.0.2.129", "192.0.2.142", 1, Echo(8, 2, 1));
const Packet kQuotedV6 = IPv6("2001:db8:1:1::1", "2001:db8::7", 58, Echo(128, 2, 1));

// The sender outranks the content: the same six truncated bytes are malformed from the target but
// merely another sender's from elsewhere, and a router's error does not count even though it
// quotes our request. From the target, a reply with the right sequence, an error, an unknown type
// or a malformed message ends the wait. An echo request or a reply with another sequence does not,
// since the real answer may still follow.
INSTANTIATE_TEST_SUITE_P(
    Echo, MatchEchoTest,
    ::testing::Values(
        MatchCase{"v4_reply", IpFamily::kV4, Echo(0, 2, 1), "192.0.2.142", Outcome::kReply, false},
        // Only the sequence number tells replies apart.
        MatchCase{"v4_reply_other_identifier", IpFamily::kV4, Echo(0, 999, 1, "x"), "192.0.2.142",
                  Outcome::kReply, false},
        MatchCase{"v4_reply_other_sequence", IpFamily::kV4, Echo(0, 2, 3), "192.0.2.142",
                  Outcome::kOtherSequence, true},
        MatchCase{"v4_reply_from_other_host", IpFamily::kV4, Echo(0, 2, 1), "192.0.2.1",
                  Outcome::kOtherSender, true},
        // Our own request looped back (a local target) or the target pinging us.
        MatchCase{"v4_own_request_looped_back", IpFamily::kV4, Echo(8, 2, 1), "192.0.2.142",
                  Outcome::kEchoRequest, true},
        MatchCase{"v4_target_pings_us", IpFamily::kV4, Echo(8, 77, 5), "192.0.2.142",
                  Outcome::kEchoRequest, true},
        MatchCase{"v4_unreachable_from_target", IpFamily::kV4, Error(3, 1, kQuotedV4),
                  "192.0.2.142", Outcome::kUnreachable, false},
        MatchCase{"v4_unreachable_from_router", IpFamily::kV4, Error(3, 1, kQuotedV4),
                  "192.0.2.138", Outcome::kOtherSender, true},
        MatchCase{"v4_time_exceeded_from_target", IpFamily::kV4, Error(11, 0, kQuotedV4),
                  "192.0.2.142", Outcome::kTimeExceeded, false},
        MatchCase{"v4_time_exceeded_from_router", IpFamily::kV4, Error(11, 0, kQuotedV4),
                  "192.0.2.130", Outcome::kOtherSender, true},
        MatchCase{"v4_timestamp_reply_from_target", IpFamily::kV4, Of({14, 0, 0, 0, 0, 2, 0, 1}),
                  "192.0.2.142", Outcome::kOther, false},
        MatchCase{"v4_truncated_reply_from_target", IpFamily::kV4, Of({0, 0, 0, 0, 0, 2}),
                  "192.0.2.142", Outcome::kMalformed, false},
        MatchCase{"v4_three_bytes_from_target", IpFamily::kV4, Of({0, 0, 0}), "192.0.2.142",
                  Outcome::kMalformed, false},
        MatchCase{"v4_truncated_reply_from_other_host", IpFamily::kV4, Of({0, 0, 0, 0, 0, 2}),
                  "198.18.0.1", Outcome::kOtherSender, true},
        MatchCase{"v6_reply", IpFamily::kV6, Echo(129, 2, 1), "2001:db8::7", Outcome::kReply,
                  false},
        MatchCase{"v6_reply_other_sequence", IpFamily::kV6, Echo(129, 2, 2), "2001:db8::7",
                  Outcome::kOtherSequence, true},
        MatchCase{"v6_reply_from_other_host", IpFamily::kV6, Echo(129, 2, 1), "2001:db8::8",
                  Outcome::kOtherSender, true},
        MatchCase{"v6_own_request_looped_back", IpFamily::kV6, Echo(128, 2, 1), "2001:db8::7",
                  Outcome::kEchoRequest, true},
        // Type 0 is the IPv4 echo reply; in ICMPv6 it means nothing.
        MatchCase{"v6_type_0_from_target", IpFamily::kV6, Echo(0, 2, 1), "2001:db8::7",
                  Outcome::kOther, false},
        MatchCase{"v6_unreachable_from_target", IpFamily::kV6, Error(1, 3, kQuotedV6),
                  "2001:db8::7", Outcome::kUnreachable, false},
        MatchCase{"v6_time_exceeded_from_router", IpFamily::kV6, Error(3, 0, kQuotedV6),
                  "2001:db8:1:1::2", Outcome::kOtherSender, true},
        MatchCase{"v6_truncated_reply_from_target", IpFamily::kV6, Of({129, 0, 0, 0, 0}),
                  "2001:db8::7", Outcome::kMalformed, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Both values have the top bit set or cleared on purpose: ffff and 7fff differ only there, so a
// comparison of 15 bits would take the second reply for ours. A sequence read as signed would turn
// ffff into -1 and miss the first.
TEST(MatchEcho, ComparesTheSixteenBitSequence) {
  const icmp::Probe probe{Ip("198.18.0.1"), 0, 0xffff};
  EXPECT_EQ(icmp::MatchEcho(IpFamily::kV4, Echo(0, 0, 0xffff), Ip("198.18.0.1"), probe),
            Outcome::kReply);
  EXPECT_EQ(icmp::MatchEcho(IpFamily::kV4, Echo(0, 0, 0x7fff), Ip("198.18.0.1"), probe),
            Outcome::kOtherSequence);
}

struct ReportCase {
  const char* name;
  IpFamily family;
  // The host that reported the error, which decides whether the report counts.
  const char* offender;
  // An int, so that the tables can use plain numbers; the test narrows it to the 8 bits of an ICMP
  // type.
  int type;
  Outcome want;
};

std::ostream& operator<<(std::ostream& out, const ReportCase& c) { return out << c.name; }

class MatchErrorReportTest : public ::testing::TestWithParam<ReportCase> {};

// This path gets a ready-made report instead of message bytes, so nothing is parsed and no outcome
// for malformed input is expected.
TEST_P(MatchErrorReportTest, OnlyTheTargetsOwnReportCounts) {
  const auto& c = GetParam();
  const auto& probe = c.family == IpFamily::kV4 ? kProbeV4 : kProbeV6;
  // The cast is required, because brace initialization rejects narrowing an int that is not a
  // constant. The last member is the same in every case, so the results differ only by family,
  // offender and type.
  const icmp::ErrorReport report{Ip(c.offender), static_cast<std::uint8_t>(c.type), 1};
  EXPECT_EQ(icmp::MatchErrorReport(c.family, report, probe), c.want);
}

// The type is read by family here too: 3 from the target is unreachable in IPv4 and time exceeded
// in ICMPv6. Type 12 from the IPv4 target still counts as its report, but falls under kOther. The
// router cases use the same types as the unreachable ones, so only the offender's address changes
// their outcome.
INSTANTIATE_TEST_SUITE_P(Reports, MatchErrorReportTest,
                         ::testing::Values(ReportCase{"v4_target_unreachable", IpFamily::kV4,
                                                      "192.0.2.142", 3, Outcome::kUnreachable},
                                           ReportCase{"v4_router_unreachable", IpFamily::kV4,
                                                      "192.0.2.138", 3, Outcome::kOtherSender},
                                           ReportCase{"v4_target_parameter_problem", IpFamily::kV4,
                                                      "192.0.2.142", 12, Outcome::kOther},
                                           ReportCase{"v6_target_unreachable", IpFamily::kV6,
                                                      "2001:db8::7", 1, Outcome::kUnreachable},
                                           ReportCase{"v6_target_time_exceeded", IpFamily::kV6,
                                                      "2001:db8::7", 3, Outcome::kTimeExceeded},
                                           ReportCase{"v6_router_unreachable", IpFamily::kV6,
                                                      "2001:db8:1:3::2", 1, Outcome::kOtherSender}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
