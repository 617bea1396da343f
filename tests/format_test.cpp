// The texts the views show for engine values.
#include "hopvane/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct TimeCase {
  std::int64_t roundTrip;
  const char* text;
};

class PingTimeText : public ::testing::TestWithParam<TimeCase> {};

TEST_P(PingTimeText, Formats) {
  EXPECT_EQ(hopvane::PingTimeText(GetParam().roundTrip), GetParam().text) << GetParam().roundTrip;
}

// Milliseconds round half to even, as C's "%.0f" does with the double.
INSTANTIATE_TEST_SUITE_P(Table, PingTimeText,
                         ::testing::Values(TimeCase{0, "TIMEOUT"}, TimeCase{-5, "TIMEOUT"},
                                           TimeCase{1, "< 1 ms"}, TimeCase{499'999, "< 1 ms"},
                                           TimeCase{500'000, "0 ms"}, TimeCase{500'001, "1 ms"},
                                           TimeCase{1'499'999, "1 ms"},
                                           TimeCase{1'500'000, "2 ms"},
                                           TimeCase{2'500'000, "2 ms"},
                                           TimeCase{3'500'000, "4 ms"},
                                           TimeCase{23'456'789, "23 ms"},
                                           TimeCase{4'000'000'001, "4000 ms"},
                                           TimeCase{INT64_MAX, "9223372036855 ms"}));

TEST(ResolutionLine, TargetColonAnswer) {
  EXPECT_EQ(hopvane::ResolutionLine("alpha.example", {"198.51.100.7", true}),
            "alpha.example: 198.51.100.7");
  EXPECT_EQ(hopvane::ResolutionLine("nosuch.invalid", {"lookup nosuch.invalid: no such host", false}),
            "nosuch.invalid: lookup nosuch.invalid: no such host");
  EXPECT_EQ(hopvane::ResolutionLine("", {"", false}), ": ");
}

}  // namespace
