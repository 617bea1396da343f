// The openings the commands that run on until stopped have in common.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/job.h"
#include "hopvane/trace/trace.h"

namespace hopvane::shell {

struct shellState;

// The opening of ∞ PING, TRACE, ∞ TRACE and HOPVANE, whatever the input
// yields: the recorded jobs replaced by a new one, and the input text saved.
jobHandle startContinuousCommand(shellState& s);

// What the engine task of a trace command runs: made on the GUI thread once
// the trace view shows, from the job, the destination and the hop queue.
using traceWorkMaker = std::function<std::function<void()>(
    const jobHandle& job, const TraceTarget& address, std::shared_ptr<TraceHopQueue> queue)>;

// The opening of TRACE, ∞ TRACE and HOPVANE: a new job, the first target
// resolved and its trace view shown, the engine task started with a fresh
// hop queue and the hop writer reading it (onHop and onEnd as
// startHopWriter takes them). A task that cannot start is said under the
// header. The job, or nothing when the command ends here: no target, or no
// engine task.
std::optional<jobHandle> startTraceCommand(shellState& s, const traceWorkMaker& makeWork,
                                           std::function<void(const TraceHop&)> onHop = {},
                                           std::function<void()> onEnd = {});

}  // namespace hopvane::shell
