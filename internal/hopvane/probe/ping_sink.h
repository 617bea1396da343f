// What the probe engine hands out: a group's events, and its counters of
// this computer's trouble.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "hopvane/probe/ping_schedule.h"

namespace hopvane {

// Receives a group's events in order, on the engine's thread; a few at a
// time, as they happen. Must not block: post them on.
using PingSink = std::function<void(std::span<const probe::PingEvent>)>;

// What the process's prober met here, on this computer, since it started.
struct PingEngineCounters {
  // Messages the kernel dropped because the prober's receive queue was full.
  std::uint64_t kernelDrops = 0;
  std::uint64_t failedSends = 0;  // probes that never left: the send failed here
  int lastSendError = 0;          // the errno of the last of them
  // The receive queue the kernel granted the last socket opened (it caps
  // what is asked at net.core.rmem_max, doubled); 0 before any.
  int receiveQueueBytes = 0;
  // The filter that keeps foreign echo replies out of the receive queue
  // while the kernel drops (reply_filter.h): on now, and how often it went on.
  bool replyFilterOn = false;
  std::uint64_t replyFilterEngagements = 0;
};

}  // namespace hopvane
