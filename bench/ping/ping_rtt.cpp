// Blocking Ping calls one after another, as iputils ping sends its probes:
// N calls to one target, INTERVAL_MS apart (start to start). Runs inside the
// test network (bench/ping/rtt_compare.sh).
//
//   ping_rtt TARGET N [INTERVAL_MS [--each]]
//
// Prints one line: replies=R calls=N rtt_median_ms=M rtt_min_ms=A rtt_max_ms=B
// rtt_first_ms=F (the first call, which opens the socket); with --each, one
// line each_ms=T per reply before it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hopvane/probe/ping.h"

int main(int argc, char** argv) {
  if (argc < 3 || std::getenv("HOPVANE_TESTNET") == nullptr) {
    std::fprintf(
        stderr,
        "usage: ping_rtt TARGET N [INTERVAL_MS [--each]] (inside tests/netns/testnet.sh)\n");
    return 2;
  }
  const std::string target = argv[1];
  const int calls = std::atoi(argv[2]);
  const auto interval = std::chrono::milliseconds(argc > 3 ? std::atoi(argv[3]) : 200);
  const bool each = argc > 4 && std::strcmp(argv[4], "--each") == 0;
  std::vector<double> rttMs;
  double firstMs = 0;
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    std::this_thread::sleep_until(next);
    next += interval;
    const hopvane::PingResult result = hopvane::Ping(target);
    if (result.roundTrip <= 0) continue;
    rttMs.push_back(static_cast<double>(result.roundTrip) / 1e6);
    if (i == 0) firstMs = rttMs.back();
    if (each) std::printf("each_ms=%.3f\n", rttMs.back());
  }
  if (rttMs.empty()) {
    std::printf("replies=0 calls=%d\n", calls);
    return 1;
  }
  std::sort(rttMs.begin(), rttMs.end());
  // The lower middle for an even count, as compare.sh's median takes it.
  const double median = rttMs[(rttMs.size() - 1) / 2];
  std::printf(
      "replies=%zu calls=%d rtt_median_ms=%.3f rtt_min_ms=%.3f rtt_max_ms=%.3f rtt_first_ms=%.3f\n",
      rttMs.size(), calls, median, rttMs.front(), rttMs.back(), firstMs);
  return 0;
}
