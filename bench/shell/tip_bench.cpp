// What the statistics tip of a ping target with a whole day of history
// costs the GUI thread at each refresh (once a second while it is open):
// gathering what it shows (figures, the 1,024 latest results, the day's
// 1,440 minutes) and painting it, the 15-minute graph and the day's strip.
//
// Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise (xcb under
// Xvfb paints into a real window).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "simulated_run.h"
#include "views/ping_stats.h"
#include "views/stats_tip.h"

using hopvane::PingStats;
using hopvane::WallTime;
using hopvane::shell::feedSimulatedRun;
using hopvane::shell::pingTipContent;
using hopvane::shell::simulatedRun;
using hopvane::shell::statsTip;
using hopvane::shell::tipContent;

namespace {

const WallTime kStart = std::chrono::sys_days{std::chrono::year{2026} / 5 / 1};

// A day of a target: 1 % lost, down four times, an hour of heavier loss.
const PingStats& DayOfTarget() {
  static const PingStats stats = [] {
    PingStats s(kStart);
    simulatedRun run;
    run.down = {{3 * 3600, 3 * 3600 + 120},
                {7 * 3600 + 600, 7 * 3600 + 1200},
                {14 * 3600, 14 * 3600 + 1800},
                {22 * 3600 + 300, 22 * 3600 + 420}};
    run.lossy = {{10 * 3600, 11 * 3600}};
    run.slow = {{18 * 3600, 20 * 3600}};
    feedSimulatedRun(s, kStart, run);
    return s;
  }();
  return stats;
}

tipContent ContentNow() {
  return pingTipContent(QStringLiteral("Pinging 198.18.0.1 [day.example] with 32 bytes of data:"),
                        DayOfTarget(), kStart + std::chrono::hours(24));
}

tipContent ContentWithoutStrip() {
  tipContent c = ContentNow();
  c.strip.reset();
  return c;
}

// The tip open on screen, as a hover leaves it; with the strip, or (to tell
// its share) without.
statsTip& OpenTip(bool withStrip) {
  static statsTip* tips[2] = {};
  statsTip*& tip = tips[withStrip ? 1 : 0];
  if (!tip) {
    tip = new statsTip(nullptr);
    tip->showFor(withStrip ? ContentNow : ContentWithoutStrip, QPoint(10, 10), QRect());
    (void)QTest::qWaitForWindowExposed(tip);
  }
  return *tip;
}

void BM_DayTipContent(benchmark::State& state) {
  DayOfTarget();
  for (auto _ : state) benchmark::DoNotOptimize(ContentNow());
}
BENCHMARK(BM_DayTipContent)->Unit(benchmark::kMillisecond);

void BM_DayTipPaint(benchmark::State& state) {
  statsTip& tip = OpenTip(state.range(0) != 0);
  for (auto _ : state) tip.repaint();
  state.counters["width"] = tip.width();
  state.counters["height"] = tip.height();
}
BENCHMARK(BM_DayTipPaint)->ArgName("strip")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The strip alone, into an image.
void BM_DayStripPaint(benchmark::State& state) {
  const tipContent c = ContentNow();
  const QFont font = QApplication::font();
  const QFontMetrics fm(font);
  QImage image(hopvane::shell::stripOuterWidth(fm, *c.strip) + 16,
               hopvane::shell::stripHeight(fm, c.stripDrawn) + 16,
               QImage::Format_ARGB32_Premultiplied);
  const auto ink = hopvane::shell::stripInk::of(Qt::white, Qt::black);
  for (auto _ : state) {
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(font);
    hopvane::shell::paintDayStrip(painter, image.rect().adjusted(8, 8, -8, -8), *c.strip,
                                  c.stripDrawn, ink);
  }
}
BENCHMARK(BM_DayStripPaint)->Unit(benchmark::kMillisecond);

// What a refresh does: gather, resize, paint.
void BM_DayTipRefresh(benchmark::State& state) {
  statsTip& tip = OpenTip(true);
  for (auto _ : state) {
    tip.refresh();
    tip.repaint();
  }
}
BENCHMARK(BM_DayTipRefresh)->Unit(benchmark::kMillisecond);

// The console's report, noting the slowest paint of the whole tip.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.benchmark_name() == "BM_DayTipPaint/strip:1")
        slowestMs_ = std::max(slowestMs_, run.GetAdjustedRealTime());  // the unit is ms
    ConsoleReporter::ReportRuns(runs);
  }
  double SlowestMs() const { return slowestMs_; }

 private:
  double slowestMs_ = 0;
};

constexpr double kGoalMs = 16;

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("platform", QGuiApplication::platformName().toStdString());
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.SlowestMs() > kGoalMs) {
    std::fprintf(stderr,
                 "tip_bench: the tip of a day painted in %.1f ms, over the goal of %.0f ms\n",
                 reporter.SlowestMs(), kGoalMs);
    return 1;
  }
  return 0;
}
