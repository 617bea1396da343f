// Running statistics of the endless views: per ping target (PingStats) and
// per trace hop (HopStats). The task that owns a target feeds every result
// in; views take a Summary() snapshot when they paint, and the ping history
// for graphs. Plain values, no locks: one owner at a time.
//
// Round trips are nanoseconds, and a round trip of 0 or less is a probe
// without a reply, as everywhere in the engine. Such a probe has a fate: lost
// on the network, or decided by this computer (its send failed, or its reply
// may have been dropped by this computer's kernel). Only the network's
// losses are loss; what this computer decided is counted apart, since it
// says nothing about the path. Times are the wall clock's, since the figures
// are shown to people ("last loss 14:02:31").
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hopvane/probe_result.h"
#include "hopvane/stats/minute_history.h"
#include "hopvane/stats/outage_log.h"
#include "hopvane/stats/up_down.h"

namespace hopvane {

using WallTime = std::chrono::system_clock::time_point;

// Round-trip figures at one moment; only replies count.
struct RoundTripSummary {
  std::int64_t replies = 0;
  std::int64_t last = 0;  // ns
  std::int64_t min = 0;
  std::int64_t max = 0;
  double mean = 0;   // ns
  double stdev = 0;  // ns, of the population
  // Mean absolute difference between successive replies' round trips, with
  // the losses between them skipped; ns. Absent before the second reply.
  std::optional<double> jitter;
};

// Min, max, mean, standard deviation and jitter kept as replies come, in
// constant space. Mean and deviation follow Welford's update on the round
// trips less the first one: after a million replies of 1 s give or take a few
// ns both are right to far below a ns, where sums of squares (1e18 ns² each)
// would have lost every digit of the deviation.
class RoundTripFigures {
 public:
  // A reply's round trip in ns; 0 or less (a loss) is ignored.
  void Add(std::int64_t roundTrip);
  // Absent before the first reply.
  std::optional<RoundTripSummary> Summary() const;

 private:
  std::int64_t count_ = 0;
  std::int64_t last_ = 0;
  std::int64_t min_ = 0;
  std::int64_t max_ = 0;
  std::int64_t first_ = 0;
  double mean_ = 0;    // less first_
  double m2_ = 0;      // sum of squared deviations from the mean
  double jitter_ = 0;  // running mean of the count_-1 differences
};

// A run of probes lost on the network. It lasts from its first loss until
// the reply that ends it, or, while it goes on, until its latest loss: a
// single loss among replies a second apart lasts about a second, not zero.
// A probe this computer decided neither ends a run nor adds to it: it tells
// nothing of the network.
struct LossRun {
  WallTime from;
  WallTime to;
  std::int64_t lost = 0;  // probes
  std::chrono::nanoseconds Duration() const { return to - from; }
  friend bool operator==(const LossRun&, const LossRun&) = default;
};

// One probe of the history as it reads back; roundTrip is absent without a
// reply, and fate says then who decided it.
struct HistorySample {
  WallTime at;
  std::optional<std::int64_t> roundTrip;  // ns, at least 1
  probe::Fate fate = probe::Fate::kReply;
  friend bool operator==(const HistorySample&, const HistorySample&) = default;
};

// The latest kCapacity probes of a target, 4 bytes each. A sample is
//
//   bits 31..16  time since the previous sample, in 10 ms ticks
//   bits 15..0   round trip in µs as a small float, or 0xFFFF for a loss,
//                0xFFFE for a probe not sent, 0xFFFD for an uncertain loss
//
// and only the newest sample's tick is kept in full, so times read back from
// the newest to the oldest and never drift. What reading back costs:
// - times come back floored to their 10 ms tick (up to 10 ms early);
// - a gap over kMaxGap (655.35 s) is stored as kMaxGap: the samples before it
//   come back that much later than they were. A clock stepped back stores a
//   gap of 0: the samples before the step come back that much earlier;
// - round trips below 8.192 ms come back to the nearest µs; from there the
//   code has 13 significant bits, so any round trip comes back within
//   0.5 µs + 1/8192 of itself (a 4 s one within 0.5 ms). Round trips from
//   kMaxRoundTrip (about 134 s) on come back as kMaxRoundTrip, and a reply
//   never comes back below 1 ns, which would read as a loss elsewhere.
// At one probe a second 1024 samples hold 17 minutes; a target that never
// answers is probed every 5 s and holds 85.
class ProbeHistory {
 public:
  static constexpr std::size_t kCapacity = 1024;
  using Tick = std::chrono::duration<std::int64_t, std::centi>;
  static constexpr Tick kMaxGap{0xFFFF};
  static constexpr std::int64_t kMaxRoundTrip = (std::int64_t{8188} << 14) * 1000;  // ns

  // A probe's result: a round trip above 0 is a reply whatever `fate` says;
  // without one, `fate` kReply reads as kLost.
  void Add(WallTime at, std::int64_t roundTrip, probe::Fate fate = probe::Fate::kLost);
  std::size_t Size() const { return size_; }
  // Oldest first.
  std::vector<HistorySample> Samples() const;

 private:
  std::array<std::uint32_t, kCapacity> samples_{};
  std::uint32_t next_ = 0;  // where the next sample goes
  std::uint32_t size_ = 0;
  std::int64_t newestTick_ = 0;
};

// Everything a ping target's row, tooltip or export shows, at one moment.
//
// Every probe whose result is known is one of replies, lost (the network's
// loss), notSent or uncertain (this computer's). Loss percentages leave out
// what this computer decided: lost / (replies + lost), so that a computer
// that cannot send, or drops replies, does not make a good path look bad.
struct PingFigures {
  static constexpr int kRecentProbes = 100;

  WallTime start;
  std::int64_t sent = 0;  // probes whose result is known, whoever decided it
  std::int64_t replies = 0;
  std::int64_t lost = 0;  // no reply, and nothing here stood in the way
  std::int64_t notSent = 0;
  std::int64_t uncertain = 0;  // no reply while this computer dropped replies
  int lastSendError = 0;       // errno of the latest send that failed; 0 before any
  // Exact; absent before the first reply or loss.
  std::optional<double> lossPercent;
  // The last kRecentProbes probes, or all of them before there are that many:
  // recentLost of them lost, recentLocal decided here.
  int recentSent = 0;
  int recentLost = 0;
  int recentLocal = 0;
  std::optional<double> recentLossPercent;    // recentLost / (recentSent - recentLocal)
  std::optional<RoundTripSummary> roundTrip;  // absent before the first reply
  // Absent unless the latest probe the network decided was lost.
  std::optional<LossRun> currentLoss;
  std::optional<LossRun> longestLoss;  // by duration, then by probes lost
  std::optional<WallTime> lastReply;
  std::optional<WallTime> lastLoss;
  // When the first and the latest probe's results were known.
  std::optional<WallTime> firstProbe;
  std::optional<WallTime> lastProbe;
  // The times the target was down (UpDown), over the whole run.
  OutageSummary outages;
};

// The record of one ping target since `start`: the figures, the ring of the
// latest results, the history by the minute, whether the target is up or
// down, and its outages. Every result feeds them all.
class PingStats {
 public:
  explicit PingStats(WallTime start) : start_(start) {}

  // A probe's result at `at` (its receive time for a reply, else its send
  // time where known): its round trip in ns, or 0 or less without a reply,
  // and who decided it. A round trip above 0 is a reply whatever `fate`
  // says; kReply without one is a loss. `error`: the errno of a kNotSent.
  void Add(WallTime at, std::int64_t roundTrip, probe::Fate fate, int error = 0);
  // The same with only a round trip known: a reply, or (0) a network loss.
  void Add(WallTime at, std::int64_t roundTrip);
  // The same with the clocks read when the result was known, which tell a
  // suspend of the machine; returns the target's change of state, if any.
  std::optional<Transition> Add(WallTime at, std::int64_t roundTrip, probe::Fate fate, int error,
                                const SleepClocks& clocks);
  PingFigures Summary() const;
  const ProbeHistory& History() const { return history_; }
  const MinuteHistory& Minutes() const { return minutes_; }
  const OutageLog& Outages() const { return outages_; }
  UpDown::State TargetState() const { return upDown_.Current(); }

  void SetAlertThresholds(AlertThresholds thresholds) { upDown_.SetThresholds(thresholds); }
  AlertThresholds AlertThresholdsInUse() const { return upDown_.Thresholds(); }
  // After this the target's state and outages stay as they are; the figures
  // and histories still take results.
  void StopAlerts() { upDown_.Stop(); }

  // What the record holds, itself and on the heap.
  std::size_t MemoryBytes() const;

 private:
  std::optional<Transition> AddResult(WallTime at, std::int64_t roundTrip, probe::Fate fate,
                                      int error, const std::optional<SleepClocks>& clocks);
  std::optional<Transition> Judge(WallTime at, probe::Fate fate,
                                  const std::optional<SleepClocks>& clocks);

  WallTime start_;
  std::int64_t sent_ = 0;
  std::int64_t replies_ = 0;
  std::int64_t lost_ = 0;
  std::int64_t notSent_ = 0;
  std::int64_t uncertain_ = 0;
  int lastSendError_ = 0;
  RoundTripFigures roundTrips_;
  std::bitset<PingFigures::kRecentProbes> recentLosses_;  // bit 0: the latest probe
  std::bitset<PingFigures::kRecentProbes> recentLocal_;
  std::optional<LossRun> currentLoss_;
  std::optional<LossRun> longestLoss_;
  std::optional<WallTime> lastReply_;
  std::optional<WallTime> lastLoss_;
  std::optional<WallTime> firstProbe_;
  WallTime lastProbe_;
  ProbeHistory history_;
  MinuteHistory minutes_;
  UpDown upDown_;
  OutageLog outages_;
};

struct AddressCount {
  std::string address;
  std::int64_t runs = 0;
  friend bool operator==(const AddressCount&, const AddressCount&) = default;
};

// Everything a trace hop's row shows, at one moment.
struct HopFigures {
  std::int64_t runs = 0;  // runs of the trace that reached this hop
  std::int64_t probes = 0;
  std::int64_t answers = 0;
  std::optional<double> lossPercent;  // absent before the first probe
  std::optional<RoundTripSummary> roundTrip;
  // The addresses that answered, in the order first seen, with the runs each
  // answered in; at most kMaxAddresses, later ones only add to otherRuns.
  std::vector<AddressCount> addresses;
  std::int64_t otherRuns = 0;
  std::string address;  // the latest that answered; empty before any
  // The addresses that answered the run that set the route, in the order
  // they answered: one, or several where routers share the hop's load.
  std::vector<std::string> route;
  std::int64_t routeChanges = 0;
  std::optional<WallTime> lastRouteChange;
  std::vector<std::string> previousRoute;  // the route before the last change
  // When the first and the latest run's probes of this hop were done.
  std::optional<WallTime> firstProbe;
  std::optional<WallTime> lastProbe;
};

// One probe of a run at a hop: who answered it and its round trip.
struct HopProbe {
  std::string sender;          // empty when none answered
  std::int64_t roundTrip = 0;  // ns; 0 or less without one (no answer, an unexpected message)
};

// The record of one hop across the runs of an endless trace.
//
// A run's route is the set of addresses that answered its probes. A run
// whose route differs from the hop's route counts as a route change, except
// where lost answers explain the difference:
// - a run without an answer changes nothing: A, *, B is one change, A, *, A
//   none;
// - a run with a probe unanswered changes nothing unless it brings an address
//   outside the route (the missing one may be the lost probe's): after
//   {A, B}, A * A is no change, C * * is one.
// So routers sharing the load of a hop probe by probe ({A, B} in every run)
// count no change, where the last answer alone would flip between them.
class HopStats {
 public:
  static constexpr std::size_t kMaxAddresses = 16;

  // One run of the trace at this hop, done at `at`.
  void AddRun(WallTime at, std::span<const HopProbe> probes);
  HopFigures Summary() const;
  // The hop's minutes: its probes (answered or lost) and route changes.
  const MinuteHistory& Minutes() const { return minutes_; }

 private:
  void Count(const std::string& address);

  HopFigures figures_;
  RoundTripFigures roundTrips_;
  MinuteHistory minutes_;
};

}  // namespace hopvane
