/*
 * Forwards the public probing calls to a single EchoEngine, created by whichever call comes first
 * and never deleted. Each call fetches the pointer anew through Instance, because a fork replaces
 * it in the child.
 */
#include "hopvane/probe/probe_engine.h"

#include <pthread.h>

#include <atomic>

#include "hopvane/probe/echo_engine.h"
#include "hopvane/probe/probe_io.h"

namespace hopvane {
namespace probe {
namespace {

std::atomic<EchoEngine*> engine{nullptr};

EchoEngine* Made() {
  auto* made = new EchoEngine(RealProbeIo());
  made->UseThread();
  return made;
}

// The process's one engine, over the real sockets and clocks.
EchoEngine& Instance() {
  // The static's initializer runs once even when threads race here, so one engine is made and the
  // fork handler is registered once.
  static const bool made = [] {
    engine.store(Made());
    // A forked child has none of the parent's threads: it starts afresh.
    pthread_atfork(nullptr, nullptr, [] { engine.store(Made()); });
    return true;
  }();
  (void)made;
  return *engine.load();
}

}  // namespace

std::int64_t EchoExchange(const IpAddress& target, std::int32_t sequenceValue) {
  return Instance().Exchange(target, sequenceValue);
}

}  // namespace probe

bool StartPingGroup(std::vector<IpAddress> targets, std::stop_token stop, PingSink sink) {
  // Wraps every address in an optional that holds a value, so both kinds of group share one path.
  return StartPingGroupWithUnaddressed({targets.begin(), targets.end()}, std::move(stop),
                                       std::move(sink));
}

bool StartPingGroupWithUnaddressed(std::vector<std::optional<IpAddress>> targets,
                                   std::stop_token stop, PingSink sink) {
  return probe::Instance().Start(std::move(targets), std::move(stop), std::move(sink));
}

// Even this read creates the engine if none exists yet.
std::size_t LivePingTargets() { return probe::Instance().LiveTargets(); }

PingEngineCounters ReadPingEngineCounters() { return probe::Instance().Counters(); }

}  // namespace hopvane
