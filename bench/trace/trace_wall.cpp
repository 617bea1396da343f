// One traceroute run of the engine, as the trace views start it (30 hops,
// one second per probe), timed from the call to its return:
//
//   trace_wall TARGET
//
// Prints the hop lines, then "engine_wall_s=<seconds> items=<count>".
#include <chrono>
#include <cstdio>
#include <stop_token>
#include <string>

#include "hopvane/names/format.h"
#include "hopvane/trace/trace.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trace_wall TARGET\n");
    return 2;
  }
  hopvane::TraceQueue queue(31);
  const auto start = std::chrono::steady_clock::now();
  hopvane::Trace(argv[1], 30, hopvane::kTraceProbeTimeout, std::stop_token{}, queue);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  queue.Close();
  int items = 0;
  while (auto item = queue.Receive(std::stop_token{})) {
    ++items;
    std::printf("%s\n",
                item->size() == 1 ? item->front().c_str() : hopvane::HopLine(*item).c_str());
  }
  std::printf("engine_wall_s=%.4f items=%d\n", wall.count(), items);
  return 0;
}
