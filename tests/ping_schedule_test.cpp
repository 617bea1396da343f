// The live views' per-target schedule under a fake clock: the order of
// probes, results and wipes, the pauses, the wrap after the last column, and
// the spread of the first probes.

#include "hopvane/probe/ping_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using hopvane::probe::Clock;
using hopvane::probe::kPingColumns;
using hopvane::probe::PingEvent;
using hopvane::probe::PingSchedule;
using Kind = PingEvent::Kind;

const Clock::time_point kStart{};

// Plays one target whose every probe ends after `answer` with `roundTrip`,
// stepping the fake clock from due time to due time. Returns what happened,
// with the times of the probes.
struct Played {
  std::vector<Clock::duration> probes;  // since kStart
  std::vector<std::pair<Clock::duration, PingEvent>> events;
};

Played Play(Clock::duration answer, std::int64_t roundTrip, Clock::duration until) {
  PingSchedule schedule(1, kStart);
  Played played;
  std::vector<std::size_t> probes;
  std::vector<PingEvent> events;
  while (auto due = schedule.NextDue()) {
    if (*due - kStart > until) break;
    probes.clear();
    events.clear();
    schedule.TakeDue(*due, probes, events);
    for (const auto& e : events) played.events.emplace_back(*due - kStart, e);
    for (const std::size_t k : probes) {
      played.probes.push_back(*due - kStart);
      events.clear();
      schedule.Finished(k, *due + answer, roundTrip, events);
      for (const auto& e : events) played.events.emplace_back(*due + answer - kStart, e);
    }
  }
  return played;
}

TEST(PingSchedule, AnsweringTargetIsProbedOnceASecondPlusItsRoundTrip) {
  const Played played = Play(3ms, 3'000'001, 10s);
  ASSERT_GE(played.probes.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(played.probes[i], i * 1003ms) << i;
  for (std::size_t i = 0; i < 9; ++i) {
    const PingEvent& e = played.events[i].second;
    EXPECT_EQ(e.kind, Kind::kResult);
    EXPECT_EQ(e.column, static_cast<int>(i));
    EXPECT_EQ(e.roundTrip, 3'000'001);
  }
}

TEST(PingSchedule, SilentTargetIsProbedEveryFiveSeconds) {
  const Played played = Play(4s, 0, 30s);
  ASSERT_GE(played.probes.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(played.probes[i], i * 5s) << i;
  EXPECT_EQ(played.events.front().second.roundTrip, 0);
}

// After the 14th result: a second, the wipe, a second, the next probe in
// column 0. A probe that fails at once comes back every second.
TEST(PingSchedule, WipesAfterTheLastColumnAndStartsAgainInTheFirst) {
  const Played played = Play(0ms, 0, 20s);
  ASSERT_GE(played.probes.size(), 16u);
  for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(played.probes[i], i * 1s) << i;
  EXPECT_EQ(played.probes[14], 15s);  // the extra second of the wipe
  EXPECT_EQ(played.probes[15], 16s);

  std::vector<std::pair<Clock::duration, PingEvent>> want;
  for (int c = 0; c < kPingColumns; ++c) want.push_back({c * 1s, {0, Kind::kResult, c, 0}});
  want.push_back({14s, {0, Kind::kWipe, 0, 0}});
  want.push_back({15s, {0, Kind::kResult, 0, 0}});
  want.push_back({16s, {0, Kind::kResult, 1, 0}});
  ASSERT_GE(played.events.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(played.events[i].first, want[i].first) << i;
    EXPECT_EQ(played.events[i].second, want[i].second) << i;
  }
}

TEST(PingSchedule, NothingIsDueWhileTheProbeWaitsForItsResult) {
  PingSchedule schedule(1, kStart);
  std::vector<std::size_t> probes;
  std::vector<PingEvent> events;
  schedule.TakeDue(kStart, probes, events);
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_FALSE(schedule.NextDue());
  probes.clear();
  schedule.TakeDue(kStart + 1h, probes, events);
  EXPECT_TRUE(probes.empty());
  // A result for a target that is not waiting (late, or twice) changes nothing.
  schedule.Finished(0, kStart + 1s, 5, events);
  schedule.Finished(0, kStart + 2s, 7, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].roundTrip, 5);
  EXPECT_EQ(schedule.NextDue(), kStart + 2s);
}

// A result keeps who decided it and when the probe left; a reply decides
// alone, whatever the prober thought of it.
TEST(PingSchedule, ResultsKeepTheirFateAndSendTime) {
  using hopvane::probe::Fate;
  using hopvane::probe::ProbeResult;
  struct Case {
    ProbeResult result;
    PingEvent want;
  };
  const Case cases[] = {
      {{250'000, Fate::kReply, 11, 0}, {0, Kind::kResult, 0, 250'000, Fate::kReply, 11, 0}},
      {{250'000, Fate::kMaybeDropped, 12, 0}, {0, Kind::kResult, 0, 250'000, Fate::kReply, 12, 0}},
      {{0, Fate::kLost, 13, 0}, {0, Kind::kResult, 0, 0, Fate::kLost, 13, 0}},
      {{0, Fate::kReply, 14, 0}, {0, Kind::kResult, 0, 0, Fate::kLost, 14, 0}},
      {{0, Fate::kNotSent, 15, 105}, {0, Kind::kResult, 0, 0, Fate::kNotSent, 15, 105}},
      {{0, Fate::kMaybeDropped, 16, 105}, {0, Kind::kResult, 0, 0, Fate::kMaybeDropped, 16, 0}},
      {{-3, Fate::kLost, 17, 0}, {0, Kind::kResult, 0, 0, Fate::kLost, 17, 0}},
  };
  for (const Case& c : cases) {
    PingSchedule schedule(1, kStart);
    std::vector<std::size_t> probes;
    std::vector<PingEvent> events;
    schedule.TakeDue(kStart, probes, events);
    schedule.Finished(0, kStart + 1ms, c.result, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], c.want) << c.result.sentAt;
  }
}

struct SpreadCase {
  std::size_t targets;
  Clock::duration lastStart;  // when the last group's first probe is due
};

class SpreadTest : public ::testing::TestWithParam<SpreadCase> {};

// Groups of 50 start together; the groups spread over the first second, at
// most 50 ms apart.
TEST_P(SpreadTest, FirstProbesGoOutInGroupsOverTheFirstSecond) {
  const auto [targets, lastStart] = GetParam();
  PingSchedule schedule(targets, kStart);
  std::vector<std::size_t> probes;
  std::vector<PingEvent> events;
  std::vector<Clock::duration> starts(targets);
  while (auto due = schedule.NextDue()) {
    const std::size_t before = probes.size();
    schedule.TakeDue(*due, probes, events);
    for (std::size_t i = before; i < probes.size(); ++i) starts[probes[i]] = *due - kStart;
  }
  ASSERT_EQ(probes.size(), targets);
  for (std::size_t k = 0; k < targets; ++k) EXPECT_EQ(starts[k], starts[k - k % 50]) << k;
  EXPECT_EQ(starts.back(), lastStart);
  EXPECT_LT(starts.back(), 1s);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SpreadTest,
                         ::testing::Values(SpreadCase{1, 0ms}, SpreadCase{50, 0ms},
                                           SpreadCase{51, 50ms}, SpreadCase{1000, 950ms},
                                           SpreadCase{10000, 199 * 5ms}));

}  // namespace
