// A ping target's statistics tip after a simulated night (21:30 to 08:00 by
// a fake clock, no network), shown at the top left of the screen in the
// program's theme and the palette asked for, until it is ended. It prints
// "tip X Y WIDTH HEIGHT" once the tip shows; night_tip.sh takes the
// screenshot the README shows. With PASTE, the tip has the label FindLabels
// finds for the target in that pasted text.
//
//   usage: night_tip dark|light [PASTE]
#include <QApplication>
#include <QFile>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/theme.h"
#include "hopvane/names/labels.h"
#include "simulated_run.h"
#include "views/ping_stats.h"
#include "views/stats_tip.h"

using namespace hopvane;
using namespace hopvane::shell;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 ||
      (std::strcmp(argv[1], "dark") != 0 && std::strcmp(argv[1], "light") != 0)) {
    std::fprintf(stderr, "usage: night_tip dark|light [PASTE]\n");
    return 2;
  }
  QApplication app(argc, argv);
  QFile font(QStringLiteral(":/assets/fonts/LiberationSans-Regular.ttf"));
  if (!font.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "night_tip: the embedded font is missing\n");
    return 1;
  }
  myTheme theme(font.readAll(), 12.0f, defaultDarkColors(), defaultLightColors());
  theme.SetDark(std::strcmp(argv[1], "dark") == 0);
  theme.install(app);

  // 2026-05-01 21:30 UTC; seconds below count from there.
  const WallTime start =
      std::chrono::sys_days{std::chrono::year{2026} / 5 / 1} + std::chrono::minutes(21 * 60 + 30);
  const auto at = [](int h, int m, int s = 0) {
    // Hours past midnight count from the previous evening's 21:30.
    return ((h < 21 ? h + 24 : h) * 3600 + m * 60 + s) - (21 * 3600 + 30 * 60);
  };
  simulatedRun night;
  night.seconds = at(8, 0);
  night.slow = {{at(22, 30), at(23, 30)}};  // the evening's busy hour
  night.lossy = {{at(0, 40), at(1, 10)}};
  night.down = {{at(2, 13, 5), at(2, 17, 17)}, {at(3, 41), at(3, 42)}, {at(5, 2), at(5, 14)}};
  night.notSent = {{at(4, 20), at(4, 23)}};
  PingStats stats(start);
  feedSimulatedRun(stats, start, night);
  const WallTime end = start + std::chrono::seconds(night.seconds);

  QString label;
  if (argc == 3) {
    for (const TargetLabel& l : FindLabels(argv[2]))
      if (l.target == "gateway.example") label = QString::fromStdString(l.label);
    if (label.isEmpty()) {
      std::fprintf(stderr, "night_tip: no label for gateway.example in the paste\n");
      return 1;
    }
  }

  statsTip tip(nullptr);
  tip.showFor(
      [&] {
        return pingTipContent(
            QStringLiteral("Pinging gateway.example [192.0.2.1] with 32 bytes of data:"), stats,
            end, label);
      },
      QPoint(0, 0), QRect());
  if (!QTest::qWaitForWindowExposed(&tip)) {
    std::fprintf(stderr, "night_tip: the tip did not show\n");
    return 1;
  }
  const QRect frame = tip.geometry();
  std::printf("tip %d %d %d %d\n", frame.x(), frame.y(), frame.width(), frame.height());
  std::fflush(stdout);
  return app.exec();
}
