// The live views' per-target ping task as a schedule: when each target is
// probed next, which column its result fills, and when its grid is wiped.
// Time comes in from the caller, so the schedule runs as fast under a fake
// clock as under the real one.
//
//   probe ─ result ─ 1 s ─ probe ─ ... ─ 14th result ─ 1 s ─ wipe ─ 1 s ─ probe
//
// A target that answers is probed about once a second plus its round trip;
// one that does not, about once every 5 seconds (4 s of waiting and the
// pause); a probe that fails at once, every second.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <queue>
#include <vector>

#include "hopvane/probe_result.h"

namespace hopvane::probe {

using Clock = std::chrono::steady_clock;

inline constexpr int kPingColumns = 14;
inline constexpr auto kPingPause = std::chrono::seconds(1);
// Targets that start together: a thousand probes in one burst a second
// overflow the kernel's queues on the way and lose replies.
inline constexpr std::size_t kPingStartGroup = 50;

class PingSchedule {
 public:
  // Targets 0 .. targets-1; their first probes spread over the first second
  // from `start`, in groups of kPingStartGroup.
  PingSchedule(std::size_t targets, Clock::time_point start);

  std::size_t Size() const { return targets_.size(); }
  // The earliest moment a probe or a wipe is due; none while every target
  // waits for its probe's result.
  std::optional<Clock::time_point> NextDue() const;
  // Everything due at `now`: the targets to probe now are appended to
  // `probes` (each waits for Finished from then on), wipes to `events`.
  void TakeDue(Clock::time_point now, std::vector<std::size_t>& probes,
               std::vector<PingEvent>& events);
  // The probe of `target` ended at `now`.
  void Finished(std::size_t target, Clock::time_point now, const ProbeResult& result,
                std::vector<PingEvent>& events);
  // The same, with only a round trip known: a reply, or (0) a loss.
  void Finished(std::size_t target, Clock::time_point now, std::int64_t roundTrip,
                std::vector<PingEvent>& events);

 private:
  enum class Step { kProbe, kWipe, kAwaitingResult };
  struct Target {
    int column = 0;
    Step step = Step::kProbe;
  };
  struct Due {
    Clock::time_point at;
    std::size_t target;
    bool operator>(const Due& other) const {
      return at != other.at ? at > other.at : target > other.target;
    }
  };

  std::vector<Target> targets_;
  std::priority_queue<Due, std::vector<Due>, std::greater<>> due_;
};

}  // namespace hopvane::probe
