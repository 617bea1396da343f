// What a probe's result is, apart from how probes are scheduled: the
// statistics and the shell's figures read these without the prober.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hopvane::probe {

// Who decided a probe's result: the network, or this computer. The grid
// shows every probe without a reply alike; the figures count them apart.
enum class Fate {
  kReply,  // the target answered
  kLost,   // no answer by the deadline, and nothing here stood in the way
  // The send failed here (a full queue, the neighbour table, a firewall):
  // the probe never left; `error` says why.
  kNotSent,
  // No answer by the deadline while this computer's kernel dropped replies
  // meant for the prober: the answer may have come and been dropped here.
  kMaybeDropped,
};

// How one probe ended, as the prober saw it.
struct ProbeResult {
  std::int64_t roundTrip = 0;  // ns; 0 = no reply
  Fate fate = Fate::kLost;
  std::int64_t sentAt = 0;  // when it left or failed to: ns since the epoch; 0 unknown
  int error = 0;            // kNotSent: the errno of the send
};

// What a view paints: a result in a column of a target's grid, or the wipe
// of its grid after every kPingColumns results.
struct PingEvent {
  enum class Kind { kResult, kWipe };
  std::size_t target = 0;
  Kind kind = Kind::kResult;
  int column = 0;              // kResult: 0 .. kPingColumns-1 (ping_schedule.h)
  std::int64_t roundTrip = 0;  // kResult: ns; 0 = no reply
  Fate fate = Fate::kLost;     // kResult
  std::int64_t sentAt = 0;     // kResult: as ProbeResult::sentAt
  int error = 0;               // kResult, kNotSent: as ProbeResult::error
  friend bool operator==(const PingEvent&, const PingEvent&) = default;
};

}  // namespace hopvane::probe
