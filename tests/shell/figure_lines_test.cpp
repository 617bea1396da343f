// The tooltips' figure lines say what their numbers are: the standard
// deviation is the population's, the jitter the mean difference between
// successive replies.
#include <QStringList>
#include <QTest>

#include <chrono>
#include <cstdint>

#include "hopvane/ping_stats.h"
#include "views/figure_lines.h"

using namespace hopvane;
using namespace hopvane::shell;

class FigureLinesTest : public QObject {
  Q_OBJECT

 private slots:
  // Replies of 10, 12 and 11 ms: the population's deviation is sqrt(2/3) ms
  // (a sample's would be 1 ms); successive differences 2 and 1 ms.
  void pingTipNamesItsDeviationAndJitter() {
    const WallTime start = std::chrono::system_clock::now();
    PingStats stats(start);
    std::int64_t second = 0;
    for (const std::int64_t ms : {10, 12, 11})
      stats.Add(start + std::chrono::seconds(++second), ms * 1'000'000);
    const QStringList lines = pingFigureLines(stats.Summary());
    QVERIFY2(lines.contains("Standard deviation 0.816 ms (population, over all replies)"),
             qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains("Jitter 1.500 ms (mean difference between successive replies)"),
             qPrintable(lines.join('\n')));
  }
};

QTEST_MAIN(FigureLinesTest)
#include "figure_lines_test.moc"
