// TRACE and ∞ TRACE: the path to the first target, once or again and again.
#include <QTextCursor>

#include <chrono>

#include "commands/command_steps.h"
#include "commands/commands.h"
#include "core/shell_state.h"
#include "hopvane/task.h"
#include "hopvane/trace/trace.h"
#include "views/trace_view.h"
#include "widgets/tappable_entry.h"

namespace hopvane::shell {

namespace {
using namespace std::chrono_literals;
constexpr auto kPauseBetweenRuns = 5s;
}  // namespace

void traceHandler(shellState& s) {
  // Nothing closes the queue: the writer waits for more until the job ends.
  startTraceCommand(s, [](const jobHandle& job, const TraceTarget& address,
                          std::shared_ptr<TraceHopQueue> queue) {
    return [job, queue, address] {
      Trace(address, kTraceMaxHops, kTraceProbeTimeout, job.stop, *queue);
    };
  });
}

void traceLoopHandler(shellState& s) {
  startTraceCommand(s, [&s](const jobHandle& job, const TraceTarget& address,
                            std::shared_ptr<TraceHopQueue> queue) {
    const QString header = s.inputEntry->toPlainText();
    const guiTarget entry = bindToGui(s.inputEntry);
    return [job, queue, entry, header, address] {
      while (!job.stop.stop_requested()) {
        Trace(address, kTraceMaxHops, kTraceProbeTimeout, job.stop, *queue);
        // The last run's lines stay for the pause; a cancelled job ends here.
        if (!PauseFor(job.stop, kPauseBetweenRuns)) return;
        job.post(entry, [entry, header] {
          auto* result = static_cast<tappableEntry*>(entry->data());
          result->setPlainText(QString());
          result->setPlainText(header);
        });
      }
    };
  });
}

}  // namespace hopvane::shell
