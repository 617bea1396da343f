// This computer's own trouble in a ping view, over all its targets: probes
// it could not send, and losses judged while its kernel dropped replies,
// over the last kWindow. Plain counting; the caller gives the time.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>

#include "hopvane/probe_result.h"

namespace hopvane::shell {

class localTrouble {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{10};

  struct counts {
    std::int64_t notSent = 0;
    std::int64_t uncertain = 0;
    int sendError = 0;  // errno of the latest send that failed
    bool any() const { return notSent > 0 || uncertain > 0; }
  };

  // A result at `at`; replies and the network's losses are not this
  // computer's and count nothing.
  void note(clock::time_point at, probe::Fate fate, int error);
  // What happened in the kWindow up to `now`.
  counts within(clock::time_point now) const;

 private:
  // Counted by whole seconds: a view of thousands of targets notes
  // thousands of results a second.
  struct second {
    std::int64_t index;
    std::int64_t notSent = 0;
    std::int64_t uncertain = 0;
  };
  std::deque<second> seconds_;
  int sendError_ = 0;
};

// The notice for `c`, one sentence a cause; empty when there is no trouble.
QString localTroubleText(const localTrouble::counts& c);

}  // namespace hopvane::shell
