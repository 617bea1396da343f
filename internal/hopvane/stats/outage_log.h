// The outages of one ping target since the start: the latest kKept of them
// in full, and count, total and longest over all. A target that flaps all
// night keeps its last kKept outages and memory stays bounded; one that
// never goes down holds no list at all.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hopvane/stats/up_down.h"

namespace hopvane {

struct OutageSummary {
  std::int64_t count = 0;             // the one under way included
  std::chrono::nanoseconds total{0};  // the one under way up to its latest probe
  std::optional<Outage> longest;      // by duration, then by probes lost
  std::optional<Outage> current;      // while the target is down
  friend bool operator==(const OutageSummary&, const OutageSummary&) = default;
};

class OutageLog {
 public:
  static constexpr std::size_t kKept = 256;

  // The target went down: `outage` is under way.
  void Open(const Outage& outage);
  // The outage under way grew, or (ongoing false) ended.
  void Update(const Outage& outage);

  OutageSummary Summary() const;
  // The kept outages, oldest first; the one under way, if any, last.
  std::vector<Outage> Kept() const;
  // The latest `n` of them, oldest first.
  std::vector<Outage> Latest(std::size_t n) const;
  // Outages older than the kept ones, counted but no longer listed.
  std::int64_t Dropped() const { return count_ - static_cast<std::int64_t>(kept_.size()); }
  // What the log holds on the heap.
  std::size_t HeapBytes() const { return kept_.capacity() * sizeof(Outage); }

 private:
  Outage& Newest();
  const Outage& Newest() const;

  std::vector<Outage> kept_;  // a ring once it holds kKept
  std::size_t next_ = 0;      // once full: where the next one goes
  std::int64_t count_ = 0;
  std::chrono::nanoseconds closedTotal_{0};
  std::optional<Outage> longestClosed_;
};

}  // namespace hopvane
