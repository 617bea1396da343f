// The parts of Ping that need no network: which texts are addresses, and
// which clock gives the round trip.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "ci_guard.h"
#include "hopvane/names/resolve.h"
#include "hopvane/probe/ping_detail.h"
#include "hopvane/system/fdlimit.h"

namespace {

using hopvane::IpFamily;

struct LiteralCase {
  const char* text;
  const char* v4;  // what ResolveName answers for IPv4, nullptr for none
  const char* v6;
};

std::ostream& operator<<(std::ostream& out, const LiteralCase& c) {
  return out << '"' << c.text << '"';
}

class ResolveLiteralTest : public ::testing::TestWithParam<LiteralCase> {};

// None of these reaches a resolver: literals are used as they are, and the
// shorthands inet_aton would take are names no host has.
TEST_P(ResolveLiteralTest, LiteralsOnlyInTheirOwnFamily) {
  const auto& c = GetParam();
  for (const auto& [family, want] :
       {std::pair{IpFamily::kV4, c.v4}, std::pair{IpFamily::kV6, c.v6}}) {
    const auto got = hopvane::ResolveName(c.text, family);
    if (want == nullptr) {
      EXPECT_FALSE(got.has_value())
          << (family == IpFamily::kV4 ? "IPv4: " : "IPv6: ") << got->Text();
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->family, family);
      EXPECT_EQ(got->Text(), want);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Literals, ResolveLiteralTest,
    ::testing::Values(LiteralCase{"192.0.2.142", "192.0.2.142", nullptr},
                      LiteralCase{"2001:db8::7", nullptr, "2001:db8::7"},
                      LiteralCase{"2001:DB8:0:0::7", nullptr, "2001:db8::7"},
                      LiteralCase{"::ffff:192.0.2.1", nullptr, "::ffff:192.0.2.1"},
                      LiteralCase{"2024", nullptr, nullptr}, LiteralCase{"10.1", nullptr, nullptr},
                      LiteralCase{"127.1", nullptr, nullptr},
                      LiteralCase{"0x7f.1", nullptr, nullptr},
                      LiteralCase{"0x7f000001", nullptr, nullptr},
                      LiteralCase{"017700000001", nullptr, nullptr},
                      LiteralCase{"010.1.1.1", nullptr, nullptr},
                      LiteralCase{"192.0.2.1 trailing", nullptr, nullptr},
                      LiteralCase{"::1%lo", nullptr, nullptr}, LiteralCase{"", nullptr, nullptr}));

struct RoundTripCase {
  const char* name;
  std::int64_t monotonic;
  std::optional<std::int64_t> kernel;  // receive stamp
  std::int64_t sent;                   // realtime just before sending
  std::int64_t want;
};

std::ostream& operator<<(std::ostream& out, const RoundTripCase& c) { return out << c.name; }

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, KernelStampWhenSaneElseMonotonic) {
  const auto& c = GetParam();
  EXPECT_EQ(hopvane::detail::RoundTrip(c.monotonic, c.kernel, c.sent), c.want);
}

constexpr std::int64_t kSent = 1'765'000'000'000'000'000;  // some realtime in 2025, ns

INSTANTIATE_TEST_SUITE_P(
    Clocks, RoundTripTest,
    ::testing::Values(
        // Woken 40 ms late: the kernel saw the reply 120 us after sending.
        RoundTripCase{"late_wake_up", 40'000'000, kSent + 120'000, kSent, 120'001},
        RoundTripCase{"no_stamp", 40'000'000, std::nullopt, kSent, 40'000'001},
        // The realtime clock stepped back or forward between send and receive.
        RoundTripCase{"stamp_before_send", 40'000'000, kSent - 5, kSent, 40'000'001},
        RoundTripCase{"stamp_after_wake_up", 40'000'000, kSent + 40'000'001, kSent, 40'000'001},
        RoundTripCase{"stamp_at_wake_up", 40'000'000, kSent + 40'000'000, kSent, 40'000'001},
        RoundTripCase{"zero_stamp", 40'000'000, 0, kSent, 40'000'001},
        // A reply is never 0 ns: that would read as a loss.
        RoundTripCase{"zero_elapsed", 0, kSent, kSent, 1},
        RoundTripCase{"zero_elapsed_no_stamp", 0, std::nullopt, kSent, 1},
        RoundTripCase{"negative_elapsed", -3, std::nullopt, kSent, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RaiseOpenFileLimit, SoftLimitReachesTheHardLimit) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t hard = limit.rlim_max;
  if (hard < 64)
    SKIP_OR_FAIL_UNDER_CI("hard limit too small to lower the soft one: " + std::to_string(hard));
  limit.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  hopvane::RaiseOpenFileLimit();
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, hard);
  EXPECT_EQ(limit.rlim_max, hard);
}

}  // namespace
