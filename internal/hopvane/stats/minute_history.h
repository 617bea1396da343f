// A target's history by the minute, for a whole day in bounded memory: the
// long view beside the ring of single results (ProbeHistory), which holds
// about 17 minutes.
//
// Minutes are the wall clock's (a probe at 12:00:59.999 and one at
// 12:01:00.000 fall in two buckets), so a strip of them lines up with the
// clock's hours. A bucket holds its probes by fate, the least, median and
// most round trip of its replies, and whether the target was down or its
// route changed during it: 8 bytes, so 24 hours (1,440 buckets) cost
// 11,520 bytes. Buckets are allocated an hour at a time as the run ages: a
// run of five minutes holds one hour. After 24 hours the oldest minute makes
// room for the newest and memory stays where it is.
//
// What a bucket gives back:
// - counts of up to kMaxCount probes of each fate; more in one minute (a
//   probe a second makes 60) stay at kMaxCount;
// - round trips to the nearest µs below 512 µs, within 0.2 % above (9
//   significant bits), from 1 µs to about 134 s;
// - the median of up to kMedianSamples replies exactly (to the precision
//   above), the lower of the two middle ones for an even count. A minute
//   with more replies keeps every second one, then every fourth, and so on:
//   the median of an even sample across the minute.
// A result stamped before the open minute (the clock stepped back) counts in
// the open minute; a minute without results (a pause, a suspend, the clock
// stepped forward) stays an empty bucket in its place.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hopvane/probe_result.h"

namespace hopvane {

using WallTime = std::chrono::system_clock::time_point;

// One minute of a target, as it reads back.
struct MinuteBucket {
  WallTime start;  // the minute's first instant
  int replies = 0;
  int lost = 0;                     // the network's losses
  int local = 0;                    // probes this computer decided: not sent, or uncertain
  std::optional<std::int64_t> min;  // ns; absent without a reply
  std::optional<std::int64_t> median;
  std::optional<std::int64_t> max;
  bool outage = false;  // the target was down during some of the minute
  bool routeChange = false;
  int Probes() const { return replies + lost + local; }
  friend bool operator==(const MinuteBucket&, const MinuteBucket&) = default;
};

class MinuteHistory {
 public:
  using Minutes = std::chrono::minutes;
  static constexpr std::size_t kMinutes = 24 * 60;  // kept
  static constexpr std::size_t kGrowth = 60;        // allocated at a time
  static constexpr int kMaxCount = 127;
  static constexpr std::size_t kMedianSamples = 64;

  // A probe's result at `at`: a round trip above 0 is a reply; otherwise
  // `fate` says who decided it (kReply without a round trip is a loss).
  void Add(WallTime at, std::int64_t roundTrip, probe::Fate fate);
  // Flags the kept minutes from `from` to `to` (both included).
  void MarkOutage(WallTime from, WallTime to);
  void MarkRouteChange(WallTime at);

  // The kept minutes, oldest first, the open one last; every minute from the
  // first kept to the open one has its bucket, empty or not.
  std::vector<MinuteBucket> Buckets() const;
  bool Empty() const { return !open_; }
  // The start of the oldest kept minute, and of the first minute of the run:
  // they differ once the run is longer than the minutes kept.
  std::optional<WallTime> KeptFrom() const;
  std::optional<WallTime> FirstMinute() const;
  bool Truncated() const { return open_ && *open_ - first_ >= static_cast<std::int64_t>(kMinutes); }

  // What the history holds, itself and on the heap.
  std::size_t MemoryBytes() const;

 private:
  // The minute being filled.
  struct Open {
    std::array<std::uint16_t, kMedianSamples> codes{};  // replies' round trips
    std::uint8_t samples = 0;                           // codes in use
    std::uint8_t strideLog = 0;                         // keep one reply in 2^strideLog
    std::uint32_t seen = 0;                             // replies offered to the sample
    std::uint16_t minCode = 0;
    std::uint16_t maxCode = 0;
    std::uint8_t replies = 0, lost = 0, local = 0;
    bool outage = false, routeChange = false;
  };

  std::uint64_t Close() const;
  std::uint64_t& Slot(std::int64_t minute);
  std::uint64_t SlotValue(std::int64_t minute) const;
  void Advance(std::int64_t minute);
  std::int64_t OldestKept() const;

  std::vector<std::uint64_t> buckets_;  // by (minute - first_) % kMinutes
  std::int64_t first_ = 0;              // minutes since the epoch
  std::optional<std::int64_t> open_;    // the open minute, after the first result
  Open current_;
};

}  // namespace hopvane
