// Throughput of ParseInput on a pasted log of growing size. The time should
// grow linearly with the text: the seen-set is a hash set and every pattern
// runs on one word at a time.
#include "hopvane/names/labels.h"
#include "hopvane/names/parser.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <variant>

namespace {

// A log of about `size` bytes from a fixed seed: syslog and access-log lines,
// interface and route lines with netmasks, CSV rows, host:port, URLs, noise
// and UTF-8 prose. Addresses stay in documentation and benchmark ranges;
// names are under example.*. Hosts repeat now and then, as in real logs.
std::string PastedLog(std::size_t size) {
  std::mt19937 rng(20240501);
  const auto pick = [&](int below) { return static_cast<int>(rng() % below); };
  std::string text;
  text.reserve(size + 256);
  char line[256];
  while (text.size() < size) {
    switch (pick(8)) {
      case 0:
        std::snprintf(line, sizeof line,
                      "May  1 12:%02d:%02d gw sshd[%d]: Accepted publickey for ops from "
                      "198.51.100.%d port %d ssh2\n",
                      pick(60), pick(60), 1000 + pick(30000), pick(256), 1024 + pick(60000));
        break;
      case 1:
        std::snprintf(line, sizeof line,
                      "203.0.113.%d - - [01/May/2024:12:00:%02d +0000] \"GET "
                      "https://www%d.example.com/static/app.js?v=%d HTTP/1.1\" 200 %d\n",
                      pick(256), pick(60), pick(5000), pick(100), pick(90000));
        break;
      case 2:
        std::snprintf(line, sizeof line,
                      "    inet 192.0.2.%d  netmask 255.255.255.0  broadcast 192.0.2.255\n",
                      pick(255));
        break;
      case 3:
        std::snprintf(line, sizeof line, "\"srv-%d.example.org\", \"198.18.%d.%d\", up, %d\r\n",
                      pick(20000), pick(256), pick(256), pick(100));
        break;
      case 4:
        std::snprintf(line, sizeof line,
                      "ERROR connect to db%d.example.net:5432 failed: timeout after %d ms\n",
                      pick(3000), 1000 + pick(9000));
        break;
      case 5:
        std::snprintf(line, sizeof line,
                      "0.0.0.0/0 via 198.19.%d.%d dev eth%d proto static metric %d\n", pick(256),
                      1 + pick(254), pick(4), pick(1000));
        break;
      case 6:
        std::snprintf(line, sizeof line,
                      "Verbindung zu größe-%d.example.de\tgetrennt … !!! ---- ==== (%d/5)\n",
                      pick(1000), 1 + pick(5));
        break;
      default:
        std::snprintf(line, sizeof line,
                      "traceroute to web%d.example.com (198.18.%d.%d), 30 hops max, 60 "
                      "byte packets\n",
                      pick(8000), pick(256), pick(256));
        break;
    }
    text += line;
  }
  return text;
}

const std::string& CachedLog(std::size_t size) {
  static std::map<std::size_t, std::string> logs;
  auto [it, added] = logs.try_emplace(size);
  if (added) it->second = PastedLog(size);
  return it->second;
}

void BM_ParseInput(benchmark::State& state) {
  const std::string& text = CachedLog(static_cast<std::size_t>(state.range(0)));
  std::size_t targets = 0;
  for (auto _ : state) {
    hopvane::ParseResult result = hopvane::ParseInput(text);
    targets = std::get<std::vector<std::string>>(result).size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
  state.counters["targets"] = static_cast<double>(targets);
}
BENCHMARK(BM_ParseInput)
    ->RangeMultiplier(2)
    ->Range(256 << 10, 8 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The label pass a live view runs on the GUI thread as it starts: over the
// same logs, and over an inventory of `n` labelled lines, one target each.
void BM_FindLabels(benchmark::State& state) {
  const std::string& text = CachedLog(static_cast<std::size_t>(state.range(0)));
  std::size_t labelled = 0;
  for (auto _ : state) {
    std::vector<hopvane::TargetLabel> labels = hopvane::FindLabels(text);
    labelled = labels.size();
    benchmark::DoNotOptimize(labels);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["labelled"] = static_cast<double>(labelled);
}
BENCHMARK(BM_FindLabels)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The second argument 1: the caller hands in ParseInput's list, as the
// views do, so the text is parsed once less.
void BM_FindLabelsInventory(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < state.range(0); ++i)
    text += "198.18." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "  sw-" +
            std::to_string(i) + ".example.net  # rack " + std::to_string(i % 40) + "\n";
  const bool given = state.range(1) != 0;
  const auto targets = std::get<std::vector<std::string>>(hopvane::ParseInput(text));
  std::size_t labelled = 0;
  for (auto _ : state) {
    std::vector<hopvane::TargetLabel> labels =
        given ? hopvane::FindLabels(text, targets) : hopvane::FindLabels(text);
    labelled = labels.size();
    benchmark::DoNotOptimize(labels);
  }
  state.counters["labelled"] = static_cast<double>(labelled);
}
BENCHMARK(BM_FindLabelsInventory)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
