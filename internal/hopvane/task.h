// Background tasks: how every command starts its work, and how a task pauses.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>

namespace hopvane {

// Hundreds of tasks may run at once (a thousand ping targets, a resolver call
// per name), each mostly waiting; the default 8 MiB stacks would reserve
// gigabytes of address space for them.
constexpr std::size_t kTaskStack = 512 * 1024;

// Runs fn on a detached thread of its own. Returns 0, or the error number
// when no thread could be made; fn is then dropped without running.
int StartTask(std::function<void()> fn, std::size_t stackSize = kTaskStack);

// Waits for `duration` or until `stop` is cancelled, whichever comes first.
// True when the whole duration passed.
bool PauseFor(std::stop_token stop, std::chrono::nanoseconds duration);

}  // namespace hopvane
