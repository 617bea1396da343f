// Live multi-ping under load, as a user runs it: N targets probed about once
// a second each for a while. Runs inside the test network (bench/ping/compare.sh).
//
//   ping_load engine N SECONDS   the ping tasks' loop without the window:
//                                CPU, memory, threads, loss, round trips
//   ping_load view N SECONDS     the real ∞ PING view (offscreen): the same,
//                                plus how long the window's event loop takes
//                                to run work posted to it while every grid updates
//
// Targets are 198.18.0.1, 198.18.0.2, ... (the test network's destination
// answers the whole 198.18.0.0/15). Prints one line of key=value figures.
#include <sys/resource.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "hopvane/fdlimit.h"
#include "hopvane/ping.h"
#include "hopvane/task.h"
#include "pingview.h"
#include "shellstate.h"
#include "startup.h"
#include "tappableentry.h"
#include "views.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string Target(int i) {
  return "198.18." + std::to_string(i / 254) + "." + std::to_string(i % 254 + 1);
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// From /proc/self/status: one read, however many threads run (listing
// /proc/self/task would cost the process a lookup per thread).
int Threads() {
  int count = 0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "Threads: %d", &count) == 1) break;
    }
    std::fclose(status);
  }
  return count;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()));
  return values[index];
}

// The engine side: each task probes, keeps its round trip and pauses a second,
// as the view's ping tasks do, started spread over the first second as theirs are.
int RunEngine(int targets, int seconds) {
  std::stop_source stop;
  std::mutex mutex;
  std::vector<double> rttMs;
  std::atomic<long> probes{0}, lost{0};
  std::atomic<int> running{0};
  const double cpuBefore = CpuSeconds();
  // Spread over the first second as the view spreads its tasks: groups of 50.
  const int groups = (targets + 49) / 50;
  const auto spacing = std::min<std::chrono::nanoseconds>(50ms, std::chrono::nanoseconds(1s) / groups);
  for (int i = 0; i < targets; ++i) {
    ++running;
    hopvane::StartTask([&, address = Target(i), token = stop.get_token(), delay = spacing * (i / 50)] {
      hopvane::PauseFor(token, delay);
      while (!token.stop_requested()) {
        const std::int64_t roundTrip = hopvane::Ping(address).roundTrip;
        if (token.stop_requested()) break;  // probes cut by the end do not count
        ++probes;
        if (roundTrip > 0) {
          std::lock_guard lock(mutex);
          rttMs.push_back(roundTrip / 1e6);
        } else {
          ++lost;
        }
        hopvane::PauseFor(token, 1s);
      }
      --running;
    });
  }
  int peakThreads = 0;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    peakThreads = std::max(peakThreads, Threads());
    std::this_thread::sleep_for(200ms);
  }
  const double cpu = CpuSeconds() - cpuBefore;
  stop.request_stop();
  while (running.load() > 0) std::this_thread::sleep_for(10ms);
  std::lock_guard lock(mutex);
  std::printf(
      "mode=engine targets=%d seconds=%d probes=%ld lost=%ld loss_pct=%.3f cpu_s=%.2f "
      "cpu_us_per_probe=%.1f peak_rss_mib=%.1f peak_threads=%d rtt_median_ms=%.3f "
      "rtt_p99_ms=%.3f\n",
      targets, seconds, probes.load(), lost.load(),
      probes ? 100.0 * lost.load() / probes.load() : 0.0, cpu,
      probes ? cpu * 1e6 / probes.load() : 0.0, PeakRssKiB() / 1024.0, peakThreads,
      Percentile(rttMs, 0.5), Percentile(rttMs, 0.99));
  return 0;
}

// The window side: the real handler and view; a helper thread posts a
// time-stamped call every 10 ms and the GUI thread records how late it ran.
int RunView(int targets, int seconds, int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  auto shell = hopvane::shell::buildShell(app);
  hopvane::shell::shellState& s = *shell;
  s.window->show();

  std::vector<double> latencyMs;
  std::atomic<bool> measuring{false}, done{false};
  std::thread prober;
  double cpuBefore = 0;
  int peakThreads = 0;

  QTimer::singleShot(0, [&] {
    QStringList lines;
    for (int i = 0; i < targets; ++i) lines << QString::fromStdString(Target(i));
    s.inputEntry->setPlainText(lines.join('\n'));
    hopvane::shell::pingHandler(s);  // returns once the view is built and the tasks run
    cpuBefore = CpuSeconds();
    measuring = true;
    prober = std::thread([&] {
      while (!done.load()) {
        const auto posted = Clock::now();
        QMetaObject::invokeMethod(qApp, [&latencyMs, posted] {
          latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
        }, Qt::QueuedConnection);
        std::this_thread::sleep_for(10ms);
      }
    });
    QTimer::singleShot(seconds * 1000, [&] {
      done = true;
      prober.join();
      QCoreApplication::processEvents();
      const double cpu = CpuSeconds() - cpuBefore;
      std::printf(
          "mode=view targets=%d seconds=%d cpu_s=%.2f peak_rss_mib=%.1f peak_threads=%d "
          "loop_samples=%zu loop_p50_ms=%.3f loop_p99_ms=%.3f loop_max_ms=%.3f\n",
          targets, seconds, cpu, PeakRssKiB() / 1024.0, peakThreads, latencyMs.size(),
          Percentile(latencyMs, 0.5), Percentile(latencyMs, 0.99), Percentile(latencyMs, 1.0));
      std::fflush(stdout);
      hopvane::shell::stopBackHandler(s);
      QCoreApplication::exit(0);
    });
  });
  QTimer threadSampler;
  QObject::connect(&threadSampler, &QTimer::timeout, [&] {
    if (measuring) peakThreads = std::max(peakThreads, Threads());
  });
  threadSampler.start(500);
  const int code = QApplication::exec();
  std::fflush(nullptr);
  std::_Exit(code);  // the ping tasks are abandoned, as at the program's own exit
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::getenv("HOPVANE_TESTNET") == nullptr) {
    std::fprintf(stderr, "usage: ping_load engine|view TARGETS SECONDS (inside tests/netns/testnet.sh)\n");
    return 2;
  }
  hopvane::RaiseOpenFileLimit();
  const int targets = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  if (std::strcmp(argv[1], "engine") == 0) return RunEngine(targets, seconds);
  return RunView(targets, seconds, argc, argv);
}
