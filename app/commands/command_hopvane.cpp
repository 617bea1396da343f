// HOPVANE: trace the path to the first target, then, after a pause, ping
// every hop that answered, live, as ∞ PING does.
#include <algorithm>
#include <chrono>
#include <memory>

#include "commands/command_steps.h"
#include "commands/commands.h"
#include "core/shell_state.h"
#include "hopvane/names/dns.h"
#include "hopvane/names/helpers.h"
#include "hopvane/task.h"
#include "hopvane/trace/hopvane.h"
#include "hopvane/waitgroup.h"
#include "views/ping_view.h"
#include "views/trace_view.h"
#include "views/view_steps.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"

namespace hopvane::shell {

namespace {

using namespace std::chrono_literals;
constexpr auto kPauseBeforePings = 3s;

// The trace phase's results, shared by its writer and the ping phase.
struct tracePhase {
  WaitGroup ended;  // the engine task and the hop writer
  // The addresses of the hops that answered, each once, in hop order:
  // written by the writer, read once it has ended.
  std::vector<IpAddress> hops;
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
    job.postToShell([](shellState& s) {
      s.inputEntry->setVisibleRows(minRowVisible);
      showPingFrame(s);
    });
    // The hops are looked up again, as the targets of ∞ PING are: the view
    // says "Working ..." meanwhile, and a name the trace's own lookup missed
    // may come now.
    std::vector<std::string> addresses;
    for (const IpAddress& hop : phase->hops) addresses.push_back(hop.Text());
    // Not a structured binding: clang cannot capture one in a lambda yet.
    const auto lookup = DNSPTR(job.stop, addresses);
    if (job.stop.stop_requested()) return;
    job.postToShell(
        [job, thinned = RemoveDuplicatesMap(lookup.first), order = lookup.second](shellState& s) {
          showPingBlocks(s, job, thinned, order, pingAlerts::kLastTarget);
        });
  });
}

}  // namespace

void hopvaneHandler(shellState& s) {
  auto phase = std::make_shared<tracePhase>();
  phase->ended.Add(2);
  const std::optional<jobHandle> job = startTraceCommand(
      s,
      [phase](const jobHandle& job, const TraceTarget& address,
              std::shared_ptr<TraceHopQueue> queue) {
        return [job, queue, phase, address] {
          Hopvane(address, kTraceMaxHops, kTraceProbeTimeout, job.stop, *queue);
          queue->Close();
          phase->ended.Done();
        };
      },
      [phase](const TraceHop& hop) {
        // A router seen on two hops is pinged once.
        if (hop.sender && std::ranges::find(phase->hops, *hop.sender) == phase->hops.end())
          phase->hops.push_back(*hop.sender);
      },
      [phase] { phase->ended.Done(); });
  if (!job) return;
  // The trace goes on; its hops are not pinged.
  if (const taskStart pings = startPingPhase(*job, phase); !pings)
    showTaskFailure(s.inputEntry, pings);
}

}  // namespace hopvane::shell
