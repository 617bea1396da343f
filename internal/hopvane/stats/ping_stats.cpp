/*
 * Turns a stream of probe results into running figures whose cost does not grow with the number of
 * probes. PingStats::AddResult settles the fate first, then feeds the ring, the minutes and the
 * up/down judgement, and last the counters and loss runs of that fate. HopStats::AddRun takes a
 * whole run at once, because a route can only be compared when all the run's senders are known.
 * Percentages and deviations are worked out in the Summary() methods, which change nothing.
 */
#include "hopvane/stats/ping_stats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace hopvane {

namespace {

// The three top codes are the probes without a reply; round trips stop below.
constexpr std::uint16_t kLostCode = 0xFFFF;
constexpr std::uint16_t kNotSentCode = 0xFFFE;
constexpr std::uint16_t kUncertainCode = 0xFFFD;
// Decodes to 8188 << 14 µs (e 15, m 4092), which is exactly kMaxRoundTrip.
constexpr std::uint16_t kMaxCode = 0xFFFC;

std::uint16_t NoReplyCode(probe::Fate fate) {
  switch (fate) {
    case probe::Fate::kNotSent:
      return kNotSentCode;
    case probe::Fate::kMaybeDropped:
      return kUncertainCode;
    case probe::Fate::kReply:
    case probe::Fate::kLost:
      break;
  }
  return kLostCode;
}

// The fate a result counts as: a reply decides alone, and a "reply" without
// a round trip is a loss.
probe::Fate Effective(std::int64_t roundTrip, probe::Fate fate) {
  if (roundTrip > 0) return probe::Fate::kReply;
  return fate == probe::Fate::kReply ? probe::Fate::kLost : fate;
}

// Codes below 8192 are whole µs. Above, a code is e << 12 | m for the value
// (4096 + m) << (e - 1) µs: 13 significant bits, e up to 15.
std::uint16_t EncodeRoundTrip(std::int64_t roundTrip) {
  if (roundTrip <= 0) return kLostCode;
  // Checked before the rounding, so that adding 500 cannot overflow and e stays within its 4 bits.
  if (roundTrip >= ProbeHistory::kMaxRoundTrip) return kMaxCode;
  // To the nearest µs. A reply under 500 ns becomes code 0, which DecodeRoundTrip gives back as 1
  // ns, still a reply.
  const auto us = static_cast<std::uint64_t>((roundTrip + 500) / 1000);
  if (us < 8192) return static_cast<std::uint16_t>(us);
  // Leaves 13 significant bits. For 10001 µs (14 bits) the shift is 1, the mantissa 5001 and the
  // code 2 << 12 | 905, which decodes to 5001 << 1 = 10002 µs.
  int shift = static_cast<int>(std::bit_width(us)) - 13;
  std::uint64_t mantissa = (us + (std::uint64_t{1} << (shift - 1))) >> shift;
  // 16383 µs rounds to 8192 at shift 1; as 4096 at shift 2 it decodes to 16384 µs.
  if (mantissa == 8192) {  // rounded up into the next power of two
    mantissa = 4096;
    ++shift;
  }
  const std::uint64_t code = static_cast<std::uint64_t>(shift + 1) << 12 | (mantissa - 4096);
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(code, kMaxCode));
}

std::int64_t DecodeRoundTrip(std::uint16_t code) {
  const int e = code >> 12;
  const std::int64_t m = code & 0xFFF;
  // With e 1 nothing is shifted, so codes from 4096 to 8191 are whole µs too: 5000 is e 1, m 904,
  // and 4096 + 904 is 5000 again.
  const std::int64_t us = e == 0 ? m : (4096 + m) << (e - 1);
  return std::max<std::int64_t>(us * 1000, 1);
}

std::optional<double> Percent(std::int64_t part, std::int64_t whole) {
  if (whole <= 0) return std::nullopt;
  return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

bool Longer(const LossRun& a, const LossRun& b) {
  return a.Duration() != b.Duration() ? a.Duration() > b.Duration() : a.lost > b.lost;
}

}  // namespace

void RoundTripFigures::Add(std::int64_t roundTrip) {
  if (roundTrip <= 0) return;
  ++count_;
  if (count_ == 1) {
    min_ = max_ = first_ = roundTrip;
  } else {
    min_ = std::min(min_, roundTrip);
    max_ = std::max(max_, roundTrip);
    // Both are positive, so the difference cannot overflow.
    const auto diff =
        static_cast<double>(roundTrip > last_ ? roundTrip - last_ : last_ - roundTrip);
    // count_ - 1 is the number of differences so far. Replies of 10, 14 and 8 ns differ by 4 and
    // 6: jitter_ goes 4, then 4 + (6 - 4) / 2 = 5. last_ must still hold the previous reply here.
    jitter_ += (diff - jitter_) / static_cast<double>(count_ - 1);
  }
  last_ = roundTrip;
  // Relative to the first reply: round trips that share their leading digits
  // (1 s give or take a few ns) leave the double's digits to the part that varies.
  const auto x = static_cast<double>(roundTrip - first_);
  // m2_ needs the distance from the mean both before and after the update, so delta is taken
  // first. Replies of 10, 14 and 8 ns give x of 0, 4 and -2, mean_ of 0, 2 and 0.67, and m2_ of 0,
  // 8 and 18.67.
  const double delta = x - mean_;
  mean_ += delta / static_cast<double>(count_);
  m2_ += delta * (x - mean_);
}

std::optional<RoundTripSummary> RoundTripFigures::Summary() const {
  if (count_ == 0) return std::nullopt;
  RoundTripSummary summary;
  summary.replies = count_;
  summary.last = last_;
  summary.min = min_;
  summary.max = max_;
  // Only the mean needs first_ added back; a constant offset does not alter the deviation.
  summary.mean = static_cast<double>(first_) + mean_;
  summary.stdev = std::sqrt(m2_ / static_cast<double>(count_));
  if (count_ > 1) summary.jitter = jitter_;
  return summary;
}

void ProbeHistory::Add(WallTime at, std::int64_t roundTrip, probe::Fate fate) {
  const std::int64_t tick = std::chrono::floor<Tick>(at.time_since_epoch()).count();
  std::int64_t gap = 0;
  if (size_ > 0) gap = std::clamp<std::int64_t>(tick - newestTick_, 0, kMaxGap.count());
  // Kept unclamped, also when the clock stepped back, so that the newest sample reads back at its
  // own time.
  newestTick_ = tick;
  const std::uint16_t code = roundTrip > 0 ? EncodeRoundTrip(roundTrip) : NoReplyCode(fate);
  samples_[next_] = static_cast<std::uint32_t>(gap) << 16 | code;
  next_ = (next_ + 1) % kCapacity;
  size_ = std::min<std::uint32_t>(size_ + 1, kCapacity);
}

std::vector<HistorySample> ProbeHistory::Samples() const {
  std::vector<HistorySample> out(size_);
  std::int64_t tick = newestTick_;
  for (std::uint32_t i = 0; i < size_; ++i) {
    // i counts back from the newest sample, which sits just before next_; adding kCapacity keeps
    // the index from going below 0.
    const std::uint32_t sample = samples_[(next_ + kCapacity - 1 - i) % kCapacity];
    const auto code = static_cast<std::uint16_t>(sample & 0xFFFF);
    HistorySample& s = out[size_ - 1 - i];
    s.at = WallTime(std::chrono::duration_cast<WallTime::duration>(Tick(tick)));
    if (code == kLostCode) {
      s.fate = probe::Fate::kLost;
    } else if (code == kNotSentCode) {
      s.fate = probe::Fate::kNotSent;
    } else if (code == kUncertainCode) {
      s.fate = probe::Fate::kMaybeDropped;
    } else {
      s.roundTrip = DecodeRoundTrip(code);
    }
    // The gap leads up to this sample, so it is taken off only after the sample has its time, and
    // gives the time of the next older one.
    tick -= sample >> 16;
  }
  return out;
}

void PingStats::Add(WallTime at, std::int64_t roundTrip) {
  Add(at, roundTrip, roundTrip > 0 ? probe::Fate::kReply : probe::Fate::kLost);
}

void PingStats::Add(WallTime at, std::int64_t roundTrip, probe::Fate fate, int error) {
  AddResult(at, roundTrip, fate, error, std::nullopt);
}

std::optional<Transition> PingStats::Add(WallTime at, std::int64_t roundTrip, probe::Fate fate,
                                         int error, const SleepClocks& clocks) {
  return AddResult(at, roundTrip, fate, error, clocks);
}

std::optional<Transition> PingStats::Judge(WallTime at, probe::Fate fate,
                                           const std::optional<SleepClocks>& clocks) {
  // Returning here freezes outages_ and the outage flags of the minutes along with the state.
  if (upDown_.Stopped()) return std::nullopt;
  const std::optional<Transition> t = upDown_.Add(at, fate, clocks);
  if (t) {
    if (t->kind == Transition::Kind::kDown) {
      outages_.Open(t->outage);
    } else {
      outages_.Update(t->outage);
    }
    // The transition carries the outage's whole span, so minutes before this result are flagged as
    // well, as far as they are still kept.
    minutes_.MarkOutage(t->outage.from, t->outage.to);
  } else if (const std::optional<Outage> current = upDown_.CurrentOutage()) {
    // No change of state, but the target is still down: the log's newest entry follows the outage
    // as it grows.
    outages_.Update(*current);
    if (fate == probe::Fate::kLost) minutes_.MarkOutage(at, at);
  }
  return t;
}

std::optional<Transition> PingStats::AddResult(WallTime at, std::int64_t roundTrip,
                                               probe::Fate fate, int error,
                                               const std::optional<SleepClocks>& clocks) {
  fate = Effective(roundTrip, fate);
  ++sent_;
  if (!firstProbe_) firstProbe_ = at;
  lastProbe_ = at;
  // Both windows move for any fate, so a bit position means the same probe in each; a reply leaves
  // 0 in both, and the oldest probe falls off the top.
  recentLosses_ <<= 1;
  recentLocal_ <<= 1;
  history_.Add(at, roundTrip, fate);
  minutes_.Add(at, roundTrip, fate);
  // Must follow minutes_.Add(): MarkOutage() stops at the open minute, so a minute this result has
  // yet to open would miss its flag.
  const std::optional<Transition> transition = Judge(at, fate, clocks);
  switch (fate) {
    case probe::Fate::kReply:
      ++replies_;
      roundTrips_.Add(roundTrip);
      lastReply_ = at;
      if (currentLoss_) {
        // The run now reaches to the reply that ends it, so it may have become the longest and is
        // compared again.
        currentLoss_->to = std::max(currentLoss_->from, at);
        if (!longestLoss_ || Longer(*currentLoss_, *longestLoss_)) longestLoss_ = currentLoss_;
        currentLoss_.reset();
      }
      return transition;
    case probe::Fate::kNotSent:
      ++notSent_;
      lastSendError_ = error;
      recentLocal_.set(0);
      return transition;
    case probe::Fate::kMaybeDropped:
      ++uncertain_;
      recentLocal_.set(0);
      return transition;
    case probe::Fate::kLost:
      break;
  }
  ++lost_;
  recentLosses_.set(0);
  lastLoss_ = at;
  if (!currentLoss_) currentLoss_ = LossRun{at, at, 0};
  // A clock stepped back must not give a run a negative duration.
  currentLoss_->to = std::max(currentLoss_->from, at);
  ++currentLoss_->lost;
  // Compared at each loss, so that a run still going on can already be the longest.
  if (!longestLoss_ || Longer(*currentLoss_, *longestLoss_)) longestLoss_ = currentLoss_;
  return transition;
}

std::size_t PingStats::MemoryBytes() const {
  // sizeof(PingStats) already includes the MinuteHistory object, so only its heap part is added.
  return sizeof(PingStats) + (minutes_.MemoryBytes() - sizeof(MinuteHistory)) +
         outages_.HeapBytes();
}

PingFigures PingStats::Summary() const {
  PingFigures f;
  f.start = start_;
  f.sent = sent_;
  f.replies = replies_;
  f.lost = lost_;
  f.notSent = notSent_;
  f.uncertain = uncertain_;
  f.lastSendError = lastSendError_;
  f.lossPercent = Percent(lost_, replies_ + lost_);
  f.recentSent = static_cast<int>(std::min<std::int64_t>(sent_, PingFigures::kRecentProbes));
  f.recentLost = static_cast<int>(recentLosses_.count());
  f.recentLocal = static_cast<int>(recentLocal_.count());
  // With 100 recent probes, 10 of them decided here and 9 lost, this is 9 / 90 = 10 %; it is
  // absent when none were left to the network.
  f.recentLossPercent = Percent(f.recentLost, f.recentSent - f.recentLocal);
  f.roundTrip = roundTrips_.Summary();
  f.currentLoss = currentLoss_;
  f.longestLoss = longestLoss_;
  f.lastReply = lastReply_;
  f.lastLoss = lastLoss_;
  f.firstProbe = firstProbe_;
  if (firstProbe_) f.lastProbe = lastProbe_;
  f.outages = outages_.Summary();
  return f;
}

// Ten thousand targets hold about 46 MiB at the start and, with a day of
// minutes (11,520 B each), about 155 MiB from the 24th hour on.
static_assert(sizeof(ProbeHistory) <= ProbeHistory::kCapacity * sizeof(std::uint32_t) + 16);
// The 320 bytes must cover the members not named here, padding included; a new field may need the
// bound raised.
static_assert(sizeof(PingStats) <= ProbeHistory::kCapacity * sizeof(std::uint32_t) + 320 +
                                       sizeof(MinuteHistory) + sizeof(UpDown) + sizeof(OutageLog));

void HopStats::Count(const std::string& address) {
  HopFigures& f = figures_;
  const auto seen = std::find_if(f.addresses.begin(), f.addresses.end(),
                                 [&](const AddressCount& a) { return a.address == address; });
  if (seen != f.addresses.end()) {
    ++seen->runs;
  } else if (f.addresses.size() < kMaxAddresses) {
    f.addresses.push_back({address, 1});
  } else {
    // Counted per address, not per run: two unlisted addresses in one run add 2.
    ++f.otherRuns;
  }
}

void HopStats::AddRun(WallTime at, std::span<const HopProbe> probes) {
  HopFigures& f = figures_;
  ++f.runs;
  if (!f.firstProbe) f.firstProbe = at;
  f.lastProbe = at;
  std::vector<std::string> route;  // in the order they answered
  bool unanswered = false;
  for (const HopProbe& probe : probes) {
    ++f.probes;
    // A positive round trip counts as a reply whatever the fate, so kLost only applies to the
    // rest; a hop's minutes have no local probes.
    minutes_.Add(at, probe.roundTrip, probe::Fate::kLost);
    if (probe.roundTrip > 0) {
      ++f.answers;
      roundTrips_.Add(probe.roundTrip);
    }
    if (probe.sender.empty()) {
      unanswered = true;
      continue;
    }
    f.address = probe.sender;
    // Names are kept once, so A, B, A gives {A, B}: Count() then adds one run per address, and
    // sizes can be compared below.
    if (std::find(route.begin(), route.end(), probe.sender) == route.end())
      route.push_back(probe.sender);
  }
  // The hop's route stays, so the next run that is answered is compared with the one before the
  // silence.
  if (route.empty()) return;
  for (const std::string& address : route) Count(address);

  // The first route is a starting point, not a change.
  if (f.route.empty()) {
    f.route = std::move(route);
    return;
  }
  // Neither list has duplicates, so a run inside the route with the same size is the same set,
  // whatever the order. After {A, B}, a fully answered A, A, A has size 1 and counts as a change.
  const auto inRoute = [&](const std::string& address) {
    return std::find(f.route.begin(), f.route.end(), address) != f.route.end();
  };
  // A run within the route keeps it when it names all of it, or when a probe
  // went unanswered (the lost one may have named what the run lacks).
  if (std::all_of(route.begin(), route.end(), inRoute) &&
      (unanswered || route.size() == f.route.size()))
    return;
  ++f.routeChanges;
  f.lastRouteChange = at;
  minutes_.MarkRouteChange(at);
  f.previousRoute = std::exchange(f.route, std::move(route));
}

HopFigures HopStats::Summary() const {
  HopFigures f = figures_;
  // A probe answered without a round trip counts as lost here, though its sender was listed.
  f.lossPercent = Percent(f.probes - f.answers, f.probes);
  f.roundTrip = roundTrips_.Summary();
  return f;
}

}  // namespace hopvane
