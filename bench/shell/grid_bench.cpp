// What a ping view of many targets costs the GUI thread: one round of ping
// results (every grid gets its marker and time, posted from a background
// thread through the poster as the ping tasks do, with the real texts, and
// every 14th round the wipe) plus the repaint of what is on screen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <atomic>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/poster.h"
#include "widgets/text_table.h"
#include "widgets/vbox_center.h"

using hopvane::shell::createTable;
using hopvane::shell::guiPoster;
using hopvane::shell::textTable;
using hopvane::shell::vBoxCenter;

namespace {

// The blocks of the ping view: header, grid, ruler per target.
struct PingView {
  QScrollArea area;
  std::vector<QPointer<QObject>> grids;

  explicit PingView(int targets) {
    auto* content = new QWidget;
    new vBoxCenter(0, content);
    for (int i = 0; i < targets; ++i) {
      content->layout()->addWidget(new QLabel(
          QStringLiteral("Pinging 198.18.0.%1 [h-198-18-0-%1.bulk.example] with 32 bytes of data:")
              .arg(i)));
      auto* grid = createTable(2, 14);
      grids.emplace_back(grid);
      content->layout()->addWidget(grid);
      content->layout()->addWidget(new QLabel(QString(121, QLatin1Char('#'))));
    }
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(980, 537);
    area.show();
    (void)QTest::qWaitForWindowExposed(&area);
  }
};

// One probe result per grid, as the ping tasks post it; every fifth target is silent.
void PostRound(const std::vector<QPointer<QObject>>& grids, int round, std::stop_token job) {
  const int column = round % 14;
  for (std::size_t i = 0; i < grids.size(); ++i) {
    const QPointer<QObject> grid = grids[i];
    const bool replied = i % 5 != 0;
    const QColor color = replied ? QColor(0, 255, 0) : QColor(255, 0, 0);
    const QString marker = replied ? QStringLiteral("   !") : QStringLiteral("   .");
    const QString time =
        replied ? QStringLiteral("   %1 ms").arg(round % 40) : QStringLiteral("   TIMEOUT");
    guiPoster::instance().post(grid, job, [grid, column, marker, time, color] {
      auto* table = static_cast<textTable*>(grid.data());
      table->setCell(column, marker, color);
      table->setCell(14 + column, time, color);
    });
    if (column == 13)
      guiPoster::instance().post(grid, job,
                                 [grid] { static_cast<textTable*>(grid.data())->clearTexts(); });
  }
}

void BM_PingRound(benchmark::State& state) {
  PingView view(static_cast<int>(state.range(0)));
  std::stop_source job;
  int round = 0;
  for (auto _ : state) {
    std::atomic<bool> applied{false};
    QObject marker;
    std::thread task([&] {
      PostRound(view.grids, round, job.get_token());
      guiPoster::instance().post(&marker, [&applied] { applied = true; });
    });
    while (!applied.load()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    task.join();
    QCoreApplication::processEvents();  // layout and repaint of the visible grids
    ++round;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["widgets"] = static_cast<double>(QApplication::allWidgets().size());
}
BENCHMARK(BM_PingRound)->Arg(30)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  hopvane::shell::guiPoster::instance();  // made on the GUI thread
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
