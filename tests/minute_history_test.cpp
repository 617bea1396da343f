// The history by the minute: which bucket a result lands in, what a bucket
// gives back, a day that wraps around, and memory that follows the run's age
// and then stays flat.

#include "hopvane/stats/minute_history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using hopvane::MinuteBucket;
using hopvane::MinuteHistory;
using hopvane::WallTime;
using hopvane::probe::Fate;

// 2026-05-01 12:00:00 UTC, on a minute.
const WallTime kNoon = std::chrono::sys_days{std::chrono::year{2026} / 5 / 1} + 12h;
// Nanoseconds in a millisecond, as round trips are handed to Add in nanoseconds.
constexpr std::int64_t kMs = 1'000'000;
// 1,024 µs: its multiples up to 511 come back exactly.
constexpr std::int64_t kUnit = 1'024'000;

// A positive round trip counts as a reply whatever the fate says; the fate matters only when the
// round trip is 0.
struct Result {
  std::chrono::milliseconds at;  // since kNoon
  std::int64_t roundTrip;        // ns; 0 without a reply
  // The default lets a case write {60'000ms, 0} for a lost probe, and lets one with a round trip
  // leave the fate out.
  Fate fate = Fate::kLost;
};

// What a bucket is expected to count; its start is kNoon + minute.
struct Counted {
  // Negative for a minute before kNoon: a result at -1 ms belongs to minute -1.
  int minute;
  // The cases fill these by position, so their order is part of every table row.
  int replies, lost, local;
};

struct ArithmeticCase {
  // Also becomes the test's name, so it has to be unique within the table and made of letters,
  // digits and underscores.
  const char* name;
  std::vector<Result> results;
  int buckets;                    // expected number, the open one included
  std::vector<Counted> nonEmpty;  // every other bucket is empty
};

// Without this GoogleTest would print the struct's raw bytes in its messages.
void PrintTo(const ArithmeticCase& c, std::ostream* os) { *os << c.name; }

class ArithmeticTest : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(ArithmeticTest, ResultsLandInTheirMinute) {
  const ArithmeticCase& c = GetParam();
  MinuteHistory history;
  // Added in the order listed and not sorted by time, which is what lets a case step the clock
  // back.
  for (const Result& r : c.results) history.Add(kNoon + r.at, r.roundTrip, r.fate);
  const std::vector<MinuteBucket> buckets = history.Buckets();
  ASSERT_EQ(buckets.size(), static_cast<std::size_t>(c.buckets));
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    // Buckets are consecutive minutes without holes, so a quiet minute must be present and empty
    // rather than left out.
    EXPECT_EQ(buckets[i].start, buckets.front().start + std::chrono::minutes(i)) << i;
    const int minute = static_cast<int>(
        std::chrono::duration_cast<std::chrono::minutes>(buckets[i].start - kNoon).count());
    // A minute the case does not name expects zeros, so a result that lands in the wrong bucket
    // fails twice: where it is missing and where it turns up.
    Counted want{minute, 0, 0, 0};
    for (const Counted& n : c.nonEmpty)
      if (n.minute == minute) want = n;
    EXPECT_EQ(buckets[i].replies, want.replies) << "minute " << minute;
    EXPECT_EQ(buckets[i].lost, want.lost) << "minute " << minute;
    EXPECT_EQ(buckets[i].local, want.local) << "minute " << minute;
    // Lost and local probes have no round trip, so a minute with only those must have no minimum
    // rather than a minimum of 0.
    EXPECT_EQ(buckets[i].min.has_value(), want.replies > 0) << "minute " << minute;
  }
}

std::vector<Result> Many(int n, std::chrono::milliseconds at, std::int64_t roundTrip) {
  return std::vector<Result>(static_cast<std::size_t>(n), Result{at, roundTrip});
}

// The gap case expects 181 buckets because minutes 0 and 180 are both included. In the clock case
// the first result opens minute 5, and the one stamped minute 3 is counted there instead of
// opening an earlier bucket. Among the fates without a round trip, kNotSent and kMaybeDropped
// count as local, kReply and kLost as lost. The -1 ms case needs rounding down: cutting toward
// zero would put both results in minute 0.
INSTANTIATE_TEST_SUITE_P(
    Buckets, ArithmeticTest,
    ::testing::Values(ArithmeticCase{"LastMillisecondAndNextMinute",
                                     {{59'999ms, 5 * kMs}, {60'000ms, 0}},
                                     2,
                                     {{0, 1, 0, 0}, {1, 0, 1, 0}}},
                      ArithmeticCase{"FirstBucketIsTheFirstResultsMinute",
                                     {{3 * 60'000ms + 30s, 5 * kMs}},
                                     1,
                                     {{3, 1, 0, 0}}},
                      ArithmeticCase{"AGapOfHoursLeavesEmptyBucketsInPlace",
                                     {{10s, 5 * kMs}, {3h + 10s, 0}, {3h + 20s, 7 * kMs}},
                                     181,
                                     {{0, 1, 0, 0}, {180, 1, 1, 0}}},
                      ArithmeticCase{"AClockSteppedBackCountsInTheOpenMinute",
                                     {{5min, 5 * kMs}, {3min, 0}, {5min + 1s, 0, Fate::kNotSent}},
                                     1,
                                     {{5, 1, 1, 1}}},
                      ArithmeticCase{"FatesByWhoDecided",
                                     {{1s, 0, Fate::kNotSent},
                                      {2s, 0, Fate::kMaybeDropped},
                                      {3s, 0, Fate::kReply},
                                      {4s, 0, Fate::kLost},
                                      {5s, 9 * kMs, Fate::kNotSent}},
                                     1,
                                     {{0, 1, 2, 2}}},
                      ArithmeticCase{"CountsStopAtTheirMaximum",
                                     Many(300, 10s, 5 * kMs),
                                     1,
                                     {{0, MinuteHistory::kMaxCount, 0, 0}}},
                      ArithmeticCase{"BeforeTheEpochsMinuteToo",
                                     {{-1ms, 0}, {0ms, 0}},
                                     2,
                                     {{-1, 0, 1, 0}, {0, 0, 1, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RoundTripCase {
  const char* name;
  std::vector<std::int64_t> roundTrips;  // ns, all in one minute
  std::int64_t min, median, max;         // ns as read back
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// All replies share one instant, so they fall into a single bucket, the open one at the back.
TEST_P(RoundTripTest, MinMedianMax) {
  const RoundTripCase& c = GetParam();
  MinuteHistory history;
  for (const std::int64_t rt : c.roundTrips) history.Add(kNoon, rt, Fate::kReply);
  const MinuteBucket b = history.Buckets().back();
  // The minimum is an optional, and an empty one never equals a number, so a missing value fails
  // here without being dereferenced.
  EXPECT_EQ(b.min, c.min);
  EXPECT_EQ(b.median, c.median);
  EXPECT_EQ(b.max, c.max);
}

// The multiples of kUnit from 1 to n, rising or falling: for n = 3, falling gives 3, 2, 1. Medians
// that keep only some replies depend on this order.
std::vector<std::int64_t> Ramp(int n, bool down) {
  std::vector<std::int64_t> out;
  for (int i = 1; i <= n; ++i) out.push_back((down ? n + 1 - i : i) * kUnit);
  return out;
}

// Read-back values are rounded to the nearest step: 20,400 ns gives 20 µs, and anything shorter
// than a microsecond gives 1 µs. In the falling ramp of 120 the replies kept are 120, 118, .., 2,
// whose lower middle is 60. The minimum and maximum come from all replies: the 1 of the falling
// ramp and the 120 of the rising one are not among those kept for the median, yet both are
// expected.
INSTANTIATE_TEST_SUITE_P(
    RoundTrips, RoundTripTest,
    ::testing::Values(
        RoundTripCase{"OneReply", {20'400}, 20'000, 20'000, 20'000},
        RoundTripCase{"BelowAMicrosecondReadsAsOne", {1, 499}, 1'000, 1'000, 1'000},
        RoundTripCase{"ExactBelow512Us", {511'000, 3'000, 100'000}, 3'000, 100'000, 511'000},
        // 1,000 µs is 500 << 1; 1,001 rounds to 1,002 (501 << 1).
        RoundTripCase{"TwoMicrosecondStepsAbove512",
                      {1'000'000, 1'001'000, 1'000'999},
                      1'000'000,
                      1'002'000,
                      1'002'000},
        // 4 s = 4,000,000 µs: 9 significant bits, 488 << 13 = 3,997,696 µs.
        RoundTripCase{"FourSecondsWithin0.2Percent",
                      {4'000'000'000},
                      3'997'696'000,
                      3'997'696'000,
                      3'997'696'000},
        RoundTripCase{"LongerThan134SecondsStopsThere",
                      {500'000'000'000},
                      134'217'728'000,
                      134'217'728'000,
                      134'217'728'000},
        RoundTripCase{"LowerOfTheTwoMiddles", {4'000, 1'000, 3'000, 2'000}, 1'000, 2'000, 4'000},
        RoundTripCase{"ExactMedianOfSixtyFour", Ramp(64, false), kUnit, 32 * kUnit, 64 * kUnit},
        // 120 replies keep every second one: units 1, 3, .., 119; the lower
        // middle of those is 59, the true median 60.5.
        RoundTripCase{"EverySecondReplyBeyondSixtyFour", Ramp(120, false), kUnit, 59 * kUnit,
                      120 * kUnit},
        RoundTripCase{"EverySecondReplyFallingRoundTrips", Ramp(120, true), kUnit, 60 * kUnit,
                      120 * kUnit}),
    [](const auto& info) {
      // GoogleTest takes only letters, digits and underscores in a parameter's name, so the 0.2 in
      // one case becomes 0_2.
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == '.') ch = '_';
      return name;
    });

// Every round trip comes back within half a µs below 512 µs and 1/512 of
// itself above.
TEST(MinuteHistory, RoundTripsComeBackWithinTheirPrecision) {
  // A fixed seed gives the same 20,000 round trips on every run, so a failure can be repeated.
  std::uint64_t seed = 2026;
  for (int i = 0; i < 20000; ++i) {
    // A linear congruential step; the unsigned product wraps modulo 2^64, which is defined
    // behaviour.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift drops the low bits, the least random ones of such a generator, and leaves 44, so
    // the cast cannot turn negative. The + 1 keeps 0 out, which would count as no reply: the range
    // is 1 ns to 4 s.
    const auto rt = static_cast<std::int64_t>(seed >> 20) % 4'000'000'000 + 1;
    // A new history for each value makes the median that one reply.
    MinuteHistory history;
    history.Add(kNoon, rt, Fate::kReply);
    const std::int64_t back = *history.Buckets().back().median;
    // From 511.5 µs on, rounding reaches 512 µs, where the steps grow with the value. For 4 s the
    // tolerance is 7,812,500 + 500 ns, while the table above reads 4 s back 2,304,000 ns short.
    const double tolerance = rt < 511'500 ? 500.0 : static_cast<double>(rt) / 512.0 + 500.0;
    // Compared with at least 1,000 ns because shorter round trips read back as 1 µs: for 1 ns the
    // difference would otherwise be 999, beyond the 500 allowed.
    ASSERT_LE(std::abs(static_cast<double>(back - std::max<std::int64_t>(rt, 1000))), tolerance)
        << rt;
  }
}

// Round trips past what a minute keeps (about 134 s), up to the largest a
// caller can hand over, come back as that limit.
TEST(MinuteHistory, RoundTripsBeyondTheLimitComeBackAsTheLimit) {
  MinuteHistory limit;
  // 2^37 ns is about 137.4 s, already past the limit, so its read-back value is the limit itself.
  limit.Add(kNoon, std::int64_t{1} << 27 << 10, Fate::kReply);
  // The values next to INT64_MAX leave no room to round up by adding first, so they show that the
  // conversion does not overflow into a small or negative number.
  for (const std::int64_t rt : {std::int64_t{200'000'000'000}, INT64_MAX - 1, INT64_MAX}) {
    MinuteHistory history;
    history.Add(kNoon, rt, Fate::kReply);
    EXPECT_EQ(history.Buckets().back().max, limit.Buckets().back().max) << rt;
  }
}

TEST(MinuteHistory, OutageAndRouteChangeFlags) {
  MinuteHistory history;
  history.MarkOutage(kNoon, kNoon + 1h);  // nothing kept yet: nothing to mark
  // One reply in each of minutes 0 to 9; minute 9 stays open until a later result arrives.
  for (int m = 0; m < 10; ++m) history.Add(kNoon + std::chrono::minutes(m), 5 * kMs, Fate::kReply);
  history.MarkOutage(kNoon - 5min, kNoon + 2min + 59s);  // from before the run
  history.MarkOutage(kNoon + 8min, kNoon + 2h);          // into the open minute, not beyond
  history.MarkRouteChange(kNoon + 5min + 30s);
  history.MarkRouteChange(kNoon + 20min);  // later than the open minute: the open one
  const std::vector<MinuteBucket> b = history.Buckets();
  ASSERT_EQ(b.size(), 10u);
  // The first range is clipped to the run and covers minutes 0, 1 and 2, the last because it ends
  // at 2:59 within it. The second covers 8 and 9.
  const std::vector<bool> outage{true, true, true, false, false, false, false, false, true, true};
  const std::vector<bool> route{false, false, false, false, false, true, false, false, false, true};
  for (std::size_t i = 0; i < b.size(); ++i) {
    EXPECT_EQ(b[i].outage, outage[i]) << i;
    EXPECT_EQ(b[i].routeChange, route[i]) << i;
    // Marking a minute must leave its counts alone.
    EXPECT_EQ(b[i].replies, 1) << i;
  }
  // A result in minute 10 closes minute 9. The new bucket starts unmarked although the second
  // outage was given an end two hours after noon: a mark reaches only minutes that exist when it
  // is made.
  history.Add(kNoon + 10min, 0, Fate::kLost);
  EXPECT_TRUE(history.Buckets()[9].outage);  // closed with its flags
  EXPECT_FALSE(history.Buckets()[10].outage);
}

// One probe a second, with the minute's index in its round trip.
void FeedMinutes(MinuteHistory& history, int from, int to) {
  // The end is exclusive. Each minute gets 59 equal replies and one loss, the round trip of 0 in
  // its last second. The remainder by 400 keeps the multiple of kUnit at 400 or less, within the
  // range that reads back exactly.
  for (int m = from; m < to; ++m)
    for (int s = 0; s < 60; ++s)
      history.Add(kNoon + std::chrono::minutes(m) + std::chrono::seconds(s),
                  s == 59 ? 0 : (m % 400 + 1) * kUnit, Fate::kReply);
}

// One 64-bit word per minute, so an hour is 480 bytes and a day 11,520.
std::size_t Hours(std::size_t n) { return n * 60 * sizeof(std::uint64_t); }

TEST(MinuteHistory, MemoryGrowsAnHourAtATimeThenStaysFlat) {
  MinuteHistory history;
  const std::size_t bare = history.MemoryBytes();
  EXPECT_EQ(bare, sizeof(MinuteHistory));
  FeedMinutes(history, 0, 5);
  // Five minutes already take the storage of a whole hour.
  EXPECT_EQ(history.MemoryBytes(), bare + Hours(1));
  // Runs through minute 60, the first of the second hour, which is what brings the second block.
  FeedMinutes(history, 5, 61);
  EXPECT_EQ(history.MemoryBytes(), bare + Hours(2));
  FeedMinutes(history, 61, 24 * 60);
  const std::size_t day = history.MemoryBytes();
  EXPECT_EQ(day, bare + Hours(24));
  // A full day still fits, so nothing has been dropped; the loss starts with minute 1,440.
  EXPECT_FALSE(history.Truncated());
  EXPECT_EQ(history.KeptFrom(), kNoon);

  FeedMinutes(history, 24 * 60, 25 * 60);
  EXPECT_EQ(history.MemoryBytes(), day);
  EXPECT_TRUE(history.Truncated());
  // FirstMinute stays at the start of the run while KeptFrom moves on with the oldest minute still
  // held.
  EXPECT_EQ(history.FirstMinute(), kNoon);
  EXPECT_EQ(history.KeptFrom(), kNoon + 1h);

  const std::vector<MinuteBucket> b = history.Buckets();
  ASSERT_EQ(b.size(), MinuteHistory::kMinutes);
  EXPECT_EQ(b.front().start, kNoon + 1h);
  EXPECT_EQ(b.back().start, kNoon + 25h - 1min);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // The first hour was overwritten, so index 0 is now minute 60, with a median of 61 units.
    const int m = 60 + static_cast<int>(i);
    ASSERT_EQ(b[i].start, kNoon + std::chrono::minutes(m)) << i;
    EXPECT_EQ(b[i].replies, 59) << i;
    EXPECT_EQ(b[i].lost, 1) << i;
    EXPECT_EQ(b[i].median, (m % 400 + 1) * kUnit) << i;
  }
}

TEST(MinuteHistory, AGapAfterADayLeavesNoMinuteOfTheDayBefore) {
  MinuteHistory history;
  FeedMinutes(history, 0, 24 * 60 + 30);
  // 100 minutes without a result, then one: the 99 between had data a day ago.
  history.Add(kNoon + std::chrono::minutes(24 * 60 + 130), 3 * kMs, Fate::kReply);
  const std::vector<MinuteBucket> b = history.Buckets();
  ASSERT_EQ(b.size(), MinuteHistory::kMinutes);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Counted back from the last bucket, minute 1,570, so the first one is minute 131.
    const int m = 24 * 60 + 130 - static_cast<int>(b.size() - 1 - i);
    ASSERT_EQ(b[i].start, kNoon + std::chrono::minutes(m));
    // Minutes 131 to 1,469 and minute 1,570 had results. Those from 1,470 to 1,569 must be empty,
    // although minutes 30 to 129, exactly a day earlier, were fed.
    const bool fed = m < 24 * 60 + 30 || m == 24 * 60 + 130;
    EXPECT_EQ(b[i].Probes() > 0, fed) << "minute " << m;
  }
  EXPECT_EQ(b.back().median, 3 * kMs);
}

TEST(MinuteHistory, ALeapOfDaysKeepsADayOfEmptyBuckets) {
  MinuteHistory history;
  FeedMinutes(history, 0, 90);
  const std::size_t before = history.MemoryBytes();
  // The leap is longer than the day kept, so none of the 90 minutes fed before may show up in the
  // buckets.
  history.Add(kNoon + 72h, 3 * kMs, Fate::kReply);
  const std::vector<MinuteBucket> b = history.Buckets();
  ASSERT_EQ(b.size(), MinuteHistory::kMinutes);
  // Written as i + 1 < size so that the last bucket, the only one with a result, is left out.
  for (std::size_t i = 0; i + 1 < b.size(); ++i) EXPECT_EQ(b[i].Probes(), 0) << i;
  EXPECT_EQ(b.back().replies, 1);
  EXPECT_EQ(b.back().start, kNoon + 72h);
  // Three days pass in one step, yet memory may not go beyond one day's storage, nor, by the next
  // check, shrink.
  EXPECT_LE(history.MemoryBytes(), sizeof(MinuteHistory) + Hours(24));
  EXPECT_GE(history.MemoryBytes(), before);
}

}  // namespace
