// The tooltips' figure lines say what their numbers are: the standard
// deviation is the population's, the jitter the mean difference between
// successive replies.
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "hopvane/stats/ping_stats.h"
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

  // This computer's trouble has a line of its own, only when there is some,
  // and the loss figures leave it out.
  void pingTipCountsLocalTroubleApart_data() {
    QTest::addColumn<int>("notSent");
    QTest::addColumn<int>("uncertain");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("loss");
    const QString enobufs = QString::fromLocal8Bit(std::strerror(ENOBUFS));
    QTest::newRow("none") << 0 << 0 << QString() << "Sent 4   Received 3   Lost 1 (25.00 %)";
    QTest::newRow("not sent") << 3 << 0 << "Not sent here: 3 (" + enobufs + ")"
                              << "Sent 7   Received 3   Lost 1 (25.00 %)";
    QTest::newRow("uncertain") << 0 << 12 << "Uncertain: 12 (replies dropped by this computer)"
                               << "Sent 16   Received 3   Lost 1 (25.00 %)";
    QTest::newRow("both") << 3 << 12
                          << "Not sent here: 3 (" + enobufs +
                                 ")   Uncertain: 12 (replies dropped by this computer)"
                          << "Sent 19   Received 3   Lost 1 (25.00 %)";
  }
  void pingTipCountsLocalTroubleApart() {
    QFETCH(int, notSent);
    QFETCH(int, uncertain);
    QFETCH(QString, line);
    QFETCH(QString, loss);
    const WallTime start = std::chrono::system_clock::now();
    PingStats stats(start);
    std::int64_t second = 0;
    const auto add = [&](std::int64_t roundTrip, probe::Fate fate, int error = 0) {
      stats.Add(start + std::chrono::seconds(++second), roundTrip, fate, error);
    };
    for (int i = 0; i < 3; ++i) add(1'000'000, probe::Fate::kReply);
    add(0, probe::Fate::kLost);
    for (int i = 0; i < notSent; ++i) add(0, probe::Fate::kNotSent, ENOBUFS);
    for (int i = 0; i < uncertain; ++i) add(0, probe::Fate::kMaybeDropped);
    const QStringList lines = pingFigureLines(stats.Summary());
    QCOMPARE(lines.at(0), loss);
    const QStringList local = lines.filter(QRegularExpression("^(Not sent|Uncertain)"));
    QCOMPARE(local, line.isEmpty() ? QStringList() : QStringList{line});
    QVERIFY2(lines.contains("Last " + QString::number(4 + notSent + uncertain) +
                            " probes: 1 lost (25.00 %)"),
             qPrintable(lines.join('\n')));
  }

  // A target's outages: one line of count, total and longest, and one under
  // way says so; the latest are listed under the figures.
  void pingTipListsOutages() {
    const WallTime start = std::chrono::system_clock::now();
    const auto at = [start](int s) { return start + std::chrono::seconds(s); };
    PingStats stats(start);
    int second = 0;
    const auto add = [&](bool reply) {
      stats.Add(at(++second), reply ? 1'000'000 : 0,
                reply ? probe::Fate::kReply : probe::Fate::kLost);
    };
    add(true);
    QVERIFY(!pingFigureLines(stats.Summary()).join('\n').contains("Outages"));
    for (int i = 0; i < 6; ++i) add(false);  // seconds 2 to 7: down from 2
    for (int i = 0; i < 4; ++i) add(true);   // up again at 8
    for (int i = 0; i < 5; ++i) add(false);  // seconds 12 to 16: down from 12
    const QStringList lines = pingFigureLines(stats.Summary());
    const QString expected = QStringLiteral(
                                 "Outages: 2, 10 s in all, longest 6 s from %1; "
                                 "down now since %2")
                                 .arg(clockTime(at(2)), clockTime(at(12)));
    QVERIFY2(lines.contains(expected), qPrintable(lines.join('\n')));
    QCOMPARE(
        outageListLines(stats.Outages().Latest(3)),
        (QStringList{
            QStringLiteral("  down %1 to %2, 6 s, 6 lost").arg(clockTime(at(2)), clockTime(at(8))),
            QStringLiteral("  down %1 to now, 4 s, 5 lost").arg(clockTime(at(12)))}));
  }
};

QTEST_MAIN(FigureLinesTest)
#include "figure_lines_test.moc"
