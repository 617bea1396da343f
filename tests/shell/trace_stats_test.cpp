// A trace view's hop statistics, fed with typed hops as the hop writer feeds
// them: the figures are the round trips as measured, while the hop lines
// round them to whole milliseconds, and the route is every probe's sender.
#include <QMap>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <string>
#include <vector>

#include "hopvane/ip_address.h"
#include "hopvane/trace/trace.h"
#include "views/figure_lines.h"
#include "views/trace_stats.h"

using namespace hopvane;
using namespace hopvane::shell;

namespace {

// A probe in µs as the rows write it: -1 lost, -2 an unexpected message.
constexpr int kLost = -1;
constexpr int kUnexpected = -2;

// Without senders every answer comes from 192.0.2.1.
TraceHop hopOf(const QList<int>& micros, const QStringList& senders = {}) {
  TraceHop hop;
  hop.number = 1;
  for (int i = 0; i < 3; ++i) {
    const int us = micros.value(i, kLost);
    ProbeOutcome& probe = hop.probes[static_cast<std::size_t>(i)];
    if (us == kLost) continue;
    probe.kind =
        us == kUnexpected ? ProbeOutcome::Kind::kUnexpected : ProbeOutcome::Kind::kRoundTrip;
    if (us >= 0) probe.roundTrip = std::chrono::microseconds(us);
    probe.sender = IpAddress::FromText(senders.value(i, "192.0.2.1").toStdString());
    hop.sender = probe.sender;
  }
  return hop;
}

// The fields of the CSV's first row under the header's names.
QMap<QString, QString> csvRow(const traceStats& stats) {
  const QStringList lines =
      QString::fromStdString(stats.report(reportFormat::kCsv)()).split(QStringLiteral("\r\n"));
  const QStringList keys = lines.value(0).split(QLatin1Char(','));
  const QStringList values = lines.value(1).split(QLatin1Char(','));
  QMap<QString, QString> row;
  for (int i = 0; i < keys.size(); ++i) row.insert(keys[i], values.value(i));
  return row;
}

}  // namespace

class TraceStatsTest : public QObject {
  Q_OBJECT

 private slots:
  void figuresAreTheMeasuredRoundTrips_data() {
    QTest::addColumn<QList<QList<int>>>("runs");  // µs per probe
    QTest::addColumn<QStringList>("shown");       // the first run's probes on its line
    QTest::addColumn<QString>("roundTrip");       // the tip's line
    QTest::addColumn<QString>("stdev");
    QTest::addColumn<QStringList>("csv");  // received, min, avg, max, stdev

    // A LAN hop: whole milliseconds would make it 0, 1, 0 ms, a mean of 0.5
    // and a deviation of 0.5 ms.
    QTest::newRow("alternating 0.4 and 0.6 ms")
        << QList<QList<int>>{{400, 600, 400}, {600, 400, 600}}
        << QStringList{"RTT: 0s", "RTT: 1ms", "RTT: 0s"}
        << "Round trip: last 0.600 ms   min 0.400 ms   avg 0.500 ms   max 0.600 ms"
        << "Standard deviation 0.100 ms (population, over all answers)"
        << QStringList{"6", "0.400", "0.500", "0.600", "0.100"};
    QTest::newRow("under half a millisecond")
        << QList<QList<int>>{{300, kLost, 200}} << QStringList{"RTT: 0s", "*", "RTT: 0s"}
        << "Round trip: last 0.200 ms   min 0.200 ms   avg 0.250 ms   max 0.300 ms"
        << "Standard deviation 0.050 ms (population, over all answers)"
        << QStringList{"2", "0.200", "0.250", "0.300", "0.050"};
    QTest::newRow("an unexpected message has no round trip")
        << QList<QList<int>>{{kUnexpected, 1200, 2400}}
        << QStringList{"Unexpected ICMP message", "RTT: 1ms", "RTT: 2ms"}
        << "Round trip: last 2.400 ms   min 1.200 ms   avg 1.800 ms   max 2.400 ms"
        << "Standard deviation 0.600 ms (population, over all answers)"
        << QStringList{"2", "1.200", "1.800", "2.400", "0.600"};
  }

  void figuresAreTheMeasuredRoundTrips() {
    QFETCH(QList<QList<int>>, runs);
    QFETCH(QStringList, shown);
    QFETCH(QString, roundTrip);
    QFETCH(QString, stdev);
    QFETCH(QStringList, csv);

    QPlainTextEdit entry;
    auto* stats = new traceStats(&entry);
    WallTime at = std::chrono::system_clock::now();
    for (const QList<int>& run : runs) {
      stats->addHop(at, hopOf(run));
      at += std::chrono::seconds(5);
    }

    // The line keeps its whole milliseconds.
    const std::vector<std::string> item = TraceItemStrings(hopOf(runs.first()));
    QCOMPARE((QStringList{QString::fromStdString(item[2]), QString::fromStdString(item[3]),
                          QString::fromStdString(item[4])}),
             shown);

    const QStringList lines = stats->tipOfHop(1)().lines;
    QVERIFY2(lines.contains(roundTrip), qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains(stdev), qPrintable(lines.join('\n')));

    const QMap<QString, QString> row = csvRow(*stats);
    QCOMPARE((QStringList{row["received"], row["min_ms"], row["avg_ms"], row["max_ms"],
                          row["stdev_ms"]}),
             csv);
  }

  // Routers sharing the hop probe by probe: the line names the last one to
  // answer, which flips from run to run; the route is the set, which does not.
  void routersSharingAHopAreOneRoute() {
    QPlainTextEdit entry;
    auto* stats = new traceStats(&entry);
    const WallTime start = std::chrono::system_clock::now();
    const QStringList ab{"192.0.2.1", "192.0.2.2", "192.0.2.1"},
        ba{"192.0.2.2", "192.0.2.1", "192.0.2.2"};
    for (int run = 0; run < 4; ++run)
      stats->addHop(start + std::chrono::seconds(5 * run),
                    hopOf({900, 1100, 900}, run % 2 ? ba : ab));
    QStringList lines = stats->tipOfHop(1)().lines;
    QVERIFY2(lines.contains("Addresses: 192.0.2.1 (4 runs), 192.0.2.2 (4 runs)"),
             qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains("Route unchanged, its load shared by 192.0.2.1 and 192.0.2.2"),
             qPrintable(lines.join('\n')));
    QCOMPARE(csvRow(*stats)["route_changes"], "0");

    const WallTime moved = start + std::chrono::seconds(20);
    stats->addHop(moved, hopOf({900, 900, 900}, {"198.51.100.3", "198.51.100.3", "198.51.100.3"}));
    lines = stats->tipOfHop(1)().lines;
    const QString changed =
        QStringLiteral(
            "Route changed at %1 from 192.0.2.1 and 192.0.2.2 to 198.51.100.3; 1 change in all")
            .arg(clockTime(moved));
    QVERIFY2(lines.contains(changed), qPrintable(lines.join('\n')));
    QCOMPARE(csvRow(*stats)["route_changes"], "1");
  }

  // A hop that is a pasted target, by its address or by its reverse name,
  // shows the label pasted beside it in its tip and the CSV; others none.
  void aHopThatIsAPastedTargetHasItsLabel() {
    QPlainTextEdit entry;
    traceStats stats(&entry);
    stats.setLabels({{"192.0.2.1", "gateway"}, {"dest.example", "web front"}});
    TraceHop first = hopOf({1000, 1000, 1000});
    stats.addHop(std::chrono::system_clock::now(), first);
    TraceHop middle = hopOf({2000, 2000, 2000}, {"198.51.100.1", "198.51.100.1", "198.51.100.1"});
    middle.number = 2;
    stats.addHop(std::chrono::system_clock::now(), middle);
    TraceHop last = hopOf({3000, 3000, 3000}, {"203.0.113.9", "203.0.113.9", "203.0.113.9"});
    last.number = 3;
    last.name = "dest.example";
    stats.addHop(std::chrono::system_clock::now(), last);

    QCOMPARE(stats.tipOfHop(1)().lines.value(0), QStringLiteral("Label: gateway"));
    QVERIFY(!stats.tipOfHop(2)().lines.join(QLatin1Char('\n')).contains(QStringLiteral("Label")));
    QCOMPARE(stats.tipOfHop(3)().lines.value(0), QStringLiteral("Label: web front"));
    const QStringList lines =
        QString::fromStdString(stats.report(reportFormat::kCsv)()).split(QStringLiteral("\r\n"));
    QVERIFY(lines.value(0).endsWith(QStringLiteral(",label")));
    QVERIFY2(lines.value(1).endsWith(QStringLiteral(",gateway")), qPrintable(lines.value(1)));
    QVERIFY2(lines.value(2).endsWith(QStringLiteral(",")), qPrintable(lines.value(2)));
    QVERIFY2(lines.value(3).endsWith(QStringLiteral(",web front")), qPrintable(lines.value(3)));
  }
};

QTEST_MAIN(TraceStatsTest)
#include "trace_stats_test.moc"
