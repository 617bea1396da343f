// The steps the commands that read the input have in common.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "job.h"

namespace hopvane::shell {

struct shellState;

// A new job recorded in the job list, as a handle its tasks can keep.
jobHandle newJob(shellState& s);

// The opening of ∞ PING, TRACE, ∞ TRACE and HOPVANE, whatever the input
// yields: stop every recorded job, record a new one with the running flag
// cleared in between, and save the input text.
jobHandle startContinuousCommand(shellState& s);

// Parses the input entry's text. With no target to work on, the entry shows
// the parser's message or nothing, alone in content, and the answer is empty.
std::optional<std::vector<std::string>> takeTargets(shellState& s);

// The emptied input entry with the "Working ..." placeholder, alone in content.
void showWorking(shellState& s);

}  // namespace hopvane::shell
