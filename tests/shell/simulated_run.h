// A ping target's long run under a fake clock, for the strip's tests, its
// benchmark and its screenshots: a probe a second, round trips of 5 to 25 ms,
// 1 % lost at random, and windows of seconds (from the start) where the
// target is down (probed every 5 s then, as a silent target is), loses more,
// answers slowly, or this computer cannot send. No network.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "hopvane/stats/ping_stats.h"

namespace hopvane::shell {

struct simulatedWindow {
  int from = 0;  // s after the start
  int to = 0;    // excluded
  bool holds(int s) const { return s >= from && s < to; }
};

struct simulatedRun {
  int seconds = 86400;
  std::vector<simulatedWindow> down;
  std::vector<simulatedWindow> lossy;  // 8 % lost
  std::vector<simulatedWindow> slow;   // 40 ms more
  std::vector<simulatedWindow> notSent;
  std::uint64_t seed = 0x2545F4914F6CDD1DULL;
};

inline bool anyHolds(const std::vector<simulatedWindow>& windows, int s) {
  for (const simulatedWindow& w : windows)
    if (w.holds(s)) return true;
  return false;
}

inline void feedSimulatedRun(PingStats& stats, WallTime start, const simulatedRun& run) {
  std::uint64_t state = run.seed;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int s = 0; s < run.seconds; ++s) {
    const WallTime at = start + std::chrono::seconds(s);
    if (anyHolds(run.down, s)) {
      if (s % 5 == 0) stats.Add(at, 0, probe::Fate::kLost);
      continue;
    }
    if (anyHolds(run.notSent, s)) {
      stats.Add(at, 0, probe::Fate::kNotSent, 105);  // ENOBUFS
      continue;
    }
    const std::uint64_t r = next();
    if (r % 100 < (anyHolds(run.lossy, s) ? 8U : 1U)) {
      stats.Add(at, 0, probe::Fate::kLost);
      continue;
    }
    std::int64_t roundTrip = 5'000'000 + static_cast<std::int64_t>(r / 100 % 20'000'000);
    if (anyHolds(run.slow, s)) roundTrip += 40'000'000;
    stats.Add(at, roundTrip, probe::Fate::kReply);
  }
}

}  // namespace hopvane::shell
