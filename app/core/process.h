// The process as a whole, below every floor of the shell.
#pragma once

namespace hopvane::shell {

// Ends the process at once: background tasks are abandoned, no static
// destructor runs while they may still use what it frees.
[[noreturn]] void endProcess(int code);

}  // namespace hopvane::shell
