// What the traceroute tests inside the test network (netns/testnet.sh) share:
// runs of the engine collected into items, and the path the network's header
// draws, as the engine reports it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "hopvane/trace/trace.h"

namespace tracetest {

using Item = std::vector<std::string>;
using Items = std::vector<Item>;
using namespace std::chrono_literals;

// Hop 2 (r2) sends no time-exceeded; r1, r3 and dst have PTR records.
inline const Items kPathTo142 = {
    {" 1", "r1.path.example [192.0.2.130]", "RTT", "RTT", "RTT"},
    {" 2", "Request timed out", "*", "*", "*"},
    {" 3", "r3.path.example [192.0.2.138]", "RTT", "RTT", "RTT"},
    {" 4", "dst.path.example [192.0.2.142]", "RTT", "RTT", "RTT"},
};

// The same path after Reroute("r2b"): r2b answers, and r3 answers from its
// end of the link to r2b.
inline const Items kPathTo142ViaR2b = {
    {" 1", "r1.path.example [192.0.2.130]", "RTT", "RTT", "RTT"},
    {" 2", "r2b.path.example [192.0.2.146]", "RTT", "RTT", "RTT"},
    {" 3", "r3b.path.example [192.0.2.150]", "RTT", "RTT", "RTT"},
    {" 4", "dst.path.example [192.0.2.142]", "RTT", "RTT", "RTT"},
};

// Sends the path's middle through "r2" (as the network starts) or "r2b",
// both ways, with netns/reroute.sh; false when that failed.
inline bool Reroute(const std::string& middle) {
  const char* script = std::getenv("HOPVANE_REROUTE");
  return script != nullptr && std::system(("'" + std::string(script) + "' " + middle).c_str()) == 0;
}

// Everything queued so far; the queue is closed, as the engine never does.
inline Items Drain(hopvane::TraceQueue& queue) {
  queue.Close();
  Items items;
  while (auto item = queue.Receive(std::stop_token{})) items.push_back(std::move(*item));
  return items;
}

// One whole run on a queue with room for all of it.
inline Items RunTrace(const std::string& target, int maxHops,
                      std::chrono::nanoseconds timeout = hopvane::kTraceProbeTimeout) {
  hopvane::TraceQueue queue(static_cast<std::size_t>(maxHops > 0 ? maxHops + 1 : 1));
  hopvane::Trace(target, maxHops, timeout, std::stop_token{}, queue);
  return Drain(queue);
}

// Items with every round trip ("RTT: 12ms") shown as "RTT", so that runs
// compare with a path; the duration format has tests of its own.
inline Items Shape(Items items) {
  for (Item& item : items) {
    for (std::size_t i = 2; i < item.size(); ++i) {
      if (item[i].rfind("RTT: ", 0) == 0 && item[i].size() > 5) item[i] = "RTT";
    }
  }
  return items;
}

inline std::string Show(const Items& items) {
  std::string text;
  for (const Item& item : items) {
    for (const std::string& field : item) text += "[" + field + "] ";
    text += "\n";
  }
  return text;
}

}  // namespace tracetest
