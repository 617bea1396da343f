// A traceroute to one IPv4 destination, reported hop by hop on a queue.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "hopvane/channel.h"

namespace hopvane {

// Hop items are five strings: the hop number ("%2d"), the host text
// ("name [address]", the bare address, or "Request timed out") and the three
// probe results ("*", "RTT: <duration>" or "Unexpected ICMP message"). An
// error item is one string, always the last item of its run.
using TraceQueue = Channel<std::vector<std::string>>;

// Resolves `target` (a dotted quad, or a name looked up for IPv4), then
// probes time-to-live 1, 2, ... up to `maxHops` with three echo requests
// each, one after the other, each waiting up to `timeout` for its own answer,
// until the destination replies. Sends one item per hop (waiting while the
// queue is full), or one error item and stops. `stop` is asked only at the
// start of each hop, so a hop under way is finished and sent. Never closes
// the queue.
void Trace(const std::string& target, int maxHops, std::chrono::nanoseconds timeout,
           std::stop_token stop, TraceQueue& queue);

}  // namespace hopvane
