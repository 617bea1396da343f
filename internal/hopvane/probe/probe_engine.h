// The one prober of the process: every echo probe of the live views and of
// Ping goes out and comes back through one raw socket per address family
// and one I/O thread, whatever the number of targets. The thread sends on a
// time-ordered schedule, reads every reply in batches and hands each to the
// probe waiting for it; nothing waits on a thread of its own. The thread is
// an EchoEngine (echo_engine.h) over the real sockets and clocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "hopvane/ip_address.h"
#include "hopvane/probe/ping_schedule.h"
#include "hopvane/probe/ping_sink.h"

namespace hopvane {

// Probes every target about once a second, as a live view's per-target task
// does (see PingSchedule), until `stop` is requested; target k's results
// and wipes come as events for k. Within moments of the stop its probing
// ends and nothing more reaches the sink; the sink is then dropped on the
// engine's thread. Without the right to raw sockets each probe fails at
// once. False when the engine's thread could not be made: nothing runs,
// and errno says why.
[[nodiscard]] bool StartPingGroup(std::vector<IpAddress> targets, std::stop_token stop,
                                  PingSink sink);

// The same, where a target may have no address a probe can go to (a dotted
// quad with leading zeros): each of its probes fails at once, so its grid
// shows a loss every second, as a target this computer cannot reach does.
[[nodiscard]] bool StartPingGroupWithUnaddressed(std::vector<std::optional<IpAddress>> targets,
                                                 std::stop_token stop, PingSink sink);

// The targets of every group not ended yet.
std::size_t LivePingTargets();

// What the process's prober met on this computer so far (see PingEngineCounters).
PingEngineCounters ReadPingEngineCounters();

namespace probe {

// One echo exchange with `target`: what Ping does once the target is
// resolved and its sequence value drawn. Registers with the engine (opening
// the family's socket when needed; without the right to raw sockets it
// fails at once), draws the identifier value, sends, and waits up to 4 s.
// The round trip in ns, or 0.
std::int64_t EchoExchange(const IpAddress& target, std::int32_t sequenceValue);

}  // namespace probe
}  // namespace hopvane
