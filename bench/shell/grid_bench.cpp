// What a ping view of many targets costs the GUI thread: one round of updates
// (every grid gets a marker and a time, as each ping task posts once a
// second) plus the repaint of what is on screen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "texttable.h"
#include "vboxcenter.h"

using hopvane::shell::createTable;
using hopvane::shell::textTable;
using hopvane::shell::vBoxCenter;

namespace {

struct PingView {
  QScrollArea area;
  std::vector<textTable*> grids;

  explicit PingView(int targets) {
    auto* content = new QWidget;
    new vBoxCenter(0, content);
    for (int i = 0; i < targets; ++i) {
      grids.push_back(createTable(2, 14));
      content->layout()->addWidget(grids.back());
    }
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(980, 537);
    area.show();
    (void)QTest::qWaitForWindowExposed(&area);
  }
};

void BM_PingRound(benchmark::State& state) {
  PingView view(static_cast<int>(state.range(0)));
  int column = 0;
  for (auto _ : state) {
    for (textTable* grid : view.grids) {
      grid->setCell(column, QStringLiteral("!"), Qt::green);
      grid->setCell(14 + column, QStringLiteral("23ms"), Qt::white);
    }
    column = (column + 1) % 14;
    QCoreApplication::processEvents();  // posted repaints of the visible grids
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["widgets"] = static_cast<double>(QApplication::allWidgets().size());
}
BENCHMARK(BM_PingRound)->Arg(30)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
