// The live multi-ping view: one block per target (header, result grid,
// ruler) and one ping task per address. ∞ PING builds it from the input's
// targets in its handler; HOPVANE builds it from a trace's hops, posting the
// same GUI steps from a background task.
#pragma once

#include <QPointer>
#include <QString>

#include <string>
#include <vector>

#include "hopvane/dns.h"
#include "job.h"

namespace hopvane::shell {

struct shellState;
class textTable;

inline constexpr int kPingColumns = 14;

// The frame of the view: content in a vertical scroll container inside a
// horizontal one, under the result bar with STOP/BACK; the input entry,
// emptied, shows "Working ..." while the targets resolve.
void showPingFrame(shellState& s);

// The blocks of the targets, in lookup order, from the thinned answers of
// their lookups; then a ping task per address. GUI thread only.
void showPingBlocks(shellState& s, const jobHandle& job, const ResolutionMap& thinned,
                    const std::vector<std::string>& order);

// Probes `address` about once a second until the job is cancelled, filling
// `grid` column by column and wiping it after every kPingColumns probes.
// How many ping tasks are running now, over all views: they end at most a
// probe and a pause after their job is cancelled.
int livePingTasks();

// `grid` is a textTable, its guard made on the GUI thread.
void runPingTask(const std::string& address, QPointer<QObject> grid, const jobHandle& job);

}  // namespace hopvane::shell
