// The trace views: TRACE, ∞ TRACE and the trace phase of HOPVANE show the
// path to the first target as hop lines in a fresh result entry.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/job.h"
#include "hopvane/names/dns.h"
#include "hopvane/trace/trace.h"

namespace hopvane::shell {

struct shellState;

inline constexpr int kTraceMaxHops = 30;
inline constexpr std::size_t kTraceQueueRoom = 30;

// The view of a trace of the first target of `order`: a new result entry, as
// the input entry, opening with the trace header, under the result bar with
// STOP/BACK. Returns the destination to trace, or nothing when the first
// target is a name that did not resolve (the entry then shows why, as
// placeholder).
std::optional<TraceTarget> showTraceView(shellState& s, const ResolutionMap& answers,
                                         const std::vector<std::string>& order);

// Resolves the targets while the window keeps drawing, then shows the trace
// view. The opening steps of every trace command after the job is made.
std::optional<TraceTarget> resolveAndShowTraceView(shellState& s, const jobHandle& job);

// Reads the queue until the job is cancelled or the queue closed, appending
// one hop line per hop to `entry`. An error item is reported on standard
// output. onHop, when given, sees every hop first; onEnd runs last, however
// the writer ends.
void startHopWriter(const jobHandle& job, std::shared_ptr<TraceHopQueue> queue, guiTarget entry,
                    std::function<void(const TraceHop&)> onHop = {},
                    std::function<void()> onEnd = {});

}  // namespace hopvane::shell
