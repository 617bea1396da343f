// The live multi-ping view: one block per target (header, result grid,
// ruler), built a slice at a time; each slice's addresses are one group of
// the probe engine, whose results the view paints. ∞ PING builds it from
// the input's targets in its handler; HOPVANE from a trace's hops, posting
// the same GUI steps from a background task.
#pragma once

#include <QPointer>
#include <QString>

#include <string>
#include <vector>

#include "core/job.h"
#include "hopvane/names/dns.h"
#include "hopvane/names/format.h"
#include "hopvane/probe/ping_schedule.h"

namespace hopvane::shell {

struct shellState;
class textTable;

inline constexpr int kPingColumns = probe::kPingColumns;

// The frame of the view: content in a vertical scroll container inside a
// horizontal one, under the result bar with STOP/BACK; the input entry,
// emptied, shows "Working ..." while the targets resolve.
void showPingFrame(shellState& s);

// The blocks of the targets, in lookup order, from the thinned answers of
// their lookups; then every address probed about once a second until the
// job is cancelled, each grid filled column by column and wiped after every
// kPingColumns probes. GUI thread only.
// Which targets tell when they go down or come back: HOPVANE's pings have
// only the destination tell, as routers on the way often answer pings
// sparingly.
enum class pingAlerts { kEveryTarget, kLastTarget };

void showPingBlocks(shellState& s, const jobHandle& job, const ResolutionMap& thinned,
                    const std::vector<std::string>& order,
                    pingAlerts alerts = pingAlerts::kEveryTarget);

// The same for targets already resolved, one block each, in the order given.
void showPingBlocks(shellState& s, const jobHandle& job, std::vector<TargetView> targets,
                    pingAlerts alerts = pingAlerts::kEveryTarget);

}  // namespace hopvane::shell
