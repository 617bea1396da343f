// The up/down state machine of a ping target, on sequences of results one
// second apart: thresholds, what changes no counter, never-answered targets,
// suspends and stop.

#include "hopvane/stats/up_down.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using hopvane::AlertThresholds;
using hopvane::Outage;
using hopvane::SleepClocks;
using hopvane::Transition;
using hopvane::UpDown;
using hopvane::WallTime;
using hopvane::probe::Fate;

// Drives the UpDown machine with scripted probe results and checks the transitions it returns, the
// outage attached to each and the state it ends in. The table spells each run as a string in which
// a character's index is also its send time in seconds, so expected times are written as plain
// indexes. Suspends are simulated by letting the boot clock run ahead of the monotonic one. The
// single tests after the table cover what a string cannot express: clock drift, Stop, the outage
// still under way and thresholds changed in mid-run.
const WallTime kStart = WallTime{} + 1'780'000'000s;

// A fixed base instead of the current time keeps the expected values the same on each run.
WallTime At(int second) { return kStart + second * 1s; }

// One expected transition in probe indexes. In "!......!!!" the losses are 1 to 6 and the third
// reply is 9, so coming up is {'U', 9, 1, 7, 6}: decided at 9, but the outage ends at the first
// reply, 7.
struct Want {
  char kind;  // 'D' down, 'U' up
  int at;     // index of the probe that decided it
  int from;   // outage from the send time of this probe
  int to;     // ... to this one
  // Counts just the losses that the machine counted, so it can be smaller than the distance
  // between from and to.
  int lost;
};

struct SequenceCase {
  const char* name;
  AlertThresholds thresholds;
  // One probe a second: '!' reply, '.' lost, 'n' not sent, '?' uncertain,
  // 'z' lost across a suspend of the machine, 'Z' a reply across one.
  std::string probes;
  // In the order they come out; an empty list means that no probe of the run may report anything.
  std::vector<Want> transitions;
  UpDown::State end;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SequenceCase. Without it a failure would print the parameter in a generic form instead of its
// name.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTest, Transitions) {
  const SequenceCase& c = GetParam();
  UpDown machine(c.thresholds);
  std::vector<Transition> got;
  // Total sleep so far. It is never reset, because a boot clock keeps its lead after a suspend;
  // only the probe at which the lead grows is the one that spans the sleep.
  std::chrono::nanoseconds slept{0};
  for (int i = 0; i < static_cast<int>(c.probes.size()); ++i) {
    const char p = c.probes[static_cast<std::size_t>(i)];
    // The default covers both '.' and 'z'; the latter differs only in the clocks.
    Fate fate = Fate::kLost;
    if (p == '!' || p == 'Z') fate = Fate::kReply;
    if (p == 'n') fate = Fate::kNotSent;
    if (p == '?') fate = Fate::kMaybeDropped;
    // Has to come before the clocks are built, so that the jump shows up at this very probe and
    // not at the next one.
    if (p == 'z' || p == 'Z') slept += 3h;
    // The monotonic clock runs with the probes; the boot clock also counts the sleeps.
    const SleepClocks clocks{At(i).time_since_epoch() + slept, At(i).time_since_epoch()};
    if (auto t = machine.Add(At(i), fate, clocks)) got.push_back(*t);
  }
  // ASSERT, because the loop below indexes both vectors with the same i.
  ASSERT_EQ(got.size(), c.transitions.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Want& want = c.transitions[i];
    const bool down = want.kind == 'D';
    EXPECT_EQ(got[i].kind, down ? Transition::Kind::kDown : Transition::Kind::kUp) << i;
    EXPECT_EQ(got[i].at, At(want.at)) << i;
    // The last field marks an outage that is still going on: true in the report of going down,
    // false once the target is back.
    EXPECT_EQ(got[i].outage, (Outage{At(want.from), At(want.to), want.lost, down})) << i;
  }
  EXPECT_EQ(machine.Current(), c.end);
}

// The cases that use this count on five losses to go down and three replies to come up.
const AlertThresholds kDefaults;

// The lambda turns the case name into part of the test name, so names must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SequenceTest,
    ::testing::Values(
        SequenceCase{"NeverAnsweredNeverGoesDown",
                     kDefaults,
                     "....................",
                     {},
                     UpDown::State::kNeverAnswered},
        SequenceCase{"FirstAnswerIsNoNews", kDefaults, "......!!!", {}, UpDown::State::kUp},
        SequenceCase{"DownAfterFiveLossesFromTheFirstLoss",
                     kDefaults,
                     "!.....",
                     {{'D', 5, 1, 5, 5}},
                     UpDown::State::kDown},
        SequenceCase{"FourLossesAreNoEvent", kDefaults, "!....!....!", {}, UpDown::State::kUp},
        SequenceCase{"ALossOrTwoBetweenRepliesAreNoEvent",
                     kDefaults,
                     "!..!..!.!.!..!..!",
                     {},
                     UpDown::State::kUp},
        SequenceCase{"UpAfterThreeRepliesEndsAtTheFirst",
                     kDefaults,
                     "!......!!!",
                     {{'D', 5, 1, 5, 5}, {'U', 9, 1, 7, 6}},
                     UpDown::State::kUp},
        SequenceCase{"ALossBreaksTheRepliesThatWouldBringItUp",
                     kDefaults,
                     "!.....!!.!!.!!!",
                     {{'D', 5, 1, 5, 5}, {'U', 14, 1, 12, 7}},
                     UpDown::State::kUp},
        SequenceCase{"ThisComputersFatesChangeNoCounter",
                     kDefaults,
                     "!..n?n...",
                     {{'D', 8, 1, 8, 5}},
                     UpDown::State::kDown},
        SequenceCase{"ThisComputersFatesNeitherBreakNorMakeTheWayUp",
                     kDefaults,
                     "!.....!n?!nnn!",
                     {{'D', 5, 1, 5, 5}, {'U', 13, 1, 6, 5}},
                     UpDown::State::kUp},
        SequenceCase{"AThousandLocalFatesOfANeverAnsweredTarget",
                     kDefaults,
                     std::string(1000, 'n') + std::string(100, '?'),
                     {},
                     UpDown::State::kNeverAnswered},
        SequenceCase{
            "ALossAcrossASuspendIsNotCounted", kDefaults, "!....z!....z", {}, UpDown::State::kUp},
        SequenceCase{"AReplyAcrossASuspendDoesNotBringItUp",
                     kDefaults,
                     "!.....!Z!!",
                     {{'D', 5, 1, 5, 5}, {'U', 9, 1, 6, 5}},
                     UpDown::State::kUp},
        SequenceCase{"OneAndOne",
                     {1, 1},
                     ".!.!!.",
                     {{'D', 2, 2, 2, 1}, {'U', 3, 2, 3, 1}, {'D', 5, 5, 5, 1}},
                     UpDown::State::kDown},
        SequenceCase{"ThresholdsAreClampedBelow",
                     {0, -3},
                     "!.!",
                     {{'D', 1, 1, 1, 1}, {'U', 2, 1, 2, 1}},
                     UpDown::State::kUp},
        SequenceCase{"ThresholdsAreClampedAbove59LossesAreNoEvent",
                     {100, 100},
                     std::string(1, '!') + std::string(59, '.') + "!",
                     {},
                     UpDown::State::kUp},
        SequenceCase{"ThresholdsAreClampedAbove60LossesAreDown",
                     {100, 100},
                     std::string(1, '!') + std::string(60, '.') + std::string(60, '!'),
                     {{'D', 60, 1, 60, 60}, {'U', 120, 1, 61, 60}},
                     UpDown::State::kUp},
        SequenceCase{"DownAgainAfterComingBack",
                     kDefaults,
                     "!.....!!!.....",
                     {{'D', 5, 1, 5, 5}, {'U', 8, 1, 6, 5}, {'D', 13, 9, 13, 5}},
                     UpDown::State::kDown}),
    [](const auto& info) { return std::string(info.param.name); });

// "!..z..": the loss across the suspend (index 3) is skipped, so index 5 is
// only the fourth loss; check that one more makes five.
TEST(UpDown, FifthCountedLossAfterASuspendGoesDown) {
  UpDown machine;
  const char* probes = "!..z...";
  std::chrono::nanoseconds slept{0};
  std::optional<Transition> last;
  for (int i = 0; probes[i] != '\0'; ++i) {
    if (probes[i] == 'z') slept += 1h;
    const SleepClocks clocks{At(i).time_since_epoch() + slept, At(i).time_since_epoch()};
    // Overwritten on each pass, so after the loop it holds the answer to index 6 alone.
    last = machine.Add(At(i), probes[i] == '!' ? Fate::kReply : Fate::kLost, clocks);
    // Index 5 is the fifth loss by position but the fourth counted one. A transition there would
    // mean that the loss at index 3 had been counted.
    if (i < 6) {
      EXPECT_FALSE(last.has_value()) << i;
    }
  }
  ASSERT_TRUE(last.has_value());
  // The outage starts at the first loss, before the suspend: the skipped probe does not restart
  // the count. Losses 1, 2, 4, 5 and 6 make five.
  EXPECT_EQ(last->outage, (Outage{At(1), At(6), 5, true}));
}

TEST(UpDown, ASmallDriftBetweenTheClocksIsNoSuspend) {
  // Two losses are enough to go down, so if either of the two below were taken for a suspend, no
  // transition would come.
  UpDown machine({2, 1});
  machine.Add(At(0), Fate::kReply, SleepClocks{0s, 0s});
  // 900 ms over many probes, never a second at once.
  machine.Add(At(1), Fate::kLost, SleepClocks{1s + 900ms, 1s});
  // The boot clock's lead goes from 0.9 s to 1.8 s. The step since the previous probe is again 0.9
  // s, while the lead since the first probe is above one second, so a comparison with the first
  // probe would wrongly skip this loss.
  const auto t = machine.Add(At(2), Fate::kLost, SleepClocks{2s + 1800ms, 2s});
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->kind, Transition::Kind::kDown);
}

TEST(UpDown, NothingComesOutAfterStop) {
  UpDown machine;
  machine.Add(At(0), Fate::kReply);
  // Four losses, one short of the default threshold, so the very next one would report an outage
  // if the machine were still running.
  for (int i = 1; i < 5; ++i) EXPECT_FALSE(machine.Add(At(i), Fate::kLost));
  machine.Stop();
  for (int i = 5; i < 20; ++i) EXPECT_FALSE(machine.Add(At(i), Fate::kLost)) << i;
  // Stop freezes the state as well as the reports: fifteen more losses leave it up.
  EXPECT_EQ(machine.Current(), UpDown::State::kUp);

  // The same from the other side: a machine that is already down must not report a recovery after
  // Stop, though fourteen replies follow.
  UpDown down;
  down.Add(At(0), Fate::kReply);
  for (int i = 1; i <= 5; ++i) down.Add(At(i), Fate::kLost);
  ASSERT_EQ(down.Current(), UpDown::State::kDown);
  down.Stop();
  for (int i = 6; i < 20; ++i) EXPECT_FALSE(down.Add(At(i), Fate::kReply)) << i;
  EXPECT_EQ(down.Current(), UpDown::State::kDown);
}

TEST(UpDown, TheOutageUnderWayGrowsWithEachLoss) {
  UpDown machine;
  machine.Add(At(0), Fate::kReply);
  EXPECT_FALSE(machine.CurrentOutage());
  // Losses five seconds apart, at 5 to 40. The fifth, at 25, takes the target down, and the three
  // after it must still extend the outage.
  for (int i = 1; i <= 8; ++i) machine.Add(At(i * 5), Fate::kLost);
  EXPECT_EQ(machine.CurrentOutage(), (Outage{At(5), At(40), 8, true}));
  machine.Add(At(41), Fate::kReply);  // not yet back
  // One reply of the three needed moves the end to 41 but adds no loss, and the outage still
  // counts as under way.
  EXPECT_EQ(machine.CurrentOutage(), (Outage{At(5), At(41), 8, true}));
}

TEST(UpDown, NewThresholdsCountFromTheNextProbe) {
  UpDown machine;
  machine.Add(At(0), Fate::kReply);
  for (int i = 1; i <= 3; ++i) machine.Add(At(i), Fate::kLost);
  // Three losses already exceed the new limit of two, yet the transition is expected only from the
  // next Add. The 99 is cut to the upper limit of 60.
  machine.SetThresholds({2, 99});
  EXPECT_EQ(machine.Thresholds(), (AlertThresholds{2, 60}));
  const auto t = machine.Add(At(4), Fate::kLost);
  ASSERT_TRUE(t.has_value());
  // Four losses from second 1: the ones seen under the old thresholds are kept, not counted anew.
  EXPECT_EQ(t->outage, (Outage{At(1), At(4), 4, true}));
}

}  // namespace
