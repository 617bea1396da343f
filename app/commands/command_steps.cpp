/*
 * Opens the commands that run until stopped. A fresh job replaces the recorded ones; a trace then
 * resolves its target, starts the engine task and attaches the hop writer, the two tasks meeting
 * only in the queue made here.
 */
#include "commands/command_steps.h"

#include "core/entry_text.h"
#include "core/shell_state.h"
#include "views/trace_view.h"
#include "views/view_steps.h"
#include "widgets/tappable_entry.h"

namespace hopvane::shell {

jobHandle startContinuousCommand(shellState& s) {
  jobHandle job = replaceJobs(s);
  s.lastInput = entryText(s.inputEntry);
  s.traced = {};
  return job;
}

std::optional<jobHandle> startTraceCommand(shellState& s, const traceWorkMaker& makeWork,
                                           std::function<void(const TraceHop&)> onHop,
                                           std::function<void()> onEnd) {
  const jobHandle job = startContinuousCommand(s);
  const std::optional<TraceTarget> address = resolveAndShowTraceView(s, job);
  if (!address) return std::nullopt;
  auto queue = std::make_shared<TraceHopQueue>(kTraceQueueRoom);
  const taskStart started = job.start(makeWork(job, *address, queue));
  if (!started) {
    // Without an engine task nothing would fill the queue, so the hop writer is not started and
    // onEnd never runs.
    showTaskFailure(s.inputEntry, started);
    return std::nullopt;
  }
  startHopWriter(job, queue, bindToGui(s.inputEntry), std::move(onHop), std::move(onEnd));
  return job;
}

}  // namespace hopvane::shell
