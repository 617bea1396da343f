// Targets' changes of state gathered into batches that people can read: a
// gateway failing behind 10,000 targets is one message, not 10,000.
//
// Transitions are gathered for kGather from the first one, then handed out
// as one batch per kind (down, up) with the count and the first few targets.
// While a batch of a kind is still shown, the next batch of that kind
// updates it in place: it names its id in `replaces` and counts the targets
// of both (for "down", those of the shown batch still down). The window does
// not slide, so a steady trickle still comes out every kGather. Time comes in
// from the caller, as in PingSchedule.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "hopvane/stats/up_down.h"

namespace hopvane {

// A target named in a batch: its outage's start (down) or length (up).
struct AlertEntry {
  std::size_t target = 0;  // the caller's key for the target
  std::string name;        // as the view shows it; plain text
  Outage outage;
  friend bool operator==(const AlertEntry&, const AlertEntry&) = default;
};

struct AlertBatch {
  Transition::Kind kind = Transition::Kind::kDown;
  std::uint64_t id = 0;                   // 1, 2, ... per gatherer
  std::optional<std::uint64_t> replaces;  // the batch still shown that this one updates
  std::int64_t count = 0;                 // distinct targets, the replaced batch's included
  std::vector<AlertEntry> named;          // the first kNamed, in the order they came
};

class AlertGatherer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kGather{2000};
  static constexpr std::size_t kNamed = 3;

  // `target` changed state at `now`; `name` is how the view shows it.
  void Add(std::size_t target, const std::string& name, const Transition& transition,
           Clock::time_point now);
  // When the gathered transitions are due; none while nothing is gathered.
  std::optional<Clock::time_point> NextDue() const;
  // The batches due at `now`: down first, then up; none before they are due.
  std::vector<AlertBatch> TakeDue(Clock::time_point now);
  // The batch `id` is no longer shown (dismissed, or expired): the next
  // batch of its kind starts afresh.
  void Closed(std::uint64_t id);
  // The same for whichever batch of `kind` is shown, for a caller that keeps
  // one notice per kind.
  void Closed(Transition::Kind kind);
  // Nothing is gathered or handed out after this.
  void Stop();

  // Targets down now, as the transitions told.
  std::int64_t DownNow() const { return static_cast<std::int64_t>(down_.size()); }

 private:
  struct Kind {
    std::optional<Clock::time_point> since;  // first transition gathered
    std::vector<AlertEntry> pending;         // the first kNamed gathered
    std::unordered_set<std::size_t> pendingTargets;
    // The batch shown, if any, and the targets it counts.
    std::optional<std::uint64_t> shown;
    std::vector<AlertEntry> shownNamed;
    std::unordered_set<std::size_t> shownTargets;
  };

  AlertBatch Take(Transition::Kind kind, Kind& k);

  Kind kinds_[2];
  std::unordered_set<std::size_t> down_;
  std::uint64_t lastId_ = 0;
  bool stopped_ = false;
};

// The wall clock's time of day as people read it: "02:13:05".
using ClockText = std::function<std::string(WallTime)>;
// This computer's local time.
std::string LocalClockText(WallTime at);

// A length as a notification says it: "35 s", "4 min 12 s", "4 min",
// "2 h 5 min", "3 d 4 h"; whole seconds, rounded down.
std::string OutageLengthText(std::chrono::nanoseconds length);

// The text of a batch:
//   "198.51.100.7 down since 02:13:05"
//   "37 down: 198.51.100.7 since 02:13:05, 198.51.100.9 since 02:13:06,
//    198.51.100.8 since 02:13:06 and 34 more"
//   "198.51.100.7 up after 4 min 12 s down"
//   "2 up: 198.51.100.7 after 4 min 12 s, 198.51.100.8 after 35 s"
// Names are plain text, as the views show them; whoever shows the text as
// markup escapes it.
std::string AlertText(const AlertBatch& batch, const ClockText& clock = LocalClockText);

}  // namespace hopvane
