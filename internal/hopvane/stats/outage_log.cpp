/*
 * Keeps outages in a ring that overwrites the oldest once full, while the count, the total and the
 * longest of ended outages live in running figures and so outlast the entries dropped. Open() adds
 * an entry, and Update() rewrites the newest one until it ends. Summary() lays the outage under
 * way over the running figures in its own copy, so repeated calls count nothing twice.
 */
#include "hopvane/stats/outage_log.h"

#include <algorithm>

namespace hopvane {

namespace {

constexpr std::size_t kFirstCapacity = 4;

bool Longer(const Outage& a, const Outage& b) {
  return a.Duration() != b.Duration() ? a.Duration() > b.Duration() : a.lost > b.lost;
}

}  // namespace

Outage& OutageLog::Newest() {
  // Once the ring is full next_ points at the oldest entry, so the newest is just before it: next_
  // 0 gives 255. The log must not be empty.
  return kept_.size() < kKept ? kept_.back() : kept_[(next_ + kKept - 1) % kKept];
}

const Outage& OutageLog::Newest() const {
  return kept_.size() < kKept ? kept_.back() : kept_[(next_ + kKept - 1) % kKept];
}

void OutageLog::Open(const Outage& outage) {
  ++count_;
  if (kept_.size() < kKept) {
    // Doubling from a few, never past kKept: most targets have none or a few.
    if (kept_.size() == kept_.capacity())
      kept_.reserve(std::min(kKept, std::max(kFirstCapacity, 2 * kept_.capacity())));
    kept_.push_back(outage);
    return;
  }
  kept_[next_] = outage;
  next_ = (next_ + 1) % kKept;
}

void OutageLog::Update(const Outage& outage) {
  // An ended outage is final: a second closing update would add its duration to closedTotal_
  // again.
  if (kept_.empty() || !Newest().ongoing) return;
  Outage& newest = Newest();
  newest = outage;
  if (outage.ongoing) return;
  closedTotal_ += outage.Duration();
  if (!longestClosed_ || Longer(outage, *longestClosed_)) longestClosed_ = outage;
}

OutageSummary OutageLog::Summary() const {
  OutageSummary s;
  s.count = count_;
  s.total = closedTotal_;
  s.longest = longestClosed_;
  if (!kept_.empty() && Newest().ongoing) {
    const Outage& current = Newest();
    s.current = current;
    s.total += current.Duration();
    if (!s.longest || Longer(current, *s.longest)) s.longest = current;
  }
  return s;
}

std::vector<Outage> OutageLog::Latest(std::size_t n) const {
  n = std::min(n, kept_.size());
  std::vector<Outage> out;
  out.reserve(n);
  const std::size_t oldest = kept_.size() < kKept ? 0 : next_;
  for (std::size_t i = kept_.size() - n; i < kept_.size(); ++i)
    out.push_back(kept_[(oldest + i) % kept_.size()]);
  return out;
}

std::vector<Outage> OutageLog::Kept() const { return Latest(kept_.size()); }

}  // namespace hopvane
