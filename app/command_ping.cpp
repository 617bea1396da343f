// ∞ PING: every target pinged at once, about once a second, until STOP/BACK.
#include <QPushButton>

#include "commands.h"
#include "commandsteps.h"
#include "handlerwait.h"
#include "hopvane/dns.h"
#include "hopvane/helpers.h"
#include "pingview.h"
#include "shellstate.h"

namespace hopvane::shell {

void pingHandler(shellState& s) {
  const jobHandle job = startContinuousCommand(s);
  const auto targets = takeTargets(s);
  if (!targets) return;
  showPingFrame(s);
  auto [answers, order] = waitInHandler([&] { return DNSPTR(job.stop, *targets); },
                                             {s.buttons.stopBack, job.cancel});
  showPingBlocks(s, job, RemoveDuplicatesMap(answers), order);
}

}  // namespace hopvane::shell
