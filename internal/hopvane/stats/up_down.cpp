#include "hopvane/stats/up_down.h"

#include <time.h>

#include <algorithm>

namespace hopvane {

namespace {

std::chrono::nanoseconds Read(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace

AlertThresholds AlertThresholds::Clamped() const {
  return {std::clamp(down, kMin, kMax), std::clamp(up, kMin, kMax)};
}

SleepClocks SleepClocks::Read() {
  // A suspend that falls between the two calls shows at the next result.
  return {hopvane::Read(CLOCK_BOOTTIME), hopvane::Read(CLOCK_MONOTONIC)};
}

bool UpDown::Slept(const std::optional<SleepClocks>& clocks) {
  if (!clocks) return false;
  const std::chrono::nanoseconds offset = clocks->boot - clocks->monotonic;
  const bool slept = sleepOffset_ && offset - *sleepOffset_ > kSleepJump;
  sleepOffset_ = offset;
  return slept;
}

std::optional<Transition> UpDown::Add(WallTime at, probe::Fate fate,
                                      std::optional<SleepClocks> clocks) {
  if (stopped_) return std::nullopt;
  // A probe in flight while the machine slept may have been lost to the
  // sleep; one sent after it is judged as usual.
  if (Slept(clocks)) return std::nullopt;

  if (fate == probe::Fate::kReply) {
    losses_ = 0;
    switch (state_) {
      case State::kNeverAnswered:
        state_ = State::kUp;  // a first answer is no news
        return std::nullopt;
      case State::kUp:
        return std::nullopt;
      case State::kDown:
        if (replies_++ == 0) firstReply_ = at;
        outage_.to = std::max(outage_.from, at);
        if (replies_ < thresholds_.up) return std::nullopt;
        state_ = State::kUp;
        replies_ = 0;
        outage_.to = std::max(outage_.from, firstReply_);
        outage_.ongoing = false;
        return Transition{Transition::Kind::kUp, at, outage_};
    }
    return std::nullopt;
  }
  if (fate != probe::Fate::kLost) return std::nullopt;  // this computer's doing

  switch (state_) {
    case State::kNeverAnswered:
      return std::nullopt;
    case State::kUp:
      if (losses_++ == 0) firstLoss_ = at;
      if (losses_ < thresholds_.down) return std::nullopt;
      state_ = State::kDown;
      outage_ = Outage{firstLoss_, std::max(firstLoss_, at), losses_, true};
      losses_ = 0;
      replies_ = 0;
      return Transition{Transition::Kind::kDown, at, outage_};
    case State::kDown:
      replies_ = 0;
      ++outage_.lost;
      outage_.to = std::max(outage_.from, at);
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Outage> UpDown::CurrentOutage() const {
  if (state_ != State::kDown) return std::nullopt;
  return outage_;
}

}  // namespace hopvane
