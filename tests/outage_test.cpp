// Outages of a ping target: the log's figures and its bound, and a ping
// record that feeds every result to its state, outage log and minutes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hopvane/stats/outage_log.h"
#include "hopvane/stats/ping_stats.h"

namespace {

using namespace std::chrono_literals;
using hopvane::MinuteBucket;
using hopvane::MinuteHistory;
using hopvane::Outage;
using hopvane::OutageLog;
using hopvane::OutageSummary;
using hopvane::PingStats;
using hopvane::SleepClocks;
using hopvane::Transition;
using hopvane::UpDown;
using hopvane::WallTime;
using hopvane::probe::Fate;

// Checks outage records at two levels. Hand-made outages go straight into an OutageLog through
// Open and Update, and what the log reports is compared with figures worked out here. Then timed
// results go through PingStats::Add, which moves the target between up and down, keeps its own
// outage log and flags the minutes an outage covers. Times are offsets from one fixed noon, so the
// expected figures do not depend on the real clock.
const WallTime kNoon = std::chrono::sys_days{std::chrono::year{2026} / 5 / 1} + 12h;
constexpr std::int64_t kMs = 1'000'000;

WallTime At(std::chrono::seconds s) { return kNoon + s; }

// Both times are seconds after kNoon: Closed(10, 70, 12) runs from 12:00:10 to 12:01:10, lasts 60s
// and lost 12 probes. The final false marks it as ended.
Outage Closed(int from, int to, int lost) { return {At(from * 1s), At(to * 1s), lost, false}; }

// --- The log ----------------------------------------------------------------

struct LogCase {
  const char* name;
  std::vector<Outage> closed;     // opened and closed in turn
  std::optional<Outage> current;  // then opened and left under way
  OutageSummary want;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LogCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class LogTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogTest, Summary) {
  const LogCase& c = GetParam();
  OutageLog log;
  for (Outage o : c.closed) {
    // An outage is opened with no length yet and under way; Update then replaces that newest entry
    // with the finished one. Only the end and the flag are reset, so the loss count is already
    // final when opened.
    Outage opened = o;
    opened.ongoing = true;
    opened.to = opened.from;
    log.Open(opened);
    log.Update(o);
  }
  // No Update follows, so this entry is still the newest and under way when the summary is read.
  if (c.current) {
    log.Open(*c.current);
  }
  EXPECT_EQ(log.Summary(), c.want);
  std::vector<Outage> kept = c.closed;
  if (c.current) kept.push_back(*c.current);
  EXPECT_EQ(log.Kept(), kept);
}

const Outage kUnderWay{At(1000s), At(1100s), 20, true};

// The wanted summaries list count, total, longest and current. In the tie case the outages last
// 60s, 60s and 30s, 150s together; the second wins over the first with 13 losses against 12, while
// the 50 losses of the shortest do not help it. An outage under way counts with its length so far:
// 60s + 100s = 160s.
INSTANTIATE_TEST_SUITE_P(Outages, LogTest,
                         ::testing::Values(LogCase{"None", {}, std::nullopt, {}},
                                           LogCase{"OneClosed",
                                                   {Closed(10, 70, 12)},
                                                   std::nullopt,
                                                   {1, 60s, Closed(10, 70, 12), std::nullopt}},
                                           LogCase{"LongestByDurationThenByLost",
                                                   {Closed(10, 70, 12), Closed(100, 160, 13),
                                                    Closed(200, 230, 50)},
                                                   std::nullopt,
                                                   {3, 150s, Closed(100, 160, 13), std::nullopt}},
                                           LogCase{"TheOneUnderWayCountsInTotalAndLongest",
                                                   {Closed(10, 70, 12)},
                                                   kUnderWay,
                                                   {2, 160s, kUnderWay, kUnderWay}},
                                           LogCase{"AShortOneUnderWayIsNotTheLongest",
                                                   {Closed(10, 700, 12)},
                                                   Outage{At(1000s), At(1010s), 5, true},
                                                   {2, 700s, Closed(10, 700, 12),
                                                    Outage{At(1000s), At(1010s), 5, true}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutageLog, KeepsTheLatestAndCountsAll) {
  OutageLog log;
  // With the one opened after the loop, kKept + 45 outages go in. The oldest 45, numbers 0 to 44,
  // fall out, so the first one kept starts at 45 * 100s.
  const int n = static_cast<int>(OutageLog::kKept) + 44;
  for (int i = 0; i < n; ++i) {
    log.Open({At(i * 100s), At(i * 100s), 5, true});
    // Lengths cycle from 10s to 16s, below the 30s of the last outage, so that one has to come out
    // as the longest.
    log.Update(Closed(i * 100, i * 100 + 10 + i % 7, 5));
  }
  log.Open({At(n * 100s), At(n * 100s + 30s), 7, true});
  const std::vector<Outage> kept = log.Kept();
  ASSERT_EQ(kept.size(), OutageLog::kKept);
  EXPECT_EQ(log.Dropped(), 45);
  EXPECT_EQ(kept.front().from, At(45 * 100s));  // oldest first
  EXPECT_EQ(kept[kept.size() - 2].from, At((n - 1) * 100s));
  EXPECT_TRUE(kept.back().ongoing);
  EXPECT_EQ(log.Latest(2), (std::vector<Outage>{kept[kept.size() - 2], kept.back()}));
  EXPECT_LE(log.HeapBytes(), OutageLog::kKept * sizeof(Outage));

  // Count and total still include the 45 outages that were dropped, so they cannot be worked out
  // from Kept alone.
  const OutageSummary s = log.Summary();
  EXPECT_EQ(s.count, n + 1);
  std::chrono::nanoseconds total = 30s;
  for (int i = 0; i < n; ++i) total += std::chrono::seconds(10 + i % 7);
  EXPECT_EQ(s.total, total);
  EXPECT_EQ(s.longest, (Outage{At(n * 100s), At(n * 100s + 30s), 7, true}));

  // Ending the one under way after the ring wrapped ends that one.
  log.Update(Closed(n * 100, n * 100 + 40, 8));
  EXPECT_EQ(log.Kept().back(), Closed(n * 100, n * 100 + 40, 8));
  EXPECT_FALSE(log.Summary().current);
  EXPECT_EQ(log.Summary().longest, Closed(n * 100, n * 100 + 40, 8));
}

// --- The ping record ------------------------------------------------------

SleepClocks Awake(WallTime at) { return {at.time_since_epoch(), at.time_since_epoch()}; }

// A target that answers every second, is down from 12:01:30 to 12:04:10
// (probed every 5 s), and answers again.
struct Night {
  PingStats stats{kNoon};
  std::vector<Transition> transitions;

  // Add returns a transition only when a result changes the state, so the list holds changes, not
  // results. Run leaves the fate at kLost even for its replies: the positive round trip is what
  // makes them replies.
  void Feed(WallTime at, std::int64_t roundTrip, Fate fate = Fate::kLost) {
    if (auto t = stats.Add(at, roundTrip, fate, 0, Awake(at))) transitions.push_back(*t);
  }
  void Run() {
    for (int s = 0; s < 90; ++s) Feed(At(s * 1s), 10 * kMs);
    // Probes at 90s, 95s and so on to 245s make 32 losses.
    for (int s = 90; s < 250; s += 5) Feed(At(s * 1s), 0);
    for (int s = 250; s < 300; ++s) Feed(At(s * 1s), 10 * kMs);
  }
};

TEST(PingStatsOutages, EveryResultFeedsStateLogAndMinutes) {
  Night night;
  night.Run();
  ASSERT_EQ(night.transitions.size(), 2u);
  EXPECT_EQ(night.transitions[0].kind, Transition::Kind::kDown);
  EXPECT_EQ(night.transitions[0].at, At(110s));  // the fifth loss
  EXPECT_EQ(night.transitions[1].kind, Transition::Kind::kUp);
  EXPECT_EQ(night.transitions[1].at, At(252s));  // the third reply
  // The outage runs from the first loss at 90s to the first reply at 250s, 160s in all, not
  // between the confirming results at 110s and 252s.
  const Outage outage = Closed(90, 250, 32);
  EXPECT_EQ(night.transitions[1].outage, outage);

  const auto f = night.stats.Summary();
  EXPECT_EQ(f.outages, (OutageSummary{1, 160s, outage, std::nullopt}));
  EXPECT_EQ(night.stats.Outages().Kept(), std::vector<Outage>{outage});
  EXPECT_EQ(night.stats.TargetState(), UpDown::State::kUp);

  const std::vector<MinuteBucket> minutes = night.stats.Minutes().Buckets();
  ASSERT_EQ(minutes.size(), 5u);
  // The first minute ends before the outage starts. The last one is flagged although only its
  // first ten seconds belong to the outage.
  const bool flagged[] = {false, true, true, true, true};
  for (std::size_t i = 0; i < minutes.size(); ++i) EXPECT_EQ(minutes[i].outage, flagged[i]) << i;
  // From 12:01 to 12:02 there are 30 replies, one a second up to 89s, then losses at 90, 95, 100,
  // 105, 110 and 115s.
  EXPECT_EQ(minutes[1].replies, 30);
  EXPECT_EQ(minutes[1].lost, 6);
  EXPECT_EQ(minutes[2].lost, 12);
}

TEST(PingStatsOutages, WhileDownTheOutageGrowsAndItsMinutesAreFlagged) {
  PingStats stats(kNoon);
  stats.Add(At(0s), 10 * kMs);
  for (int s = 5; s <= 400; s += 5) stats.Add(At(s * 1s), 0);
  const auto f = stats.Summary();
  ASSERT_TRUE(f.outages.current);
  // While the target is down, the end of the outage is the latest loss: 80 losses from 5s to 400s,
  // 395s long.
  EXPECT_EQ(*f.outages.current, (Outage{At(5s), At(400s), 80, true}));
  EXPECT_EQ(f.outages.total, 395s);
  EXPECT_EQ(stats.TargetState(), UpDown::State::kDown);
  const auto minutes = stats.Minutes().Buckets();
  // 400s reaches into the seventh minute. The first is flagged too, as the outage starts 5s into
  // it.
  ASSERT_EQ(minutes.size(), 7u);
  for (const MinuteBucket& m : minutes) EXPECT_TRUE(m.outage);
}

TEST(PingStatsOutages, ThisComputersTroubleAndSuspendsMakeNoOutage) {
  PingStats stats(kNoon);
  stats.Add(At(0s), 10 * kMs, Fate::kReply, 0, Awake(At(0s)));
  std::chrono::nanoseconds slept = 0s;
  for (int s = 1; s < 100; ++s) {
    const WallTime at = At(s * 1s);
    // Every fourth result is lost across a suspend; the others are this computer's.
    if (s % 4 == 0) slept += 10min;
    const Fate fate = s % 4 == 0 ? Fate::kLost : (s % 2 ? Fate::kNotSent : Fate::kMaybeDropped);
    // The first clock runs ahead of the second by the time slept, and the gap grows by 10 minutes
    // with each lost result. That is how Add can tell that a suspend lies between two results.
    const SleepClocks clocks{at.time_since_epoch() + slept, at.time_since_epoch()};
    EXPECT_FALSE(stats.Add(at, 0, fate, 0, clocks)) << s;
  }
  EXPECT_EQ(stats.Summary().outages, OutageSummary{});
  EXPECT_EQ(stats.TargetState(), UpDown::State::kUp);
}

TEST(PingStatsOutages, AfterStopNoOutageStartsOrEnds) {
  PingStats stats(kNoon);
  // With these thresholds two losses, at 1s and 2s, are enough to bring the target down.
  stats.SetAlertThresholds({2, 1});
  stats.Add(At(0s), 10 * kMs);
  stats.Add(At(1s), 0);
  stats.Add(At(2s), 0);
  ASSERT_EQ(stats.TargetState(), UpDown::State::kDown);
  stats.StopAlerts();
  stats.Add(At(3s), 10 * kMs);
  // The reply at 3s must not end the open outage, and these 16 losses must neither extend it nor
  // start another. With the four earlier results they make the 20 sent.
  for (int s = 4; s < 20; ++s) stats.Add(At(s * 1s), 0);
  const auto f = stats.Summary();
  EXPECT_EQ(f.outages.count, 1);
  EXPECT_EQ(f.outages.current, (Outage{At(1s), At(2s), 2, true}));
  EXPECT_EQ(f.sent, 20);  // the figures still count
}

TEST(PingStatsOutages, ADaysMemoryIsExactAndFlat) {
  PingStats stats(kNoon);
  const auto feed = [&](int from, int to) {
    // Each hundredth result is a single loss, never enough in a row to start an outage, so the
    // outage log adds nothing to the memory measured.
    for (int s = from; s < to; ++s) stats.Add(At(s * 1s), s % 100 == 0 ? 0 : 20 * kMs);
  };
  feed(0, 300);
  EXPECT_EQ(stats.MemoryBytes(), sizeof(PingStats) + MinuteHistory::kGrowth * 8);
  feed(300, 24 * 3600);
  const std::size_t day = stats.MemoryBytes();
  EXPECT_EQ(day, sizeof(PingStats) + MinuteHistory::kMinutes * 8);
  // One hour more than a day must not add a byte: by then the minute history has reached its full
  // size.
  feed(24 * 3600, 25 * 3600);
  EXPECT_EQ(stats.MemoryBytes(), day);
}

}  // namespace
