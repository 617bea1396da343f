/*
 * Turns one heap of due times into probes to send, results and wipes. A target has at most one
 * entry in it: TakeDue removes the entry when it hands out a probe, and Finished adds the next
 * one, so a target whose result is never reported is not probed again. Nothing here reads a clock
 * or locks, so callers pass the time and must not overlap calls.
 */
#include "hopvane/probe/ping_schedule.h"

#include <algorithm>

namespace hopvane::probe {

PingSchedule::PingSchedule(std::size_t targets, Clock::time_point start) : targets_(targets) {
  const std::size_t groups = (targets + kPingStartGroup - 1) / kPingStartGroup;
  // 120 targets make 3 groups 50 ms apart; 2,000 make 40 groups 25 ms apart, the last at 975 ms.
  // The max avoids dividing by zero without targets.
  const auto spacing = std::min<Clock::duration>(
      std::chrono::milliseconds(50),
      std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) /
          std::max<std::size_t>(groups, 1));
  std::vector<Due> initial;
  initial.reserve(targets);
  for (std::size_t k = 0; k < targets; ++k)
    initial.push_back({start + spacing * static_cast<std::int64_t>(k / kPingStartGroup), k});
  due_ = decltype(due_)(std::greater<>{}, std::move(initial));
}

std::optional<Clock::time_point> PingSchedule::NextDue() const {
  if (due_.empty()) return std::nullopt;
  return due_.top().at;
}

void PingSchedule::TakeDue(Clock::time_point now, std::vector<std::size_t>& probes,
                           std::vector<PingEvent>& events) {
  while (!due_.empty() && due_.top().at <= now) {
    const Due due = due_.top();
    due_.pop();
    Target& target = targets_[due.target];
    if (target.step == Step::kWipe) {
      events.push_back({due.target, PingEvent::Kind::kWipe, 0, 0});
      target.column = 0;
      target.step = Step::kProbe;
      // Counted from the due time, not `now`, so a late wake-up does not stretch the pause.
      due_.push({due.at + kPingPause, due.target});
      continue;
    }
    target.step = Step::kAwaitingResult;
    probes.push_back(due.target);
  }
}

void PingSchedule::Finished(std::size_t target, Clock::time_point now, std::int64_t roundTrip,
                            std::vector<PingEvent>& events) {
  Finished(target, now, {roundTrip, roundTrip > 0 ? Fate::kReply : Fate::kLost}, events);
}

void PingSchedule::Finished(std::size_t target, Clock::time_point now, const ProbeResult& result,
                            std::vector<PingEvent>& events) {
  Target& state = targets_.at(target);
  // A second result for the same probe would add a second heap entry.
  if (state.step != Step::kAwaitingResult) return;
  const bool replied = result.roundTrip > 0;
  // A reply decides alone; without one, the fate says who is to blame.
  const Fate fate = replied                       ? Fate::kReply
                    : result.fate == Fate::kReply ? Fate::kLost
                                                  : result.fate;
  events.push_back({target, PingEvent::Kind::kResult, state.column, replied ? result.roundTrip : 0,
                    fate, result.sentAt, fate == Fate::kNotSent ? result.error : 0});
  // Column 13's result raises the count to 14, so a wipe comes next.
  state.step = ++state.column == kPingColumns ? Step::kWipe : Step::kProbe;
  due_.push({now + kPingPause, target});
}

}  // namespace hopvane::probe
