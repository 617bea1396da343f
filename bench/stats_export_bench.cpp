// The statistics reports of a large ∞ PING grid: every target with a full
// history (1024 samples), as after 17 minutes at one probe a second. The JSON
// holds every sample, so its time and size grow with targets × samples; the
// text and CSV one line per target.
#include "hopvane/stats/stats_export.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::vector<hopvane::report::PingRow> Rows(int targets) {
  const hopvane::WallTime start = hopvane::WallTime{} + 1'797'455'045s;
  std::vector<hopvane::report::PingRow> rows;
  rows.reserve(static_cast<std::size_t>(targets));
  for (int i = 0; i < targets; ++i) {
    hopvane::PingStats stats(start);
    for (int k = 0; k < static_cast<int>(hopvane::ProbeHistory::kCapacity); ++k)
      stats.Add(start + k * 1s, k % 7 == 0 ? 0 : 10'000'000 + (i * 7919 + k * 104'729) % 5'000'000);
    rows.push_back({"host-" + std::to_string(i) + ".example",
                    "198.18." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256),
                    stats.Summary(), stats.History().Samples()});
  }
  return rows;
}

template <std::string (*Export)(const std::vector<hopvane::report::PingRow>&,
                                hopvane::report::Span)>
void BM_Report(benchmark::State& state) {
  const auto rows = Rows(static_cast<int>(state.range(0)));
  const hopvane::report::Span span{rows[0].figures.start, rows[0].figures.start + 17min};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = Export(rows, span);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
}

std::string Csv(const std::vector<hopvane::report::PingRow>& rows, hopvane::report::Span) {
  return hopvane::report::PingCsv(rows);
}

BENCHMARK(BM_Report<hopvane::report::PingJson>)
    ->Name("PingJson")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report<hopvane::report::PingText>)
    ->Name("PingText")
    ->Arg(100)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report<Csv>)->Name("PingCsv")->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
