// TRACE and ∞ TRACE: the path to the first target, once or again and again.
#include <QTextCursor>

#include <chrono>

#include "commands/command_steps.h"
#include "commands/commands.h"
#include "core/shell_state.h"
#include "hopvane/task.h"
#include "hopvane/trace.h"
#include "views/trace_view.h"
#include "widgets/tappable_entry.h"

namespace hopvane::shell {

namespace {
using namespace std::chrono_literals;
constexpr auto kProbeTimeout = 1s;
constexpr auto kPauseBetweenRuns = 5s;
}  // namespace

void traceHandler(shellState& s) {
  const jobHandle job = startContinuousCommand(s);
  const std::optional<TraceTarget> address = resolveAndShowTraceView(s, job);
  if (!address) return;
  auto queue = std::make_shared<TraceHopQueue>(kTraceQueueRoom);
  // Nothing closes the queue: the writer waits for more until the job ends.
  const taskStart started = job.start([job, queue, address = *address] {
    Trace(address, kTraceMaxHops, kProbeTimeout, job.stop, *queue);
  });
  if (!started) return showTaskFailure(s.inputEntry, started);
  startHopWriter(job, queue, bindToGui(s.inputEntry));
}

void traceLoopHandler(shellState& s) {
  const jobHandle job = startContinuousCommand(s);
  const std::optional<TraceTarget> address = resolveAndShowTraceView(s, job);
  if (!address) return;
  const QString header = s.inputEntry->toPlainText();
  const guiTarget entry = bindToGui(s.inputEntry);
  auto queue = std::make_shared<TraceHopQueue>(kTraceQueueRoom);
  const taskStart started = job.start([job, queue, entry, header, address = *address] {
    while (!job.stop.stop_requested()) {
      Trace(address, kTraceMaxHops, kProbeTimeout, job.stop, *queue);
      // The last run's lines stay for the pause; a cancelled job ends here.
      if (!PauseFor(job.stop, kPauseBetweenRuns)) return;
      job.post(entry, [entry, header] {
        auto* result = static_cast<tappableEntry*>(entry->data());
        result->setPlainText(QString());
        result->setPlainText(header);
      });
    }
  });
  if (!started) return showTaskFailure(s.inputEntry, started);
  startHopWriter(job, queue, bindToGui(s.inputEntry));
}

}  // namespace hopvane::shell
