// ∞ PING: every target pinged at once, about once a second, until STOP/BACK.
#include <QPushButton>

#include "commands/command_steps.h"
#include "commands/commands.h"
#include "core/handler_wait.h"
#include "core/shell_state.h"
#include "hopvane/names/dns.h"
#include "hopvane/names/helpers.h"
#include "views/ping_view.h"
#include "views/view_steps.h"

namespace hopvane::shell {

void pingHandler(shellState& s) {
  const jobHandle job = startContinuousCommand(s);
  const auto targets = takeTargets(s);
  if (!targets) return;
  showPingFrame(s);
  auto [answers, order] =
      waitInHandler([&] { return DNSPTR(job.stop, *targets); }, {s.buttons.stopBack, job.cancel});
  showPingBlocks(s, job, RemoveDuplicatesMap(answers), order);
}

}  // namespace hopvane::shell
