/*
 * Gathers up and down transitions into batches and words them as text. Add files each transition
 * under its kind and opens that kind's window if none is open; NextDue gives the time from which
 * TakeDue will hand out a batch. Take folds the pending targets into those of the batch still
 * shown, so batches keep replacing one another until Closed forgets the shown one. The text
 * functions at the end keep no state and work from the batch alone.
 */
#include "hopvane/stats/alert_batch.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace hopvane {

namespace {

std::size_t Index(Transition::Kind kind) { return kind == Transition::Kind::kDown ? 0 : 1; }

}  // namespace

void AlertGatherer::Add(std::size_t target, const std::string& name, const Transition& transition,
                        Clock::time_point now) {
  if (stopped_) return;
  if (transition.kind == Transition::Kind::kDown) {
    down_.insert(target);
  } else {
    down_.erase(target);
  }
  Kind& k = kinds_[Index(transition.kind)];
  // Only the first transition sets the window's start; moving it on later ones would let a steady
  // trickle postpone the batch forever.
  if (!k.since) k.since = now;
  AlertEntry entry{target, name, transition.outage};
  // A target named already (it went down, came back and went down again)
  // keeps its place with its latest outage, and counts once.
  for (AlertEntry& e : k.shownNamed)
    if (e.target == target) e = entry;
  for (AlertEntry& e : k.pending) {
    if (e.target == target) {
      e = std::move(entry);
      return;
    }
  }
  // Every distinct target enters the set, which gives the count, but only the first kNamed get an
  // entry: with 10 targets gathered, 10 are counted and 3 named.
  if (k.pendingTargets.insert(target).second && k.pending.size() < kNamed)
    k.pending.push_back(std::move(entry));
}

std::optional<AlertGatherer::Clock::time_point> AlertGatherer::NextDue() const {
  std::optional<Clock::time_point> due;
  for (const Kind& k : kinds_) {
    if (k.since && (!due || *k.since + kGather < *due)) due = *k.since + kGather;
  }
  return due;
}

AlertBatch AlertGatherer::Take(Transition::Kind kind, Kind& k) {
  AlertBatch batch;
  batch.kind = kind;
  batch.id = ++lastId_;
  batch.replaces = k.shown;
  if (!k.shown) {
    k.shownNamed.clear();
    k.shownTargets.clear();
  } else if (kind == Transition::Kind::kDown) {
    // The notice tells who is down: those of the shown batch that came back
    // meanwhile leave it.
    std::erase_if(k.shownTargets, [&](std::size_t t) { return !down_.contains(t); });
    // A place freed here goes to a pending target, not to one counted earlier without a name,
    // whose entry was not kept.
    std::erase_if(k.shownNamed, [&](const AlertEntry& e) { return !down_.contains(e.target); });
  }
  for (AlertEntry& e : k.pending) {
    const auto same = [&](const AlertEntry& n) { return n.target == e.target; };
    const auto at = std::find_if(k.shownNamed.begin(), k.shownNamed.end(), same);
    if (at != k.shownNamed.end()) {
      *at = std::move(e);
    } else if (k.shownNamed.size() < kNamed) {
      k.shownNamed.push_back(std::move(e));
    }
  }
  // The union counts a target in both sets once: 5 shown and 3 pending with 1 in common give 7.
  // merge leaves that common one in pendingTargets, hence the clear below.
  k.shownTargets.merge(k.pendingTargets);
  batch.count = static_cast<std::int64_t>(k.shownTargets.size());
  batch.named = k.shownNamed;
  k.shown = batch.id;
  k.since.reset();
  k.pending.clear();
  k.pendingTargets.clear();
  return batch;
}

std::vector<AlertBatch> AlertGatherer::TakeDue(Clock::time_point now) {
  std::vector<AlertBatch> out;
  if (stopped_) return out;
  for (const Transition::Kind kind : {Transition::Kind::kDown, Transition::Kind::kUp}) {
    Kind& k = kinds_[Index(kind)];
    if (k.since && now >= *k.since + kGather) out.push_back(Take(kind, k));
  }
  return out;
}

// Ids are unique across both kinds, so at most one matches, and the id of a batch already replaced
// changes nothing. Pending transitions and their window stay.
void AlertGatherer::Closed(std::uint64_t id) {
  for (Kind& k : kinds_) {
    if (k.shown == id) {
      k.shown.reset();
      k.shownNamed.clear();
      k.shownTargets.clear();
    }
  }
}

void AlertGatherer::Closed(Transition::Kind kind) {
  if (const std::optional<std::uint64_t> shown = kinds_[Index(kind)].shown) Closed(*shown);
}

void AlertGatherer::Stop() {
  // down_ is kept, so DownNow goes on giving the last state known before the stop.
  stopped_ = true;
  for (Kind& k : kinds_) k = Kind{};
}

std::string LocalClockText(WallTime at) {
  const time_t t = std::chrono::system_clock::to_time_t(at);
  tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string OutageLengthText(std::chrono::nanoseconds length) {
  const std::int64_t s =
      std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(length).count(), 0);
  const auto part = [](std::int64_t n, const char* unit) { return std::to_string(n) + " " + unit; };
  const auto pair = [&](std::int64_t big, const char* bigUnit, std::int64_t small,
                        const char* smallUnit) {
    return small == 0 ? part(big, bigUnit) : part(big, bigUnit) + " " + part(small, smallUnit);
  };
  if (s < 60) return part(s, "s");
  if (s < 3600) return pair(s / 60, "min", s % 60, "s");
  if (s < 86400) return pair(s / 3600, "h", s / 60 % 60, "min");
  // Only the two largest units are told: 7,530 s gives 2 h and 125 % 60 = 5 min, and the 30 s are
  // dropped.
  return pair(s / 86400, "d", s / 3600 % 24, "h");
}

std::string AlertText(const AlertBatch& batch, const ClockText& clock) {
  const bool down = batch.kind == Transition::Kind::kDown;
  const auto about = [&](const Outage& o) {
    return down ? "since " + clock(o.from) : "after " + OutageLengthText(o.Duration());
  };
  if (batch.count == 1 && batch.named.size() == 1) {
    const AlertEntry& e = batch.named.front();
    return e.name + (down ? " down " : " up ") + about(e.outage) + (down ? "" : " down");
  }
  std::string text = std::to_string(batch.count) + (down ? " down: " : " up: ");
  for (std::size_t i = 0; i < batch.named.size(); ++i) {
    if (i > 0) text += ", ";
    text += batch.named[i].name + " " + about(batch.named[i].outage);
  }
  // Counted from the names really present, which can be fewer than kNamed: a count of 37 with 3
  // names gives "and 34 more".
  const std::int64_t more = batch.count - static_cast<std::int64_t>(batch.named.size());
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return text;
}

}  // namespace hopvane
