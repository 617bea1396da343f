// Memory and allocations of the ping statistics at scale: TARGETS records fed
// SECONDS of results under a fake clock, as fast as they go:
//
//   stats_memory [TARGETS [SECONDS]]    (10000 and 3600: an hour)
//
// One target in twenty never answers and gets a loss every 5 s, as silent
// hosts are probed; the others get a result a second, 10 % lost, round trips
// of 1 to 300 ms from a fixed seed. Every operator new and delete of the
// process goes through the counters below, so the heap the records hold is
// counted to the byte. Prints a table; exits 1 when the records hold more than
// 150 MiB or, once every target has had its first result, an Add allocates
// other than for a new hour of a record's minutes or for its outage log.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <vector>

#include "hopvane/stats/ping_stats.h"

#include "counting_new.h"

namespace {

using hopvane::PingStats;
using hopvane::WallTime;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGoalMiB = 150;
constexpr int kSilentEvery = 20;        // one target in twenty never answers
constexpr int kSilentPeriod = 5;        // s between a silent target's probes
constexpr int kWarmUp = kSilentPeriod;  // s until every target has had a result
// A target reads every (answering targets)-th entry of the table, so a
// short table or one whose size shares a factor with that stride gives each
// target a few thousand entries over and over, and 10 % loss almost never
// five in a row (no outage in an hour). 2^20 + 1 is prime to any stride
// without the factors 17 and 61681: one walk through a million results.
constexpr std::size_t kResults = (1 << 20) + 1;

using counting::Now;
using counting::Tally;

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / kMiB;
}

volatile std::int64_t keep;  // the reads of the timed loops end here

double NsSince(Clock::time_point from) {
  return std::chrono::duration<double, std::nano>(Clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long targets = argc > 1 ? std::atol(argv[1]) : 10000;
  const long seconds = argc > 2 ? std::atol(argv[2]) : 3600;
  if (argc > 3 || targets < 1 || targets > 1000000 || seconds <= kWarmUp || seconds > 86400) {
    std::fprintf(stderr,
                 "usage: stats_memory [TARGETS [SECONDS]], up to 1000000 targets, "
                 "%d to 86400 s\n",
                 kWarmUp + 1);
    return 2;
  }
  const WallTime start =
      std::chrono::sys_days{std::chrono::year{2026} / 5 / 1} + std::chrono::hours(12);

  // Round trips in ns, 0 for a loss, read in turn: beside Add the loop costs
  // a load and an increment, not a generator.
  std::vector<std::int64_t> results(kResults);
  std::mt19937_64 rng(20261216);
  std::uniform_int_distribution<std::int64_t> roundTrip(1'000'000, 300'000'000);
  for (auto& r : results) r = rng() % 10 == 0 ? 0 : roundTrip(rng);
  std::size_t next = 0;

  const double residentBefore = ResidentMiB();
  const Tally before = Now();
  std::vector<PingStats> stats;
  stats.reserve(static_cast<std::size_t>(targets));
  for (long i = 0; i < targets; ++i) stats.emplace_back(start);
  const Tally made = Now();
  const double residentMade = ResidentMiB();
  const Tally warmStart = Now();  // reading statm allocates

  // Probes are spread over each second, as the engine schedules them; a
  // reply is stamped when it comes, a loss when its probe went out.
  const std::chrono::nanoseconds spread{1'000'000'000 / targets};
  const auto feed = [&](long from, long to) {
    std::int64_t adds = 0;
    for (long s = from; s < to; ++s) {
      const WallTime second = start + std::chrono::seconds(s);
      for (long i = 0; i < targets; ++i) {
        const WallTime sent = second + spread * i;
        if (i % kSilentEvery == kSilentEvery - 1) {
          if ((s + i) % kSilentPeriod != 0) continue;
          stats[i].Add(sent, 0);
        } else {
          const std::int64_t rt = results[next++ % kResults];
          stats[i].Add(sent + std::chrono::nanoseconds(rt), rt);
        }
        ++adds;
      }
    }
    return adds;
  };

  const std::int64_t warmUpAdds = feed(0, kWarmUp);
  std::int64_t minutesWarm = 0;
  for (const PingStats& s : stats)
    minutesWarm += static_cast<std::int64_t>(s.Minutes().MemoryBytes());
  const Tally warm = Now();
  const auto steadyStart = Clock::now();
  const std::int64_t steadyAdds = feed(kWarmUp, seconds);
  const double steadyNs = NsSince(steadyStart);
  const Tally after = Now();
  const double residentAfter = ResidentMiB();

  // Every result must have landed where it was meant to.
  std::int64_t sent = 0;
  std::int64_t replies = 0;
  for (const PingStats& s : stats) {
    const hopvane::PingFigures f = s.Summary();
    sent += f.sent;
    replies += f.replies;
  }
  bool ok = sent == warmUpAdds + steadyAdds;

  // What may allocate in the steady state: a record's minutes an hour at a
  // time, and its outage log when an outage begins.
  std::int64_t minutesAfter = 0;
  std::int64_t outages = 0;
  for (const PingStats& s : stats) {
    minutesAfter += static_cast<std::int64_t>(s.Minutes().MemoryBytes());
    outages += s.Summary().outages.count;
  }
  const std::int64_t hourGrowths =
      (minutesAfter - minutesWarm) /
      static_cast<std::int64_t>(hopvane::MinuteHistory::kGrowth * sizeof(std::uint64_t));
  const std::int64_t allowedAllocations = hourGrowths + outages;

  // What a view pays to read one answering target; these may allocate.
  const PingStats& one = stats.front();
  constexpr int kSummaries = 100000;
  constexpr int kSamples = 2000;
  std::int64_t sink = 0;
  const Tally summaryBefore = Now();
  auto t0 = Clock::now();
  for (int n = 0; n < kSummaries; ++n) sink += one.Summary().recentLost;
  const double summaryNs = NsSince(t0) / kSummaries;
  const std::int64_t summaryAllocations = Now().allocations - summaryBefore.allocations;

  const Tally samplesBefore = Now();
  std::int64_t samplesBytes = 0;
  std::size_t samplesSize = 0;
  {
    const auto samples = one.History().Samples();
    samplesBytes = Now().bytes - samplesBefore.bytes;
    samplesSize = samples.size();
  }
  const std::int64_t samplesAllocations = Now().allocations - samplesBefore.allocations;
  t0 = Clock::now();
  for (int n = 0; n < kSamples; ++n) sink += one.History().Samples().back().roundTrip.value_or(0);
  const double samplesNs = NsSince(t0) / kSamples;

  const double madeMiB = static_cast<double>(made.bytes - before.bytes) / kMiB;
  const double afterMiB = static_cast<double>(after.bytes - before.bytes) / kMiB;
  const double statsMiB = std::max(madeMiB, afterMiB);
  const std::int64_t steadyAllocations = after.allocations - warm.allocations;
  const long silent = targets / kSilentEvery;
  std::printf(
      "stats_memory: %ld targets (%ld silent), %ld s simulated, %lld results, "
      "%.1f %% lost\n",
      targets, silent, seconds, static_cast<long long>(sent),
      sent > 0 ? 100.0 * static_cast<double>(sent - replies) / static_cast<double>(sent) : 0.0);
  std::printf("  %-40s %zu B\n", "sizeof(PingStats)", sizeof(PingStats));
  std::printf("  %-40s %.2f MiB made, %.2f MiB after the run (goal: at most %.0f MiB)\n",
              "heap held by all stats", madeMiB, afterMiB, kGoalMiB);
  std::printf("  %-40s %lld\n", "allocations to make them",
              static_cast<long long>(made.allocations - before.allocations));
  std::printf("  %-40s %.2f MiB made, %.2f MiB after the run\n", "RSS growth",
              residentMade - residentBefore, residentAfter - residentBefore);
  std::printf("  %-40s %lld\n", "allocations, first 5 s",
              static_cast<long long>(warm.allocations - warmStart.allocations));
  std::printf(
      "  %-40s %lld over %lld Adds (goal: at most %lld: %lld new hours of minutes, "
      "%lld outages)\n",
      "allocations, steady state", static_cast<long long>(steadyAllocations),
      static_cast<long long>(steadyAdds), static_cast<long long>(allowedAllocations),
      static_cast<long long>(hourGrowths), static_cast<long long>(outages));
  std::printf("  %-40s %.1f ns\n", "Add, steady state (loop included)",
              steadyNs / static_cast<double>(steadyAdds));
  std::printf("  %-40s %.0f ns, %.2f allocations per call\n", "Summary(), one target", summaryNs,
              static_cast<double>(summaryAllocations) / kSummaries);
  std::printf("  %-40s %.1f µs, %lld allocation(s), %lld B for %zu samples\n",
              "History().Samples(), one target", samplesNs / 1000,
              static_cast<long long>(samplesAllocations), static_cast<long long>(samplesBytes),
              samplesSize);
  keep = sink;

  if (!ok) {
    std::printf("stats_memory: FAIL: the records count %lld results, %lld were added\n",
                static_cast<long long>(sent), static_cast<long long>(warmUpAdds + steadyAdds));
  }
  if (statsMiB > kGoalMiB) {
    std::printf("stats_memory: FAIL: the stats hold %.2f MiB, over %.0f MiB\n", statsMiB, kGoalMiB);
    ok = false;
  }
  if (steadyAllocations > allowedAllocations) {
    std::printf(
        "stats_memory: FAIL: %lld allocations while adding results in the steady "
        "state, more than the %lld new hours and outages\n",
        static_cast<long long>(steadyAllocations), static_cast<long long>(allowedAllocations));
    ok = false;
  }
  if (ok) std::printf("stats_memory: ok\n");
  return ok ? 0 : 1;
}
