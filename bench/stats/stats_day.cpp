// A whole day of ping statistics at scale: TARGETS records fed SECONDS of
// results under a fake clock, as fast as they go:
//
//   stats_day [TARGETS [SECONDS]]    (10000 and 86400: a day)
//
// Every target is probed once a second, loses 1 % at random and answers in 1
// to 300 ms, and goes down four times: with every other target for two
// minutes at 03:00 (a gateway), and alone three times for 1 to 11 minutes at
// hours of its own. While down it is probed every 5 s, as a silent target
// is. Every operator new and delete goes through counting_new.h, so the heap
// the records hold is counted to the byte. Prints a table; exits 1 when the
// records hold more than 160 MiB, when their own account (MemoryBytes) and
// the counted heap differ, or when the outages counted are not the ones fed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "counting_new.h"
#include "hopvane/stats/ping_stats.h"

namespace {

using hopvane::PingStats;
using hopvane::WallTime;
using Clock = std::chrono::steady_clock;
using counting::Now;
using counting::Tally;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGoalMiB = 160;
constexpr int kDownPeriod = 5;  // s between probes of a target that does not answer

struct Window {
  long from;  // s since the start
  long to;
};

// The outages of target i: the gateway's, then three of its own, apart from
// each other and from the gateway's.
std::vector<Window> OutagesOf(long i, long seconds) {
  std::vector<Window> out{{3 * 3600, 3 * 3600 + 120}};
  const long hours[] = {1 + i % 2, 6 + i % 5, 14 + i % 7};
  for (const long hour : hours) {
    const long from = hour * 3600 + (i * 37) % 1800;
    out.push_back({from, from + 60 + (i * 13) % 600});
  }
  std::vector<Window> kept;
  for (const Window& w : out)
    if (w.to < seconds - 60) kept.push_back(w);
  // In the order they come: the feed walks them with a cursor.
  std::sort(kept.begin(), kept.end(),
            [](const Window& a, const Window& b) { return a.from < b.from; });
  return kept;
}

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / kMiB;
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long targets = argc > 1 ? std::atol(argv[1]) : 10000;
  const long seconds = argc > 2 ? std::atol(argv[2]) : 86400;
  if (argc > 3 || targets < 1 || targets > 1000000 || seconds < 60 || seconds > 7 * 86400) {
    std::fprintf(stderr,
                 "usage: stats_day [TARGETS [SECONDS]], up to 1000000 targets, "
                 "60 s to a week\n");
    return 2;
  }
  // Midnight, so that the hours above are the clock's.
  const WallTime start = std::chrono::sys_days{std::chrono::year{2026} / 5 / 1};

  const double residentBefore = ResidentMiB();
  const Tally before = Now();
  std::vector<PingStats> stats;
  stats.reserve(static_cast<std::size_t>(targets));
  for (long i = 0; i < targets; ++i) stats.emplace_back(start);
  std::vector<std::vector<Window>> outages;
  outages.reserve(static_cast<std::size_t>(targets));
  std::int64_t outagesFed = 0;
  for (long i = 0; i < targets; ++i) {
    outages.push_back(OutagesOf(i, seconds));
    outagesFed += static_cast<std::int64_t>(outages.back().size());
  }
  const Tally made = Now();
  // The schedule of outages is the benchmark's, not the records': counted apart.
  std::int64_t scheduleBytes = 0;
  for (const auto& o : outages)
    scheduleBytes += static_cast<std::int64_t>(o.capacity() * sizeof(Window));
  scheduleBytes += static_cast<std::int64_t>(outages.capacity() * sizeof(outages[0]));

  // One xorshift step a probe: 1 % lost, round trips of 1 to 300 ms.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const std::chrono::nanoseconds spread{1'000'000'000 / targets};
  std::vector<std::size_t> window(static_cast<std::size_t>(targets), 0);
  std::int64_t adds = 0;
  std::int64_t transitions = 0;
  const auto t0 = Clock::now();
  for (long s = 0; s < seconds; ++s) {
    const WallTime second = start + std::chrono::seconds(s);
    for (long i = 0; i < targets; ++i) {
      const auto u = static_cast<std::size_t>(i);
      const WallTime sent = second + spread * i;
      const std::vector<Window>& o = outages[u];
      std::size_t& w = window[u];
      while (w < o.size() && s >= o[w].to) ++w;
      const bool down = w < o.size() && s >= o[w].from;
      std::optional<hopvane::Transition> t;
      if (down) {
        if ((s - o[w].from) % kDownPeriod != 0) continue;
        t = stats[u].Add(sent, 0, hopvane::probe::Fate::kLost, 0,
                         hopvane::SleepClocks{sent.time_since_epoch(), sent.time_since_epoch()});
      } else {
        const std::uint64_t r = next();
        const std::int64_t rt =
            r % 100 == 0 ? 0 : 1'000'000 + static_cast<std::int64_t>((r >> 8) % 299'000'000);
        const WallTime at = rt > 0 ? sent + std::chrono::nanoseconds(rt) : sent;
        t = stats[u].Add(at, rt,
                         rt > 0 ? hopvane::probe::Fate::kReply : hopvane::probe::Fate::kLost, 0,
                         hopvane::SleepClocks{at.time_since_epoch(), at.time_since_epoch()});
      }
      if (t) ++transitions;
      ++adds;
    }
  }
  const double feedSeconds = Seconds(t0);
  const Tally after = Now();
  const double residentAfter = ResidentMiB();

  std::int64_t outagesCounted = 0;
  std::int64_t accounted = 0;
  for (const PingStats& s : stats) {
    outagesCounted += s.Summary().outages.count;
    accounted += static_cast<std::int64_t>(s.MemoryBytes());
  }
  // The records: the vector that holds them (all of it is PingStats) and
  // what they allocated; the schedule and the cursors are the benchmark's.
  const std::int64_t cursorBytes =
      static_cast<std::int64_t>(window.capacity() * sizeof(std::size_t));
  const std::int64_t recordBytes = after.bytes - before.bytes - scheduleBytes - cursorBytes;
  const double recordMiB = static_cast<double>(recordBytes) / kMiB;

  // What painting one target's day costs: its minutes read back.
  const PingStats& one = stats.front();
  constexpr int kReads = 200;
  std::size_t buckets = 0;
  const auto r0 = Clock::now();
  for (int n = 0; n < kReads; ++n) buckets += one.Minutes().Buckets().size();
  const double readUs = Seconds(r0) * 1e6 / kReads;

  std::printf("stats_day: %ld targets, %ld s simulated, %lld results, %lld transitions\n", targets,
              seconds, static_cast<long long>(adds), static_cast<long long>(transitions));
  std::printf("  %-42s %zu B\n", "sizeof(PingStats)", sizeof(PingStats));
  std::printf("  %-42s %.2f MiB made, %.2f MiB after the run (goal: at most %.0f MiB)\n",
              "heap held by the records",
              static_cast<double>(made.bytes - before.bytes - scheduleBytes) / kMiB, recordMiB,
              kGoalMiB);
  std::printf("  %-42s %.2f MiB\n", "their own account (MemoryBytes)",
              static_cast<double>(accounted) / kMiB);
  std::printf("  %-42s %.2f MiB\n", "RSS growth", residentAfter - residentBefore);
  std::printf("  %-42s %lld over the run\n", "allocations",
              static_cast<long long>(after.allocations - made.allocations));
  std::printf("  %-42s %.1f s, %.1f ns per result\n", "feeding the whole run", feedSeconds,
              feedSeconds * 1e9 / static_cast<double>(adds));
  std::printf("  %-42s %lld counted, %lld fed\n", "outages", static_cast<long long>(outagesCounted),
              static_cast<long long>(outagesFed));
  std::printf("  %-42s %.1f µs for %zu minutes\n", "Minutes().Buckets(), one target", readUs,
              buckets / kReads);

  bool ok = true;
  if (recordMiB > kGoalMiB) {
    std::printf("stats_day: FAIL: the records hold %.2f MiB, over %.0f MiB\n", recordMiB, kGoalMiB);
    ok = false;
  }
  if (accounted != recordBytes) {
    std::printf("stats_day: FAIL: the records account for %lld B, the heap counts %lld B\n",
                static_cast<long long>(accounted), static_cast<long long>(recordBytes));
    ok = false;
  }
  // A 1 % loss makes five in a row about once in ten days at this scale.
  if (outagesCounted < outagesFed || outagesCounted > outagesFed + 5) {
    std::printf("stats_day: FAIL: %lld outages counted, %lld fed\n",
                static_cast<long long>(outagesCounted), static_cast<long long>(outagesFed));
    ok = false;
  }
  if (ok) std::printf("stats_day: ok\n");
  return ok ? 0 : 1;
}
