// What the traceroute tests inside the test network (netns/testnet.sh) share:
// the gtest main that skips outside it, threads that work in another of its
// namespaces, runs of the engine collected into items, and the path the
// network's header draws, as the engine reports it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stop_token>
#include <string>
#include <vector>

#include "hopvane/trace.h"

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

// The gtest main of a binary that must run inside the test network: outside
// it, skip (77), or fail under CI=true.
inline int Main(int argc, char** argv, const char* binary) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* world = std::getenv("HOPVANE_TESTNET");
  if (world == nullptr || std::strcmp(world, "1") != 0) {
    std::fprintf(stderr, "%s: run me through tests/netns/testnet.sh\n", binary);
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0 ? 1 : 77;
  }
  return RUN_ALL_TESTS();
}

// Moves the calling thread into the namespace named by environment variable
// `variable` (HOPVANE_NS_DST, ...): sockets it opens afterwards live there.
inline bool EnterNamespace(const char* variable) {
  const char* name = std::getenv(variable);
  if (name == nullptr) return false;
  const std::string path = std::string("/run/netns/") + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return ok;
}

// Everything queued so far; the queue is closed, as the engine never does.
inline Items Drain(hopvane::TraceQueue& queue) {
  queue.close();
  Items items;
  while (auto item = queue.receive(std::stop_token{})) items.push_back(std::move(*item));
  return items;
}

// One whole run on a queue with room for all of it.
inline Items RunTrace(const std::string& target, int maxHops,
                      std::chrono::nanoseconds timeout = 1s) {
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
