// Reverse lookups of N addresses from 198.18.0.0 on (within 198.18.0.0/18)
// as one DNS/PTR batch, inside the test network:
//
//   tests/netns/testnet.sh build/bench/dns_lookup_wall [N]    (N: 10000)
//
// The test network's dnsmasq has names for 198.18.0.0/23 and answers the
// rest NXDOMAIN at once. Prints "lookups=<N> named=<count> wall_s=<seconds>
// peak_threads=<count> peak_resolver_calls=<count>"; the thread count is
// sampled from /proc/self/status every millisecond while the batch runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "hopvane/names/dns.h"
#include "hopvane/names/dns_calls.h"

namespace {

int Threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Outside the test network these would go to the host's own resolver.
  const char* world = std::getenv("HOPVANE_TESTNET");
  if (world == nullptr || std::strcmp(world, "1") != 0) {
    std::fprintf(stderr, "dns_lookup_wall: run me through tests/netns/testnet.sh\n");
    return 77;
  }
  const long count = argc > 1 ? std::atol(argv[1]) : 10000;
  if (argc > 2 || count < 1 || count > 16384) {
    std::fprintf(stderr, "usage: dns_lookup_wall [N], N from 1 to 16384\n");
    return 2;
  }
  std::vector<std::string> targets;
  targets.reserve(count);
  for (long n = 0; n < count; ++n)
    targets.push_back("198.18." + std::to_string(n / 256) + "." + std::to_string(n % 256));

  int peakThreads = Threads();
  std::jthread sampler([&peakThreads](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (const int now = Threads(); now > peakThreads) peakThreads = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const auto [map, order] = hopvane::DNSPTR(std::stop_token{}, targets);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  sampler.request_stop();
  sampler.join();

  long named = 0;
  for (const auto& [target, answer] : map) named += answer.success ? 1 : 0;
  std::printf("lookups=%zu named=%ld wall_s=%.3f peak_threads=%d peak_resolver_calls=%lld\n",
              order.size(), named, wall.count(), peakThreads,
              static_cast<long long>(hopvane::detail::PeakResolverCalls()));
  return map.size() == targets.size() ? 0 : 1;
}
