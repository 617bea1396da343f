// The statistics of the endless views: the figures of known series worked
// out by hand, a million probes against exact integer sums, the history's
// precision and its limits, the last-hundred window, and the hops' route
// changes and address counts.

#include "hopvane/stats/ping_stats.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using hopvane::AddressCount;
using hopvane::HistorySample;
using hopvane::HopFigures;
using hopvane::HopStats;
using hopvane::LossRun;
using hopvane::PingFigures;
using hopvane::PingStats;
using hopvane::ProbeHistory;
using hopvane::WallTime;
using hopvane::probe::Fate;

// On a 10 ms tick, so that times a whole number of ticks later read back exactly.
const WallTime kStart = WallTime{} + 1'780'000'000s;

WallTime At(std::chrono::nanoseconds since) { return kStart + since; }

constexpr std::int64_t kMs = 1'000'000;

// --- Figures of short series, one probe a second from kStart -------------

struct ExpectedRoundTrip {
  std::int64_t last, min, max;
  double mean, stdev;
  std::optional<double> jitter;
};

struct Span {
  int from, to;  // seconds since kStart
  std::int64_t lost;
};

struct SeriesCase {
  const char* name;
  std::vector<std::int64_t> results;  // ns; 0 or less = lost
  std::optional<double> lossPercent;
  std::optional<ExpectedRoundTrip> roundTrip;
  std::optional<Span> current, longest;
  std::optional<int> lastReply, lastLoss;  // seconds since kStart
};

void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }

class SeriesTest : public ::testing::TestWithParam<SeriesCase> {};

void ExpectRun(const std::optional<LossRun>& got, const std::optional<Span>& want,
               const char* what) {
  ASSERT_EQ(got.has_value(), want.has_value()) << what;
  if (!want) return;
  EXPECT_EQ(got->from, At(want->from * 1s)) << what;
  EXPECT_EQ(got->to, At(want->to * 1s)) << what;
  EXPECT_EQ(got->Duration(), (want->to - want->from) * 1s) << what;
  EXPECT_EQ(got->lost, want->lost) << what;
}

void ExpectTime(const std::optional<WallTime>& got, const std::optional<int>& want,
                const char* what) {
  ASSERT_EQ(got.has_value(), want.has_value()) << what;
  if (want) {
    EXPECT_EQ(*got, At(*want * 1s)) << what;
  }
}

TEST_P(SeriesTest, Figures) {
  const SeriesCase& c = GetParam();
  PingStats stats(kStart - 5s);
  for (std::size_t i = 0; i < c.results.size(); ++i) stats.Add(At(i * 1s), c.results[i]);
  const PingFigures f = stats.Summary();

  EXPECT_EQ(f.start, kStart - 5s);
  EXPECT_EQ(f.sent, static_cast<std::int64_t>(c.results.size()));
  ASSERT_EQ(f.lossPercent.has_value(), c.lossPercent.has_value());
  if (c.lossPercent) {
    EXPECT_DOUBLE_EQ(*f.lossPercent, *c.lossPercent);
  }

  ASSERT_EQ(f.roundTrip.has_value(), c.roundTrip.has_value());
  if (c.roundTrip) {
    const auto& want = *c.roundTrip;
    EXPECT_EQ(f.replies, f.roundTrip->replies);
    EXPECT_EQ(f.roundTrip->last, want.last);
    EXPECT_EQ(f.roundTrip->min, want.min);
    EXPECT_EQ(f.roundTrip->max, want.max);
    EXPECT_NEAR(f.roundTrip->mean, want.mean, 1e-3);
    EXPECT_NEAR(f.roundTrip->stdev, want.stdev, 1e-3);
    ASSERT_EQ(f.roundTrip->jitter.has_value(), want.jitter.has_value());
    if (want.jitter) {
      EXPECT_NEAR(*f.roundTrip->jitter, *want.jitter, 1e-3);
    }
  } else {
    EXPECT_EQ(f.replies, 0);
  }

  ExpectRun(f.currentLoss, c.current, "current loss");
  ExpectRun(f.longestLoss, c.longest, "longest loss");
  ExpectTime(f.lastReply, c.lastReply, "last reply");
  ExpectTime(f.lastLoss, c.lastLoss, "last loss");
  EXPECT_EQ(stats.History().Size(), c.results.size());
}

INSTANTIATE_TEST_SUITE_P(
    Series, SeriesTest,
    ::testing::Values(SeriesCase{"NoProbe",
                                 {},
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt},
                      SeriesCase{"AllLost",
                                 {0, 0, -5, 0},
                                 100.0,
                                 std::nullopt,
                                 Span{0, 3, 4},
                                 Span{0, 3, 4},
                                 std::nullopt,
                                 3},
                      // One reply: no spread, and no jitter without a second reply.
                      SeriesCase{"OneReply",
                                 {7 * kMs},
                                 0.0,
                                 ExpectedRoundTrip{7 * kMs, 7 * kMs, 7 * kMs, 7e6, 0, std::nullopt},
                                 std::nullopt,
                                 std::nullopt,
                                 0,
                                 std::nullopt},
                      // Replies 10 14 12 20 16 ms: mean 72/5 = 14.4; deviations -4.4 -0.4
                      // -2.4 5.6 1.6, squares 19.36 0.16 5.76 31.36 2.56 = 59.2, /5 =
                      // 11.84, stdev 3.440930 ms. Jitter over successive replies, losses
                      // skipped: |14-10| |12-14| |20-12| |16-20| = 4 2 8 4, mean 4.5 ms.
                      // Loss 3 of 8. Runs: the loss at 1 s ends with the reply at 2 s; the
                      // losses at 4 and 5 s with the reply at 6 s, 2 s long.
                      SeriesCase{"KnownSeries",
                                 {10 * kMs, 0, 14 * kMs, 12 * kMs, 0, 0, 20 * kMs, 16 * kMs},
                                 37.5,
                                 ExpectedRoundTrip{16 * kMs, 10 * kMs, 20 * kMs, 14.4e6,
                                                   std::sqrt(11.84) * 1e6, 4.5e6},
                                 std::nullopt,
                                 Span{4, 6, 2},
                                 7,
                                 5},
                      // The ended run lasts until its reply (1..4 s, 3 s) and stays the
                      // longest beside the current one (5..6 s, until its latest loss).
                      SeriesCase{"EndedRunStaysLongest",
                                 {kMs, 0, 0, 0, kMs, 0, 0},
                                 5 * 100.0 / 7,
                                 ExpectedRoundTrip{kMs, kMs, kMs, 1e6, 0, 0.0},
                                 Span{5, 6, 2},
                                 Span{1, 4, 3},
                                 4,
                                 6},
                      SeriesCase{"OngoingRunIsLongest",
                                 {3 * kMs, 0, 5 * kMs, 0, 0, 0},
                                 4 * 100.0 / 6,
                                 ExpectedRoundTrip{5 * kMs, 3 * kMs, 5 * kMs, 4e6, 1e6, 2e6},
                                 Span{3, 5, 3},
                                 Span{3, 5, 3},
                                 2,
                                 5}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Who decided a probe: the network or this computer ------------------

// One result: a round trip (0 = none), the fate the prober gave it, and the
// errno of a failed send.
struct Result {
  std::int64_t roundTrip;
  Fate fate;
  int error = 0;
};

const Result kR{kMs, Fate::kReply};
const Result kL{0, Fate::kLost};
const Result kN{0, Fate::kNotSent, ENOBUFS};
const Result kU{0, Fate::kMaybeDropped};

struct FateCase {
  const char* name;
  std::vector<Result> results;  // one a second from kStart
  std::int64_t replies, lost, notSent, uncertain;
  std::optional<double> lossPercent, recentLossPercent;
  int recentLocal;
  std::optional<Span> current, longest;
  std::optional<int> lastLoss;
  int lastSendError;
  std::vector<Fate> history;  // as it reads back
};

void PrintTo(const FateCase& c, std::ostream* os) { *os << c.name; }

class FateTest : public ::testing::TestWithParam<FateCase> {};

TEST_P(FateTest, OnlyTheNetworksLossesCountAsLoss) {
  const FateCase& c = GetParam();
  PingStats stats(kStart);
  for (std::size_t i = 0; i < c.results.size(); ++i)
    stats.Add(At(i * 1s), c.results[i].roundTrip, c.results[i].fate, c.results[i].error);
  const PingFigures f = stats.Summary();
  EXPECT_EQ(f.sent, static_cast<std::int64_t>(c.results.size()));
  EXPECT_EQ(f.replies, c.replies);
  EXPECT_EQ(f.lost, c.lost);
  EXPECT_EQ(f.notSent, c.notSent);
  EXPECT_EQ(f.uncertain, c.uncertain);
  EXPECT_EQ(f.replies + f.lost + f.notSent + f.uncertain, f.sent);
  EXPECT_EQ(f.lossPercent, c.lossPercent);
  EXPECT_EQ(f.recentLossPercent, c.recentLossPercent);
  EXPECT_EQ(f.recentLocal, c.recentLocal);
  EXPECT_EQ(f.recentLost, c.lost);
  ExpectRun(f.currentLoss, c.current, "current loss");
  ExpectRun(f.longestLoss, c.longest, "longest loss");
  ExpectTime(f.lastLoss, c.lastLoss, "last loss");
  EXPECT_EQ(f.lastSendError, c.lastSendError);

  const std::vector<HistorySample> history = stats.History().Samples();
  ASSERT_EQ(history.size(), c.history.size());
  for (std::size_t i = 0; i < history.size(); ++i) {
    EXPECT_EQ(history[i].fate, c.history[i]) << i;
    EXPECT_EQ(history[i].roundTrip.has_value(), c.history[i] == Fate::kReply) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fates, FateTest,
    ::testing::Values(
        // Nothing left and nothing came back: no loss figure at all, not 100 %.
        FateCase{"OnlyLocal",
                 {kN, kU, {0, Fate::kNotSent, EPERM}},
                 0,
                 0,
                 2,
                 1,
                 std::nullopt,
                 std::nullopt,
                 3,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 EPERM,
                 {Fate::kNotSent, Fate::kMaybeDropped, Fate::kNotSent}},
        FateCase{"LocalAmongReplies",
                 {kR, kN, kR, kU, kR},
                 3,
                 0,
                 1,
                 1,
                 0.0,
                 0.0,
                 2,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 ENOBUFS,
                 {Fate::kReply, Fate::kNotSent, Fate::kReply, Fate::kMaybeDropped, Fate::kReply}},
        // Loss 1 of 4 that the network decided; the five sends that failed
        // are not in it.
        FateCase{"PercentLeavesOutLocal",
                 {kR, kR, kR, kL, kN, kN, kN, kN, kU},
                 3,
                 1,
                 4,
                 1,
                 25.0,
                 25.0,
                 5,
                 Span{3, 3, 1},
                 Span{3, 3, 1},
                 3,
                 ENOBUFS,
                 {Fate::kReply, Fate::kReply, Fate::kReply, Fate::kLost, Fate::kNotSent,
                  Fate::kNotSent, Fate::kNotSent, Fate::kNotSent, Fate::kMaybeDropped}},
        // A probe decided here neither ends the run nor adds to it: two
        // losses, from 1 s to the reply at 5 s.
        FateCase{"LocalInsideARun",
                 {kR, kL, kN, kU, kL, kR},
                 2,
                 2,
                 1,
                 1,
                 50.0,
                 50.0,
                 2,
                 std::nullopt,
                 Span{1, 5, 2},
                 4,
                 ENOBUFS,
                 {Fate::kReply, Fate::kLost, Fate::kNotSent, Fate::kMaybeDropped, Fate::kLost,
                  Fate::kReply}},
        // The network's latest word was a loss: it is still losing.
        FateCase{"LocalAfterALoss",
                 {kR, kL, kU, kU},
                 1,
                 1,
                 0,
                 2,
                 50.0,
                 50.0,
                 2,
                 Span{1, 1, 1},
                 Span{1, 1, 1},
                 1,
                 0,
                 {Fate::kReply, Fate::kLost, Fate::kMaybeDropped, Fate::kMaybeDropped}},
        // A round trip is a reply whatever the fate says; a "reply" without
        // one is a loss.
        FateCase{
            "RoundTripDecides",
            {{5 * kMs, Fate::kNotSent, ENOBUFS}, {5 * kMs, Fate::kMaybeDropped}, {0, Fate::kReply}},
            2,
            1,
            0,
            0,
            100.0 / 3,
            100.0 / 3,
            0,
            Span{2, 2, 1},
            Span{2, 2, 1},
            2,
            0,
            {Fate::kReply, Fate::kReply, Fate::kLost}}),
    [](const auto& info) { return std::string(info.param.name); });

// The last hundred: local results in it are left out of the recent loss too.
TEST(Fates, RecentLossLeavesOutLocal) {
  PingStats stats(kStart);
  for (int i = 0; i < 300; ++i) {
    const Result r = i < 200 ? kN : i % 4 == 0 ? kL : i % 4 == 1 ? kU : kR;
    stats.Add(At(i * 1s), r.roundTrip, r.fate, r.error);
  }
  const PingFigures f = stats.Summary();
  EXPECT_EQ(f.recentSent, 100);
  EXPECT_EQ(f.recentLost, 25);
  EXPECT_EQ(f.recentLocal, 25);
  EXPECT_DOUBLE_EQ(*f.recentLossPercent, 100.0 * 25 / 75);
  EXPECT_DOUBLE_EQ(*f.lossPercent, 100.0 * 25 / 75);
  EXPECT_EQ(f.notSent, 200);
}

// --- A million probes ---------------------------------------------------

// One probe a second, every tenth lost, the replies 1 s plus noise in
// [0, noise). Mean, deviation and jitter are checked against exact integer
// sums of the noise; sums of squares of the round trips themselves (1e18 ns²
// each, their mean off by some 100 ns²) could not tell a deviation of 10 ns
// from none.
class MillionTest : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(MillionTest, FiguresStayExactAndTheHistoryBounded) {
  const std::int64_t noise = GetParam();
  constexpr std::int64_t kProbes = 1'000'000;
  constexpr std::int64_t kBase = 1'000'000'000;
  std::vector<std::int64_t> results(kProbes);
  std::uint64_t lcg = 12345;
  for (std::int64_t i = 0; i < kProbes; ++i) {
    lcg = lcg * 6364136223846793005u + 1442695040888963407u;
    results[i] = i % 10 == 9 ? 0 : kBase + static_cast<std::int64_t>((lcg >> 33) % noise);
  }

  PingStats stats(kStart);
  std::int64_t n = 0, sum = 0, min = noise, max = -1, jitterSum = 0, previous = -1;
  long double squares = 0;
  for (std::int64_t i = 0; i < kProbes; ++i) {
    stats.Add(At(i * 1s), results[i]);
    if (results[i] == 0) continue;
    const std::int64_t x = results[i] - kBase;
    ++n;
    sum += x;
    squares += static_cast<long double>(x) * x;
    min = std::min(min, x);
    max = std::max(max, x);
    if (previous >= 0) jitterSum += std::abs(x - previous);
    previous = x;
  }
  const long double mean = static_cast<long double>(sum) / n;
  const double stdev = static_cast<double>(std::sqrt(squares / n - mean * mean));

  const PingFigures f = stats.Summary();
  EXPECT_EQ(f.sent, kProbes);
  EXPECT_EQ(f.replies, n);
  EXPECT_DOUBLE_EQ(*f.lossPercent, 10.0);
  EXPECT_EQ(f.recentSent, 100);
  EXPECT_EQ(f.recentLost, 10);
  ASSERT_TRUE(f.roundTrip);
  EXPECT_EQ(f.roundTrip->min, kBase + min);
  EXPECT_EQ(f.roundTrip->max, kBase + max);
  EXPECT_NEAR(f.roundTrip->mean - kBase, static_cast<double>(mean), 1e-6);
  EXPECT_NEAR(f.roundTrip->stdev, stdev, 1e-6);
  EXPECT_NEAR(*f.roundTrip->jitter, static_cast<double>(jitterSum) / (n - 1), 1e-6);
  // Every run is one loss ended a second later; the first of them stays longest.
  ExpectRun(f.longestLoss, Span{9, 10, 1}, "longest loss");
  const int last = static_cast<int>(kProbes - 1);
  ExpectRun(f.currentLoss, Span{last, last, 1}, "current loss");

  const std::vector<HistorySample> history = stats.History().Samples();
  ASSERT_EQ(history.size(), ProbeHistory::kCapacity);
  for (std::size_t k = 0; k < history.size(); ++k) {
    const std::int64_t i = kProbes - static_cast<std::int64_t>(history.size() - k);
    ASSERT_EQ(history[k].at, At(i * 1s)) << i;
    ASSERT_EQ(history[k].roundTrip.has_value(), results[i] != 0) << i;
    if (results[i] != 0) {
      ASSERT_NEAR(*history[k].roundTrip, results[i], 500 + (results[i] + 500) / 8192) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Noise, MillionTest, ::testing::Values(3, 1'000'000));

// --- The history's encoding ---------------------------------------------

std::optional<std::int64_t> RoundTripBack(std::int64_t roundTrip) {
  ProbeHistory history;
  history.Add(kStart, roundTrip);
  return history.Samples().at(0).roundTrip;
}

// Every magnitude from 1 ns to past the largest code, and the edges of the
// exponents: within 0.5 µs + 1/8192 (the half µs and the half step of 13
// significant bits, the latter measured on the rounded µs), never 0, and
// never smaller for a larger round trip.
TEST(ProbeHistory, RoundTripsComeBackWithinTheirPrecision) {
  std::set<std::int64_t> values{1,
                                499,
                                500,
                                999,
                                1'000,
                                4'095'499,
                                4'095'500,
                                8'191'499,
                                8'191'500,
                                8'192'000,
                                16'383'500,
                                16'384'499,
                                16'384'500,
                                ProbeHistory::kMaxRoundTrip - 1,
                                ProbeHistory::kMaxRoundTrip,
                                ProbeHistory::kMaxRoundTrip + 1,
                                1'000'000'000'000,
                                std::numeric_limits<std::int64_t>::max()};
  for (double v = 1; v < 1e12; v *= 1.0007) values.insert(static_cast<std::int64_t>(v));

  std::int64_t previous = 0;
  for (const std::int64_t v : values) {
    const auto back = RoundTripBack(v);
    ASSERT_TRUE(back) << v;
    ASSERT_GE(*back, 1) << v;
    ASSERT_GE(*back, previous) << v;
    previous = *back;
    if (v >= ProbeHistory::kMaxRoundTrip) {
      ASSERT_EQ(*back, ProbeHistory::kMaxRoundTrip) << v;
    } else {
      ASSERT_LE(std::abs(*back - v), 500 + (v + 500) / 8192) << v;
    }
  }
  for (const std::int64_t lost :
       {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()})
    EXPECT_EQ(RoundTripBack(lost), std::nullopt) << lost;
}

struct TimesCase {
  const char* name;
  std::vector<std::chrono::nanoseconds> at;    // since kStart
  std::vector<std::chrono::nanoseconds> back;  // since kStart
};

void PrintTo(const TimesCase& c, std::ostream* os) { *os << c.name; }

class HistoryTimesTest : public ::testing::TestWithParam<TimesCase> {};

TEST_P(HistoryTimesTest, TimesComeBackAsDocumented) {
  const TimesCase& c = GetParam();
  ProbeHistory history;
  for (std::size_t i = 0; i < c.at.size(); ++i)
    history.Add(At(c.at[i]), i % 2 == 0 ? static_cast<std::int64_t>(i + 1) * kMs : 0);
  const std::vector<HistorySample> samples = history.Samples();
  ASSERT_EQ(samples.size(), c.back.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].at, At(c.back[i])) << i;
    EXPECT_EQ(samples[i].roundTrip.has_value(), i % 2 == 0) << i;
  }
}

constexpr std::chrono::nanoseconds kMaxGap = ProbeHistory::kMaxGap;

INSTANTIATE_TEST_SUITE_P(Times, HistoryTimesTest,
                         ::testing::Values(
                             // Floored to the 10 ms tick; several probes may share one.
                             TimesCase{"FlooredToTheTick",
                                       {0ms, 3ms, 9'999'999ns, 10ms, 1'234'567'891ns, 1'240ms},
                                       {0ms, 0ms, 0ms, 10ms, 1'230ms, 1'240ms}},
                             TimesCase{"LongestGapIsExact",
                                       {0s, 1s, 1s + kMaxGap, 2s + kMaxGap},
                                       {0s, 1s, 1s + kMaxGap, 2s + kMaxGap}},
                             // An hour without probes: the newest keep their times, the ones
                             // before the gap come back kMaxGap before the sample after it.
                             TimesCase{
                                 "LongerGapSaturates",
                                 {0s, 1s, 1h + 1s, 1h + 2s},
                                 {1h + 1s - kMaxGap - 1s, 1h + 1s - kMaxGap, 1h + 1s, 1h + 2s}},
                             // The clock steps back 5 s: the samples before come back 5 s earlier.
                             TimesCase{"ClockStepsBack", {0s, 10s, 5s, 6s}, {-5s, 5s, 5s, 6s}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeHistory, KeepsTheLatestInOrderOnceFull) {
  ProbeHistory history;
  const std::size_t total = ProbeHistory::kCapacity * 2 + 7;
  for (std::size_t i = 0; i < total; ++i)
    history.Add(At(i * 100ms), static_cast<std::int64_t>(i + 1) * 1'000);
  const std::vector<HistorySample> samples = history.Samples();
  ASSERT_EQ(samples.size(), ProbeHistory::kCapacity);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const std::size_t i = total - ProbeHistory::kCapacity + k;
    EXPECT_EQ(samples[k], (HistorySample{At(i * 100ms), static_cast<std::int64_t>(i + 1) * 1'000}))
        << i;
  }
}

// --- The last hundred probes --------------------------------------------

struct WindowCase {
  const char* name;
  int probes;
  std::set<int> lost;  // indices
  int recentSent, recentLost;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class WindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, CountsTheLastHundred) {
  const WindowCase& c = GetParam();
  PingStats stats(kStart);
  for (int i = 0; i < c.probes; ++i) stats.Add(At(i * 1s), c.lost.contains(i) ? 0 : kMs);
  const PingFigures f = stats.Summary();
  EXPECT_EQ(f.recentSent, c.recentSent);
  EXPECT_EQ(f.recentLost, c.recentLost);
  ASSERT_TRUE(f.recentLossPercent);
  EXPECT_DOUBLE_EQ(*f.recentLossPercent, 100.0 * c.recentLost / c.recentSent);
}

std::set<int> Range(int from, int to) {
  std::set<int> out;
  for (int i = from; i < to; ++i) out.insert(i);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowTest,
    ::testing::Values(WindowCase{"FewerThanAHundred", 30, {0, 10, 29}, 30, 3},
                      WindowCase{"OldestInside", 250, {150}, 100, 1},
                      WindowCase{"JustOutside", 250, {149}, 100, 0},
                      WindowCase{"AllOfTheLastHundred", 300, Range(200, 300), 100, 100},
                      WindowCase{"LossesLongGone", 1000, Range(0, 900), 100, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Hops -----------------------------------------------------------------

// Addresses of routers a hop's probes can meet.
const std::string kA = "192.0.2.1", kB = "192.0.2.2", kC = "198.51.100.3", kD = "198.51.100.4";

// A run as its probes' senders; "" = no answer. Every answer takes 1 ms.
using Senders = std::vector<std::string>;

std::vector<hopvane::HopProbe> ProbesOf(const Senders& senders) {
  std::vector<hopvane::HopProbe> probes;
  for (const std::string& sender : senders) probes.push_back({sender, sender.empty() ? 0 : kMs});
  return probes;
}

struct RouteCase {
  const char* name;
  std::vector<Senders> runs;  // one run a second
  std::int64_t changes;
  std::optional<int> lastChange;  // seconds since kStart
  Senders previous, route;        // the route before the last change, and now
  std::vector<AddressCount> addresses;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class RouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTest, CountsRouteChanges) {
  const RouteCase& c = GetParam();
  HopStats hop;
  for (std::size_t i = 0; i < c.runs.size(); ++i) hop.AddRun(At(i * 1s), ProbesOf(c.runs[i]));
  const HopFigures f = hop.Summary();
  EXPECT_EQ(f.routeChanges, c.changes);
  ExpectTime(f.lastRouteChange, c.lastChange, "last route change");
  EXPECT_EQ(f.previousRoute, c.previous);
  EXPECT_EQ(f.route, c.route);
  EXPECT_EQ(f.addresses, c.addresses);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, RouteTest,
    ::testing::Values(
        // One router a hop.
        RouteCase{"Stable", {{kA, kA, kA}, {kA, kA, kA}, {kA, kA, kA}}, 0, {}, {}, {kA}, {{kA, 3}}},
        RouteCase{"OneChange",
                  {{kA, kA, kA}, {kA, kA, kA}, {kB, kB, kB}, {kB, kB, kB}},
                  1,
                  2,
                  {kA},
                  {kB},
                  {{kA, 2}, {kB, 2}}},
        RouteCase{"SilentRunBetween",
                  {{kA, kA, kA}, {"", "", ""}, {kB, kB, kB}},
                  1,
                  2,
                  {kA},
                  {kB},
                  {{kA, 1}, {kB, 1}}},
        RouteCase{"SilentRunIsNoChange",
                  {{kA, kA, kA}, {"", "", ""}, {kA, kA, kA}},
                  0,
                  {},
                  {},
                  {kA},
                  {{kA, 2}}},
        RouteCase{
            "SilentFirst", {{"", "", ""}, {"", "", ""}, {kA, kA, kA}}, 0, {}, {}, {kA}, {{kA, 1}}},
        RouteCase{"BackAndForth",
                  {{kA, kA, kA}, {kB, kB, kB}, {kA, kA, kA}},
                  2,
                  2,
                  {kB},
                  {kA},
                  {{kA, 2}, {kB, 1}}},
        RouteCase{"LostProbeIsNoChange", {{kA, kA, kA}, {kA, "", kA}}, 0, {}, {}, {kA}, {{kA, 2}}},
        RouteCase{"NewRouterDespiteLoss",
                  {{kA, kA, kA}, {"", kB, ""}},
                  1,
                  1,
                  {kA},
                  {kB},
                  {{kA, 1}, {kB, 1}}},
        // Two routers sharing the hop probe by probe: the last answer flips
        // between them, the set does not.
        RouteCase{"AlternatingProbes",
                  {{kA, kB, kA}, {kB, kA, kB}, {kA, kB, kA}, {kB, kA, kB}},
                  0,
                  {},
                  {},
                  {kA, kB},
                  {{kA, 4}, {kB, 4}}},
        RouteCase{"LostProbeHidesOneOfThePair",
                  {{kA, kB, kA}, {kA, "", kA}, {"", kB, ""}, {kB, kA, kB}},
                  0,
                  {},
                  {},
                  {kA, kB},
                  {{kA, 3}, {kB, 3}}},
        RouteCase{
            "SharingEnds", {{kA, kB, kA}, {kA, kA, kA}}, 1, 1, {kA, kB}, {kA}, {{kA, 2}, {kB, 1}}},
        RouteCase{"SharingBegins",
                  {{kA, kA, kA}, {kA, kB, kA}, {kB, kA, kB}},
                  1,
                  1,
                  {kA},
                  {kA, kB},
                  {{kA, 3}, {kB, 2}}},
        RouteCase{"PairReplaced",
                  {{kA, kB, kA}, {kC, kD, kC}},
                  1,
                  1,
                  {kA, kB},
                  {kC, kD},
                  {{kA, 1}, {kB, 1}, {kC, 1}, {kD, 1}}},
        RouteCase{"OneOfThePairReplaced",
                  {{kA, kB, kA}, {kA, kC, kA}},
                  1,
                  1,
                  {kA, kB},
                  {kA, kC},
                  {{kA, 2}, {kB, 1}, {kC, 1}}},
        RouteCase{"NewRouterBesideALoss",
                  {{kA, kB, kA}, {kA, "", kC}},
                  1,
                  1,
                  {kA, kB},
                  {kA, kC},
                  {{kA, 2}, {kB, 1}, {kC, 1}}},
        // A loss keeps the route; the full run after it tells.
        RouteCase{"FullRunAfterALoss",
                  {{kA, kB, kA}, {kA, "", ""}, {kA, kA, kA}},
                  1,
                  2,
                  {kA, kB},
                  {kA},
                  {{kA, 3}, {kB, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Replies 10 12 11 13 9 ms over three runs: mean 11, squares of the
// deviations 1 1 0 4 4 = 10, /5 = 2, stdev sqrt(2) ms; jitter across the
// runs |2| |1| |2| |4| = 9/4 = 2.25 ms. Four of nine probes lost.
TEST(HopStats, CountsProbesAndRoundTripsAcrossRuns) {
  HopStats hop;
  EXPECT_FALSE(hop.Summary().lossPercent);
  EXPECT_FALSE(hop.Summary().roundTrip);

  const std::vector<hopvane::HopProbe> first{{kA, 10 * kMs}, {}, {kA, 12 * kMs}},
      silent{{}, {}, {}}, third{{kC, 11 * kMs}, {kC, 13 * kMs}, {kC, 9 * kMs}};
  hop.AddRun(At(0s), first);
  hop.AddRun(At(1s), silent);
  hop.AddRun(At(2s), third);
  const HopFigures f = hop.Summary();
  EXPECT_EQ(f.runs, 3);
  EXPECT_EQ(f.probes, 9);
  EXPECT_EQ(f.answers, 5);
  EXPECT_DOUBLE_EQ(*f.lossPercent, 400.0 / 9);
  ASSERT_TRUE(f.roundTrip);
  EXPECT_EQ(f.roundTrip->min, 9 * kMs);
  EXPECT_EQ(f.roundTrip->max, 13 * kMs);
  EXPECT_EQ(f.roundTrip->last, 9 * kMs);
  EXPECT_NEAR(f.roundTrip->mean, 11e6, 1e-3);
  EXPECT_NEAR(f.roundTrip->stdev, std::sqrt(2.0) * 1e6, 1e-3);
  EXPECT_NEAR(*f.roundTrip->jitter, 2.25e6, 1e-3);
  EXPECT_EQ(f.addresses, (std::vector<AddressCount>{{kA, 1}, {kC, 1}}));
}

// A hop's minutes count its probes, answered or not, and flag the minute of
// a route change; an unexpected message (no round trip) is no answer.
TEST(HopStats, MinutesCountProbesAndFlagRouteChanges) {
  HopStats hop;
  const std::vector<hopvane::HopProbe> a{{kA, 10 * kMs}, {}, {kA, 12 * kMs}},
      b{{kB, 16 * kMs}, {kB, 0}, {kB, 24 * kMs}};
  hop.AddRun(At(0s), a);
  hop.AddRun(At(5s), a);
  hop.AddRun(At(300s), b);  // a change, minutes later
  const auto minutes = hop.Minutes().Buckets();
  ASSERT_GE(minutes.size(), 5u);
  int replies = 0, lost = 0;
  for (const auto& m : minutes) {
    replies += m.replies;
    lost += m.lost;
    const bool holdsChange = m.start <= At(300s) && At(300s) < m.start + std::chrono::minutes(1);
    EXPECT_EQ(m.routeChange, holdsChange);
    if (holdsChange) {
      EXPECT_EQ(m.min, 16 * kMs);
      EXPECT_EQ(m.max, 24 * kMs);
    }
  }
  EXPECT_EQ(replies, 6);
  EXPECT_EQ(lost, 3);
}

// The hop's address is the last probe's that was answered, whatever the run
// after it; an unexpected message names its sender without a round trip.
TEST(HopStats, AddressIsTheLatestAnswer) {
  HopStats hop;
  const std::vector<hopvane::HopProbe> first{{kA, kMs}, {kB, 0}, {}}, silent{{}, {}, {}};
  hop.AddRun(At(0s), first);
  hop.AddRun(At(1s), silent);
  const HopFigures f = hop.Summary();
  EXPECT_EQ(f.address, kB);
  EXPECT_EQ(f.route, (Senders{kA, kB}));
  EXPECT_EQ(f.answers, 1);
  EXPECT_EQ(f.probes, 6);
}

// Twenty addresses, then two seen before: the first sixteen are kept in the
// order seen, the runs of the others only counted, and every change counts.
TEST(HopStats, KeepsAtMostSixteenAddresses) {
  HopStats hop;
  std::vector<int> order;
  for (int a = 0; a < 20; ++a) order.push_back(a);
  order.push_back(3);
  order.push_back(18);
  for (std::size_t i = 0; i < order.size(); ++i)
    hop.AddRun(At(i * 1s), ProbesOf({"198.51.100." + std::to_string(order[i])}));

  const HopFigures f = hop.Summary();
  ASSERT_EQ(f.addresses.size(), HopStats::kMaxAddresses);
  for (std::size_t a = 0; a < f.addresses.size(); ++a) {
    EXPECT_EQ(f.addresses[a].address, "198.51.100." + std::to_string(a));
    EXPECT_EQ(f.addresses[a].runs, a == 3 ? 2 : 1) << a;
  }
  EXPECT_EQ(f.otherRuns, 5);
  EXPECT_EQ(f.routeChanges, 21);
  EXPECT_EQ(f.previousRoute, Senders{"198.51.100.3"});
  EXPECT_EQ(f.route, Senders{"198.51.100.18"});
  EXPECT_EQ(f.address, "198.51.100.18");
}

}  // namespace
