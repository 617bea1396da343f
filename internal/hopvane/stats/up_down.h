// Whether a ping target is up or down, as a pure state machine fed one probe
// result at a time. The view tells people when a target goes down or comes
// back; this decides when that is.
//
// A target that has answered goes down after `down` network losses in a row
// and comes back after `up` replies in a row; a loss or two among replies is
// no event. A target that never answered never goes down: a pasted list with
// dead hosts must not raise thousands of alerts. What this computer decided
// (a send that failed, a loss while the kernel dropped replies) and a probe
// across a suspend of the machine change no counter: they tell nothing of
// the network.
//
// Why 5 and 3: with independent random loss p, a target probed once a second
// shows D losses in a row after a reply about 3,600 * p^D * (1 - p) times an
// hour. At 10,000 targets and 1 % loss:
//   D = 3: 10,000 * 3,600 * 0.01^3 * 0.99 ≈ 36 false "down" an hour;
//   D = 5: 10,000 * 3,600 * 0.01^5 * 0.99 ≈ 0.0036, one in ten days.
// A dead target is probed every 5 s, so D = 5 tells within about 25 s. Three
// replies in a row say the path is back rather than a lucky one getting
// through a dying link; at one a second that costs 3 s.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "hopvane/probe_result.h"

namespace hopvane {

using WallTime = std::chrono::system_clock::time_point;

// How many losses in a row make a target down, and replies in a row up
// again. Both are kept within kMin .. kMax.
struct AlertThresholds {
  static constexpr int kMin = 1;
  static constexpr int kMax = 60;
  static constexpr int kDefaultDown = 5;
  static constexpr int kDefaultUp = 3;
  int down = kDefaultDown;
  int up = kDefaultUp;
  AlertThresholds Clamped() const;
  friend bool operator==(const AlertThresholds&, const AlertThresholds&) = default;
};

// The boot clock (CLOCK_BOOTTIME, which runs on while the machine sleeps) and
// the monotonic clock (which stops), read together when a result is known.
// Their difference grows by the time the machine slept.
struct SleepClocks {
  std::chrono::nanoseconds boot{0};
  std::chrono::nanoseconds monotonic{0};
  // Both clocks of this machine, now.
  static SleepClocks Read();
};

// A time the target was down: from the send time of its first lost probe to
// the first reply of the replies in a row that brought it back. While it
// lasts, `to` is the latest probe's time and `ongoing` is set.
struct Outage {
  WallTime from;
  WallTime to;
  std::int32_t lost = 0;  // network losses within it
  bool ongoing = false;
  std::chrono::nanoseconds Duration() const { return to - from; }
  friend bool operator==(const Outage&, const Outage&) = default;
};

// A change of a target's state: `at` is the time of the probe that decided
// it; `outage` is the outage it opened (down) or closed (up).
struct Transition {
  enum class Kind { kDown, kUp };
  Kind kind = Kind::kDown;
  WallTime at;
  Outage outage;
  friend bool operator==(const Transition&, const Transition&) = default;
};

class UpDown {
 public:
  enum class State { kNeverAnswered, kUp, kDown };

  // A suspend shows as a jump of the boot clock over the monotonic one. The
  // two are read microseconds apart; suspending and waking take seconds.
  static constexpr std::chrono::nanoseconds kSleepJump = std::chrono::seconds(1);

  explicit UpDown(AlertThresholds thresholds = {}) : thresholds_(thresholds.Clamped()) {}

  // New thresholds count from the next probe on; counters are kept.
  void SetThresholds(AlertThresholds thresholds) { thresholds_ = thresholds.Clamped(); }
  AlertThresholds Thresholds() const { return thresholds_; }

  // One probe's result: `at` its time (the send time of a loss, as the
  // statistics stamp it), `fate` who decided it (kReply for a reply), and the
  // clocks read when it was known, when the caller has them. Returns the
  // transition this probe makes, if any.
  std::optional<Transition> Add(WallTime at, probe::Fate fate,
                                std::optional<SleepClocks> clocks = std::nullopt);

  // After a stop nothing changes and no transition comes out.
  void Stop() { stopped_ = true; }
  bool Stopped() const { return stopped_; }

  State Current() const { return state_; }
  // The outage under way; absent unless down.
  std::optional<Outage> CurrentOutage() const;

 private:
  bool Slept(const std::optional<SleepClocks>& clocks);

  AlertThresholds thresholds_;
  State state_ = State::kNeverAnswered;
  bool stopped_ = false;
  int losses_ = 0;                                       // network losses in a row
  int replies_ = 0;                                      // replies in a row while down
  WallTime firstLoss_;                                   // send time of the first of losses_
  WallTime firstReply_;                                  // time of the first of replies_
  Outage outage_;                                        // while down
  std::optional<std::chrono::nanoseconds> sleepOffset_;  // boot - monotonic, last seen
};

}  // namespace hopvane
