// HOPVANE: trace the path to the first target, then, after a pause, ping
// every hop that answered, live, as ∞ PING does.
#include <algorithm>
#include <chrono>
#include <memory>

#include "commands/command_steps.h"
#include "commands/commands.h"
#include "core/shell_state.h"
#include "hopvane/format.h"
#include "hopvane/hopvane.h"
#include "hopvane/task.h"
#include "hopvane/waitgroup.h"
#include "views/ping_view.h"
#include "views/trace_view.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"

namespace hopvane::shell {

namespace {

using namespace std::chrono_literals;
constexpr auto kProbeTimeout = 1s;
constexpr auto kPauseBeforePings = 3s;

// The trace phase's results, shared by its writer and the ping phase.
struct tracePhase {
  WaitGroup ended;  // the engine task and the hop writer
  // The hops that answered, each address once, in hop order, with the
  // reverse names the trace found: written by the writer, read once it has ended.
  std::vector<TargetView> hops;
};

taskStart startPingPhase(const jobHandle& job, std::shared_ptr<tracePhase> phase) {
  return job.start([job, phase] {
    if (!phase->ended.Wait(job.stop) || !PauseFor(job.stop, kPauseBeforePings)) return;
    if (phase->hops.empty()) {
      // Nothing to ping: the typed text comes back, under the STOP/BACK bar.
      job.postToShell([](shellState& s) {
        s.inputEntry->setPlainText(QString());
        emptyContent(s);
        s.inputEntry->setPlainText(s.lastInput);
        addToContent(s, s.inputEntry);
      });
      return;
    }
    job.postToShell([job, hops = phase->hops](shellState& s) {
      s.inputEntry->setVisibleRows(minRowVisible);
      showPingFrame(s);
      showPingBlocks(s, job, hops);
    });
  });
}

}  // namespace

void hopvaneHandler(shellState& s) {
  const jobHandle job = startContinuousCommand(s);
  const std::optional<TraceTarget> address = resolveAndShowTraceView(s, job);
  if (!address) return;
  auto queue = std::make_shared<TraceHopQueue>(kTraceQueueRoom);
  auto phase = std::make_shared<tracePhase>();
  phase->ended.Add(2);
  const taskStart started = job.start([job, queue, phase, address = *address] {
    Hopvane(address, kTraceMaxHops, kProbeTimeout, job.stop, *queue);
    queue->Close();
    phase->ended.Done();
  });
  if (!started) return showTaskFailure(s.inputEntry, started);
  startHopWriter(
      job, queue, bindToGui(s.inputEntry),
      [phase](const TraceHop& hop) {
        // A router seen on two hops is pinged once.
        const auto seen = [&](const TargetView& view) { return view.probe == hop.sender; };
        if (hop.sender && std::ranges::none_of(phase->hops, seen))
          phase->hops.push_back(ViewOfHop(hop));
      },
      [phase] { phase->ended.Done(); });
  // The trace goes on; its hops are not pinged.
  if (const taskStart pings = startPingPhase(job, phase); !pings)
    showTaskFailure(s.inputEntry, pings);
}

}  // namespace hopvane::shell
