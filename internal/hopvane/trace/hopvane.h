// The traceroute of the trace-then-ping view.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>

#include "hopvane/trace/trace.h"

namespace hopvane {

// Exactly Trace: same arguments, items and probe counter.
void Hopvane(const std::string& target, int maxHops, std::chrono::nanoseconds timeout,
             std::stop_token stop, TraceQueue& queue);

// Exactly Trace with the items as values.
void Hopvane(const std::string& target, int maxHops, std::chrono::nanoseconds timeout,
             std::stop_token stop, TraceHopQueue& queue);
void Hopvane(const TraceTarget& target, int maxHops, std::chrono::nanoseconds timeout,
             std::stop_token stop, TraceHopQueue& queue);

}  // namespace hopvane
