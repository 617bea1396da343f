// Gathering targets' transitions into batches under a fake clock, and the
// texts of the batches.

#include "hopvane/stats/alert_batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using hopvane::AlertBatch;
using hopvane::AlertEntry;
using hopvane::AlertGatherer;
using hopvane::Outage;
using hopvane::Transition;
using hopvane::WallTime;
using Clock = AlertGatherer::Clock;

// Times given to the gatherer are offsets from this point, so the tests run without sleeping. They
// are separate from kNight, from which the outage times in the texts are counted.
const Clock::time_point kT0 = Clock::time_point{} + 1000h;
// 02:13:05 UTC.
const WallTime kNight = std::chrono::sys_days{std::chrono::year{2026} / 5 / 2} + 2h + 13min + 5s;

// Stands in for the time formatter AlertText is given, so the expected texts don't depend on the
// machine's time zone. Subtracting the day's midnight leaves the time of day: 7985 s becomes
// 02:13:05.
std::string Utc(WallTime at) {
  const auto s =
      std::chrono::floor<std::chrono::seconds>(at - std::chrono::floor<std::chrono::days>(at));
  const std::chrono::hh_mm_ss hms{s};
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return text;
}

std::string Name(std::size_t i) { return "198.51.100." + std::to_string(i % 256); }

// Starts cycle through three seconds: targets 0, 1 and 2 begin at 02:13:05, :06 and :07, target 3
// at :05 again. The transition comes 25 s after the start, so a text that showed its time instead
// of the outage's start would not match.
Transition Down(std::size_t i) {
  const WallTime from = kNight + std::chrono::seconds(i % 3);
  return {Transition::Kind::kDown, from + 25s, Outage{from, from + 25s, 5, true}};
}

// The transition is stamped 3 s after the outage ends, so its time minus the start is not the
// outage's length.
Transition Up(std::chrono::seconds length) {
  return {Transition::Kind::kUp, kNight + length + 3s, Outage{kNight, kNight + length, 9, false}};
}

TEST(AlertGatherer, TenThousandSimultaneousDownsAreOneBatch) {
  AlertGatherer g;
  EXPECT_FALSE(g.NextDue());
  // As the engine reports them: spread over the second of their fifth loss.
  for (std::size_t i = 0; i < 10000; ++i)
    g.Add(i, Name(i), Down(i), kT0 + std::chrono::microseconds(i * 100));
  // The window runs from the first transition, not the last: the adds spread over 999.9 ms, yet
  // the batch is due 2 s after target 0.
  EXPECT_EQ(g.NextDue(), kT0 + 2s);
  // One millisecond early gives nothing, and asking early must not use up the batch.
  EXPECT_TRUE(g.TakeDue(kT0 + 1999ms).empty());
  const std::vector<AlertBatch> batches = g.TakeDue(kT0 + 2s);
  ASSERT_EQ(batches.size(), 1u);
  const AlertBatch& b = batches.front();
  EXPECT_EQ(b.kind, Transition::Kind::kDown);
  EXPECT_EQ(b.count, 10000);
  EXPECT_FALSE(b.replaces);
  ASSERT_EQ(b.named.size(), AlertGatherer::kNamed);
  EXPECT_EQ(b.named[0], (AlertEntry{0, Name(0), Down(0).outage}));
  EXPECT_EQ(b.named[2].target, 2u);
  // Taking a batch empties the window but not the record of who is down.
  EXPECT_EQ(g.DownNow(), 10000);
  EXPECT_FALSE(g.NextDue());
  EXPECT_TRUE(g.TakeDue(kT0 + 1h).empty());
  EXPECT_EQ(hopvane::AlertText(b, Utc),
            "10000 down: 198.51.100.0 since 02:13:05, 198.51.100.1 since 02:13:06, "
            "198.51.100.2 since 02:13:07 and 9997 more");
}

// One step of a scripted run: at `at` (from kT0), transitions of targets
// (down or up), a notification closed, or a look at what is due.
struct Step {
  // Steps must be listed in order of time, since the script is walked once with a single index.
  // Within a step, downs are added first, then ups, then the closing.
  std::chrono::milliseconds at;
  std::vector<std::size_t> down;
  std::vector<std::size_t> up;
  std::optional<std::uint64_t> closed;
};

// What a batch handed out is expected to be.
struct Expected {
  std::chrono::milliseconds at;  // when it comes out
  char kind;                     // 'D' or 'U'
  std::uint64_t id;
  // The id of the earlier batch of the same kind whose notification this one updates; empty when
  // it starts afresh.
  std::optional<std::uint64_t> replaces;
  std::int64_t count;
  // Compared in order, so it also fixes which targets are named and in what sequence.
  std::vector<std::size_t> named;
};

struct ScriptCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::vector<Step> steps;
  std::vector<Expected> batches;
  std::int64_t downNow;
};

// GoogleTest finds this by argument lookup and prints the name instead of the struct's raw bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptTest : public ::testing::TestWithParam<ScriptCase> {};

// Plays the steps against a fresh gatherer, notes the tick at which each batch comes out, and
// compares the whole list with the expected one.
TEST_P(ScriptTest, Batches) {
  const ScriptCase& c = GetParam();
  AlertGatherer g;
  struct Got {
    std::chrono::milliseconds at;
    AlertBatch batch;
  };
  std::vector<Got> got;
  // Every 100 ms the caller looks at what is due, as a timer would.
  std::size_t next = 0;
  // Runs on to 20 s, well past the last expected batch at 12 s, so one too many would be caught
  // too. Steps of a tick are added before that tick's TakeDue.
  for (std::chrono::milliseconds now = 0ms; now <= 20s; now += 100ms) {
    for (; next < c.steps.size() && c.steps[next].at <= now; ++next) {
      const Step& s = c.steps[next];
      for (std::size_t t : s.down) g.Add(t, Name(t), Down(t), kT0 + s.at);
      for (std::size_t t : s.up) g.Add(t, Name(t), Up(60s), kT0 + s.at);
      if (s.closed) g.Closed(*s.closed);
    }
    for (AlertBatch& b : g.TakeDue(kT0 + now)) got.push_back({now, std::move(b)});
  }
  // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(got.size(), c.batches.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Expected& want = c.batches[i];
    const AlertBatch& b = got[i].batch;
    EXPECT_EQ(got[i].at, want.at) << i;
    EXPECT_EQ(b.kind, want.kind == 'D' ? Transition::Kind::kDown : Transition::Kind::kUp) << i;
    EXPECT_EQ(b.id, want.id) << i;
    EXPECT_EQ(b.replaces, want.replaces) << i;
    EXPECT_EQ(b.count, want.count) << i;
    std::vector<std::size_t> named;
    for (const AlertEntry& e : b.named) named.push_back(e.target);
    EXPECT_EQ(named, want.named) << i;
  }
  EXPECT_EQ(g.DownNow(), c.downNow);
}

// A step {0ms, {7}, {}, {}} takes target 7 down at 0 ms; {2000ms, 'D', 1, {}, 1, {7}} expects it
// at 2 s as batch 1. Ids run through both kinds, while windows and replacement are kept per kind.
// In the flapping case the down window opens at 0 ms and the up window at 300 ms, so batches 1 and
// 2 come at 2000 and 2300 ms; the later up at 4000 ms gives batch 3, replacing 2, and the down at
// 4100 ms gives batch 4, replacing 1.
INSTANTIATE_TEST_SUITE_P(
    Gathering, ScriptTest,
    ::testing::Values(
        ScriptCase{"OneDown", {{0ms, {7}, {}, {}}}, {{2000ms, 'D', 1, {}, 1, {7}}}, 1},
        ScriptCase{"ALaterBatchUpdatesTheOneStillShown",
                   {{0ms, {1, 2}, {}, {}}, {5000ms, {3, 4, 5}, {}, {}}},
                   {{2000ms, 'D', 1, {}, 2, {1, 2}}, {7000ms, 'D', 2, 1, 5, {1, 2, 3}}},
                   5},
        ScriptCase{"AfterItWasClosedTheNextStartsAfresh",
                   {{0ms, {1, 2}, {}, {}}, {3000ms, {}, {}, 1}, {5000ms, {3}, {}, {}}},
                   {{2000ms, 'D', 1, {}, 2, {1, 2}}, {7000ms, 'D', 2, {}, 1, {3}}},
                   3},
        ScriptCase{
            "ClosingAnOldIdChangesNothing",
            {{0ms, {1}, {}, {}}, {3000ms, {2}, {}, {}}, {6000ms, {}, {}, 1}, {6000ms, {3}, {}, {}}},
            {{2000ms, 'D', 1, {}, 1, {1}},
             {5000ms, 'D', 2, 1, 2, {1, 2}},
             {8000ms, 'D', 3, 2, 3, {1, 2, 3}}},
            3},
        ScriptCase{"DownAndUpAreBatchedApart",
                   {{0ms, {1, 2, 3}, {}, {}}, {500ms, {}, {8, 9}, {}}},
                   {{2000ms, 'D', 1, {}, 3, {1, 2, 3}}, {2500ms, 'U', 2, {}, 2, {8, 9}}},
                   3},
        ScriptCase{"DownAndUpInOneWindowComeOutTogetherDownFirst",
                   {{0ms, {}, {8}, {}}, {0ms, {1}, {}, {}}},
                   {{2000ms, 'D', 1, {}, 1, {1}}, {2000ms, 'U', 2, {}, 1, {8}}},
                   1},
        ScriptCase{"ATargetThatFlapsCountsOnce",
                   {{0ms, {1, 2}, {}, {}},
                    {300ms, {}, {1}, {}},
                    {600ms, {1}, {}, {}},
                    {4000ms, {}, {1}, {}},
                    {4100ms, {1}, {}, {}}},
                   {{2000ms, 'D', 1, {}, 2, {1, 2}},
                    {2300ms, 'U', 2, {}, 1, {1}},
                    {6000ms, 'U', 3, 2, 1, {1}},
                    {6100ms, 'D', 4, 1, 2, {1, 2}}},
                   2},
        // The window does not slide: a trickle comes out every 2 s.
        ScriptCase{"ATrickleComesOutEveryTwoSeconds",
                   {{0ms, {1}, {}, {}},
                    {900ms, {2}, {}, {}},
                    {1800ms, {3}, {}, {}},
                    {2700ms, {4}, {}, {}},
                    {3600ms, {5}, {}, {}}},
                   {{2000ms, 'D', 1, {}, 3, {1, 2, 3}}, {4700ms, 'D', 2, 1, 5, {1, 2, 3}}},
                   5},
        // The down notice still shown when 200 go down names and counts
        // only those down then, not the one that came back meanwhile.
        ScriptCase{"AnUpdateLeavesOutTargetsBackUp",
                   {{0ms, {1}, {}, {}}, {5000ms, {}, {1}, {}}, {10000ms, {2, 3}, {}, {}}},
                   {{2000ms, 'D', 1, {}, 1, {1}},
                    {7000ms, 'U', 2, {}, 1, {1}},
                    {12000ms, 'D', 3, 1, 2, {2, 3}}},
                   2},
        ScriptCase{"AnUpdateKeepsTargetsDownAgain",
                   {{0ms, {1, 2}, {}, {}},
                    {4000ms, {}, {1, 2}, {}},
                    {4500ms, {1}, {}, {}},
                    {5000ms, {3}, {}, {}}},
                   {{2000ms, 'D', 1, {}, 2, {1, 2}},
                    {6000ms, 'U', 2, {}, 2, {1, 2}},
                    {6500ms, 'D', 3, 1, 2, {1, 3}}},
                   2},
        ScriptCase{"UpOfATargetNotKnownDownCountsNoNegative",
                   {{0ms, {}, {4}, {}}},
                   {{2000ms, 'U', 1, {}, 1, {4}}},
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlertGatherer, ClosingByKindClosesOnlyThatKind) {
  AlertGatherer g;
  g.Add(1, Name(1), Down(1), kT0);
  g.Add(2, Name(2), Up(60s), kT0);
  ASSERT_EQ(g.TakeDue(kT0 + 2s).size(), 2u);  // ids 1 (down) and 2 (up)
  g.Closed(Transition::Kind::kUp);
  g.Add(3, Name(3), Down(3), kT0 + 3s);
  g.Add(4, Name(4), Up(60s), kT0 + 3s);
  const std::vector<AlertBatch> b = g.TakeDue(kT0 + 5s);
  ASSERT_EQ(b.size(), 2u);
  // The down notice is still shown, so its update counts target 1, still down, together with
  // target 3. Downs come first in the result, which makes b[0] the down batch.
  EXPECT_EQ(b[0].replaces, 1u);
  EXPECT_EQ(b[0].count, 2);
  // The up notice was closed, so target 4 starts a new one and target 2 is no longer counted.
  EXPECT_FALSE(b[1].replaces);
  EXPECT_EQ(b[1].count, 1);
}

TEST(AlertGatherer, NothingAfterStop) {
  AlertGatherer g;
  g.Add(1, Name(1), Down(1), kT0);
  // Stopping discards the window target 1 had opened as well as refusing target 2.
  g.Stop();
  g.Add(2, Name(2), Down(2), kT0 + 1s);
  EXPECT_FALSE(g.NextDue());
  EXPECT_TRUE(g.TakeDue(kT0 + 1h).empty());
}

// Batches here are built by hand and go straight to AlertText, so the wording is tested apart from
// the gathering.
struct TextCase {
  const char* name;
  AlertBatch batch;
  const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextTest, Text) { EXPECT_EQ(hopvane::AlertText(GetParam().batch, Utc), GetParam().text); }

// `offset` moves the start away from 02:13:05, so 3600 s reads 03:13:05. `length` matters for the
// up texts only; down texts show just the start, hence the 0 s there. The target number never
// shows in a text.
AlertEntry Entry(const char* name, std::chrono::seconds offset, std::chrono::seconds length) {
  return {0, name, Outage{kNight + offset, kNight + offset + length, 3, false}};
}

const auto kDown = Transition::Kind::kDown;
const auto kUp = Transition::Kind::kUp;

// The "more" figure is the count minus the entries given: 37 with three entries leaves 34, and 3
// with two leaves 1. A single target gets its name first and no count. 252 s reads as 4 min 12 s,
// being 4 * 60 + 12.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextTest,
    ::testing::Values(
        TextCase{"OneDown",
                 {kDown, 1, {}, 1, {Entry("198.51.100.7", 0s, 0s)}},
                 "198.51.100.7 down since 02:13:05"},
        TextCase{"ThirtySevenDown",
                 {kDown,
                  4,
                  3,
                  37,
                  {Entry("198.51.100.7", 0s, 0s), Entry("198.51.100.9", 1s, 0s),
                   Entry("gw.example", 3600s, 0s)}},
                 "37 down: 198.51.100.7 since 02:13:05, 198.51.100.9 since 02:13:06, "
                 "gw.example since 03:13:05 and 34 more"},
        TextCase{"TwoDownNoneMore",
                 {kDown, 1, {}, 2, {Entry("a.example", 0s, 0s), Entry("b.example", 0s, 0s)}},
                 "2 down: a.example since 02:13:05, b.example since 02:13:05"},
        TextCase{"OneUp",
                 {kUp, 1, {}, 1, {Entry("198.51.100.7", 0s, 252s)}},
                 "198.51.100.7 up after 4 min 12 s down"},
        TextCase{"ThreeUp",
                 {kUp, 1, {}, 3, {Entry("198.51.100.7", 0s, 252s), Entry("198.51.100.8", 0s, 35s)}},
                 "3 up: 198.51.100.7 after 4 min 12 s, 198.51.100.8 after 35 s and 1 more"},
        TextCase{"MarkupIsLeftAsItIs",
                 {kDown, 1, {}, 1, {Entry("<b>&amp;", 0s, 0s)}},
                 "<b>&amp; down since 02:13:05"}),
    [](const auto& info) { return std::string(info.param.name); });

// At most two neighbouring units are shown, cut rather than rounded: 2 h 5 min 59 s loses its
// seconds and 999 ms is 0 s. A second unit of zero is left out, 76 h is 3 * 24 + 4, and a negative
// length reads as 0 s.
TEST(OutageLengthText, Units) {
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {0s, "0 s"},          {999ms, "0 s"},         {59s, "59 s"},  {60s, "1 min"},
      {252s, "4 min 12 s"}, {3599s, "59 min 59 s"}, {3600s, "1 h"}, {2h + 5min + 59s, "2 h 5 min"},
      {24h, "1 d"},         {76h, "3 d 4 h"},       {-5s, "0 s"}};
  for (const auto& [length, text] : cases) EXPECT_EQ(hopvane::OutageLengthText(length), text);
}

}  // namespace
