/*
 * Hands each call to the Trace overload for the same target form and queue type. The run happens
 * on the caller's thread, so a call returns only once the trace has ended or stopped.
 */
#include "hopvane/trace/hopvane.h"

#include <utility>

namespace hopvane {

void Hopvane(const std::string& target, int maxHops, std::chrono::nanoseconds timeout,
             std::stop_token stop, TraceQueue& queue) {
  Trace(target, maxHops, timeout, std::move(stop), queue);
}

void Hopvane(const std::string& target, int maxHops, std::chrono::nanoseconds timeout,
             std::stop_token stop, TraceHopQueue& queue) {
  Trace(target, maxHops, timeout, std::move(stop), queue);
}

void Hopvane(const TraceTarget& target, int maxHops, std::chrono::nanoseconds timeout,
             std::stop_token stop, TraceHopQueue& queue) {
  Trace(target, maxHops, timeout, std::move(stop), queue);
}

}  // namespace hopvane
