// The "since start" strip of the statistics tips: which column a minute goes
// to, where the hours fall on the local clock, what its heading says, where
// the red spans of outages lie, and that a tip after a whole simulated day
// paints them and the round-trip band where the layout says.
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolTip>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "hopvane/ip_address.h"
#include "hopvane/stats/minute_history.h"
#include "hopvane/stats/ping_stats.h"
#include "hopvane/trace/trace.h"
#include "simulated_run.h"
#include "views/day_strip.h"
#include "views/ping_stats.h"
#include "views/stats_tip.h"
#include "views/trace_stats.h"

using namespace hopvane;
using namespace hopvane::shell;
using namespace std::chrono_literals;

namespace {

// 2026-05-01 00:00 UTC.
const WallTime kMidnight = std::chrono::sys_days{std::chrono::year{2026} / 5 / 1};

void setZone(const char* zone) {
  qputenv("TZ", zone);
  tzset();
}

// `count` minutes from `start`, each with a reply of 1 ms; minutes whose
// place in `outages` holds 'x' are flagged as down (the pattern repeats).
std::vector<MinuteBucket> minutesFrom(WallTime start, int count, const QString& outages = {}) {
  std::vector<MinuteBucket> out;
  for (int i = 0; i < count; ++i) {
    MinuteBucket b;
    b.start = start + std::chrono::minutes(i);
    b.replies = 60;
    b.min = b.median = b.max = 1'000'000;
    b.outage = !outages.isEmpty() && outages[i % outages.size()] == QLatin1Char('x');
    out.push_back(b);
  }
  return out;
}

QString spansText(const std::vector<stripSpan>& spans) {
  QStringList parts;
  for (const stripSpan& s : spans) parts << QStringLiteral("%1-%2").arg(s.first).arg(s.last);
  return parts.join(' ');
}

}  // namespace

class DayStripTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { setZone("UTC"); }
  void cleanup() { setZone("UTC"); }

  // How many minutes a column takes, how many columns and how wide, and
  // where a given minute goes.
  void columnsOfMinutes_data() {
    QTest::addColumn<int>("startMinute");  // after midnight
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("perColumn");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("width");        // px of a column
    QTest::addColumn<int>("probe");        // a minute after midnight ...
    QTest::addColumn<int>("probeColumn");  // ... and its column

    QTest::newRow("a few minutes, wide columns") << 600 << 3 << 1 << 3 << 6 << 601 << 1;
    QTest::newRow("two hours fill the width") << 600 << 120 << 1 << 120 << 6 << 719 << 119;
    QTest::newRow("200 minutes, 3 px") << 0 << 200 << 1 << 200 << 3 << 150 << 150;
    QTest::newRow("12 hours at a minute a pixel") << 0 << 720 << 1 << 720 << 1 << 719 << 719;
    // One more minute than columns: two minutes a column, from an even minute.
    QTest::newRow("721 minutes") << 0 << 721 << 2 << 361 << 1 << 720 << 360;
    QTest::newRow("a day from an even minute") << 0 << 1440 << 2 << 720 << 1 << 181 << 90;
    // From an odd minute the first column holds the minute before the run
    // too, so that the columns keep to even minutes: 721 of them.
    QTest::newRow("a day from an odd minute") << 1 << 1440 << 2 << 721 << 1 << 1 << 0;
    QTest::newRow("a day from an odd minute, later") << 1 << 1440 << 2 << 721 << 1 << 2 << 1;
    QTest::newRow("before the strip") << 1 << 1440 << 2 << 721 << 1 << -1 << -1;
  }
  void columnsOfMinutes() {
    QFETCH(int, startMinute);
    QFETCH(int, minutes);
    QFETCH(int, perColumn);
    QFETCH(int, columns);
    QFETCH(int, width);
    QFETCH(int, probe);
    QFETCH(int, probeColumn);
    const auto strip =
        dayStrip::of(minutesFrom(kMidnight + std::chrono::minutes(startMinute), minutes), false);
    QVERIFY(strip);
    QCOMPARE(strip->minutesPerColumn(), perColumn);
    QCOMPARE(static_cast<int>(strip->columns().size()), columns);
    QCOMPARE(strip->columnWidth(), width);
    QVERIFY(strip->width() <= dayStrip::kMaxColumns + 1);
    QCOMPARE(strip->columnOf(kMidnight + std::chrono::minutes(probe) + 59s), probeColumn);
    if (probeColumn >= 0) {
      // The column begins where its minute's column lies.
      QCOMPARE(strip->xOf(strip->columns()[static_cast<std::size_t>(probeColumn)].from),
               static_cast<double>(probeColumn * width));
    }
  }

  void tooFewMinutesMakeNoStrip() {
    QVERIFY(!dayStrip::of(minutesFrom(kMidnight, 2), false));
    QVERIFY(dayStrip::of(minutesFrom(kMidnight, 3), false));
  }

  // Minutes sharing a column add up: counts summed, the least min, the most
  // max, the lower middle of the medians, any flag.
  void aColumnAddsItsMinutes() {
    std::vector<MinuteBucket> minutes = minutesFrom(kMidnight, 1440);
    MinuteBucket& a = minutes[600];
    MinuteBucket& b = minutes[601];
    a.replies = 60;
    a.min = 1'000'000;
    a.median = 2'000'000;
    a.max = 5'000'000;
    b.replies = 40;
    b.lost = 10;
    b.local = 10;
    b.min = 500'000;
    b.median = 4'000'000;
    b.max = 9'000'000;
    b.outage = true;
    minutes[602].routeChange = true;
    const auto strip = dayStrip::of(minutes, false);
    QVERIFY(strip);
    const stripColumn& c = strip->columns()[300];
    QCOMPARE(c.replies, 100);
    QCOMPARE(c.lost, 10);
    QCOMPARE(c.local, 10);
    QCOMPARE(c.min, std::optional<std::int64_t>(500'000));
    QCOMPARE(c.max, std::optional<std::int64_t>(9'000'000));
    QCOMPARE(c.median, std::optional<std::int64_t>(2'000'000));
    QVERIFY(c.outage);
    QVERIFY(!c.routeChange);
    QVERIFY(strip->columns()[301].routeChange);
    // Loss is the network's among what it decided; this computer's apart.
    QCOMPARE(*c.lossShare(), 10.0 / 110);
    QCOMPARE(*c.localShare(), 10.0 / 120);
  }

  // Ticks at the local clock's whole hours; labels as often as they fit.
  void hourTicks_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<int>("startMinute");  // after midnight UTC
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("labelWidth");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("some");  // "index x label" of some ticks

    // 4 px a minute: 240 px an hour, every hour labelled.
    QTest::newRow("three hours") << QByteArray("UTC") << 630 << 180 << 40 << 3
                                 << QStringList{"0 120 11:00", "1 360 12:00", "2 600 13:00"};
    // 30 px an hour: a 40 px label every second hour.
    QTest::newRow("a day") << QByteArray("UTC") << 0 << 1440 << 40 << 25
                           << QStringList{"0 0 00:00", "1 30 ", "3 90 ", "4 120 04:00",
                                          "24 720 00:00"};
    QTest::newRow("a day, wide labels") << QByteArray("UTC") << 0 << 1440 << 100 << 25
                                        << QStringList{"3 90 ", "4 120 04:00", "6 180 "};
    // Half an hour off UTC: the ticks at half past in UTC.
    QTest::newRow("India") << QByteArray("Asia/Kolkata") << 0 << 180 << 40 << 3
                           << QStringList{"0 120 06:00", "2 600 08:00"};
  }
  void hourTicks() {
    QFETCH(QByteArray, zone);
    QFETCH(int, startMinute);
    QFETCH(int, minutes);
    QFETCH(int, labelWidth);
    QFETCH(int, count);
    QFETCH(QStringList, some);
    setZone(zone.constData());
    const auto strip =
        dayStrip::of(minutesFrom(kMidnight + std::chrono::minutes(startMinute), minutes), false);
    QVERIFY(strip);
    const std::vector<stripTick> ticks = strip->hourTicks(labelWidth);
    QCOMPARE(static_cast<int>(ticks.size()), count);
    for (const QString& expected : some) {
      const QStringList parts = expected.split(' ');
      const auto& tick = ticks.at(static_cast<std::size_t>(parts[0].toInt()));
      QCOMPARE(QStringLiteral("%1 %2").arg(tick.x).arg(tick.label),
               parts[1] + ' ' + parts.value(2));
    }
  }

  // The heading says from when the strip starts, and how wide a column is.
  void heading_data() {
    QTest::addColumn<int>("startMinute");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QString>("heading");
    QTest::newRow("short run") << 21 * 60 + 4 << 30 << false
                               << "Since the start at 21:04, a column a minute";
    QTest::newRow("half a day") << 60 << 900 << false
                                << "Since the start at 01:00, a column every 2 minutes";
    QTest::newRow("longer than a day")
        << 23 * 60 + 14 << 1440 << true << "Since 23:14, the last 24 h, a column every 2 minutes";
  }
  void heading() {
    QFETCH(int, startMinute);
    QFETCH(int, minutes);
    QFETCH(bool, truncated);
    QFETCH(QString, heading);
    const auto strip = dayStrip::of(
        minutesFrom(kMidnight + std::chrono::minutes(startMinute), minutes), truncated);
    QVERIFY(strip);
    QCOMPARE(strip->heading(), heading);
  }

  // A record that ran 25 hours keeps the last 24: its strip starts an hour
  // after the run and says so.
  void aRunLongerThanADaySaysWhereItsStripStarts() {
    MinuteHistory minutes;
    for (int s = 0; s < 25 * 3600; s += 10)
      minutes.Add(kMidnight + std::chrono::seconds(s), 2'000'000, probe::Fate::kReply);
    const auto strip = stripOf(minutes);
    QVERIFY(strip);
    QCOMPARE(strip->heading(), "Since 01:00, the last 24 h, a column every 2 minutes");
    QCOMPARE(strip->columns().front().from, kMidnight + 1h);
  }

  // Runs of flagged columns are the red spans.
  void outageSpans_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("pattern");  // per minute, repeated: x down
    QTest::addColumn<QString>("spans");
    QTest::newRow("none") << 12 << "."
                          << "";
    QTest::newRow("apart and together") << 12 << "..xx.x...xxx"
                                        << "2-3 5-5 9-11";
    QTest::newRow("all along") << 5 << "x"
                               << "0-4";
    // Two minutes a column: a minute down makes its column down.
    QTest::newRow("two a column") << 1440 << QString(181, '.') + "x" + QString(1258, '.')
                                  << "90-90";
    QTest::newRow("two a column, across")
        << 1440 << QString(181, '.') + "xx" + QString(1257, '.') << "90-91";
  }
  void outageSpans() {
    QFETCH(int, minutes);
    QFETCH(QString, pattern);
    QFETCH(QString, spans);
    const auto strip = dayStrip::of(minutesFrom(kMidnight, minutes, pattern), false);
    QVERIFY(strip);
    QCOMPARE(spansText(strip->outageSpans()), spans);
  }

  // A whole simulated day of a target (a probe a second, 1 % lost, two
  // outages) painted in a tip, in both palettes: the outages' red spans, the
  // round-trip band and the losses are where the layout puts them.
  void aDayPaintsItsOutagesAndBand_data() {
    QTest::addColumn<QColor>("ink");
    QTest::addColumn<QColor>("background");
    QTest::newRow("dark") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("light") << QColor(Qt::black) << QColor(Qt::white);
  }
  void aDayPaintsItsOutagesAndBand() {
    QFETCH(QColor, ink);
    QFETCH(QColor, background);
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipText, ink);
    palette.setColor(QPalette::ToolTipBase, background);
    QToolTip::setPalette(palette);

    // Down from 03:00 to 03:10 and from 14:20 to 14:50.
    PingStats stats(kMidnight);
    simulatedRun run;
    run.down = {{3 * 3600, 3 * 3600 + 600}, {14 * 3600 + 1200, 14 * 3600 + 3000}};
    feedSimulatedRun(stats, kMidnight, run);
    QCOMPARE(stats.Summary().outages.count, 2);

    statsTip tip(nullptr);
    const WallTime end = kMidnight + 24h;
    tip.showFor([&] { return pingTipContent(QStringLiteral("night.example"), stats, end); },
                QPoint(0, 0), QRect());
    QVERIFY(tip.content().strip);
    QVERIFY(tip.content().lines.filter(QStringLiteral("Outages: 2,")).size() == 1);
    const dayStrip& strip = *tip.content().strip;
    QCOMPARE(strip.minutesPerColumn(), 2);
    QVERIFY(tip.width() >= strip.width());

    const QImage image = tip.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const stripRects r =
        stripLayout(QFontMetrics(tip.font()), tip.stripArea(), strip, stripKind::kRoundTrips);
    QVERIFY(QRect(QPoint(0, 0), image.size()).contains(r.columns));
    const stripInk colors = stripInk::of(ink, background);

    // Each outage's span is red over its columns, and nowhere else.
    const std::vector<stripSpan> spans = strip.outageSpans();
    QCOMPARE(spansText(spans), "90-95 430-445");
    const int laneY = r.outages.center().y();
    for (const stripSpan& span : spans) {
      for (int c = span.first; c <= span.last; ++c)
        QCOMPARE(image.pixel(r.columns.left() + c * strip.columnWidth(), laneY), colors.loss.rgb());
    }
    QVERIFY(image.pixel(r.columns.left() + 200 * strip.columnWidth(), laneY) != colors.loss.rgb());

    // The band in most columns of the day; the 1 % losses in many of them.
    int banded = 0;
    int lossy = 0;
    for (int c = 0; c < static_cast<int>(strip.columns().size()); ++c) {
      const int x = r.columns.left() + c * strip.columnWidth();
      bool band = false;
      for (int y = r.band.top(); y <= r.band.bottom() && !band; ++y)
        band = image.pixel(x, y) == colors.band.rgb();
      banded += band ? 1 : 0;
      lossy += image.pixel(x, r.loss.bottom()) == colors.loss.rgb() ? 1 : 0;
    }
    QVERIFY2(banded > 650, qPrintable(QString::number(banded)));
    QVERIFY2(lossy > 300 && lossy < 700, qPrintable(QString::number(lossy)));
    tip.hide();
  }

  // A hop's tip gets the loss lane alone, and its route changes.
  void aHopGetsTheLossStrip() {
    QPlainTextEdit entry;
    traceStats stats(&entry);
    const auto hop = [](bool answered, const char* sender) {
      TraceHop h;
      h.number = 3;
      for (ProbeOutcome& p : h.probes) {
        if (!answered) continue;
        p.kind = ProbeOutcome::Kind::kRoundTrip;
        p.roundTrip = 2ms;
        p.sender = IpAddress::FromText(sender);
      }
      h.sender = h.probes[0].sender;
      return h;
    };
    // A run every 10 s for 10 minutes; minute 4 loses all, the route changes in minute 6.
    for (int s = 0; s < 600; s += 10) {
      const int minute = s / 60;
      stats.addHop(kMidnight + std::chrono::seconds(s),
                   hop(minute != 4, minute >= 6 ? "192.0.2.9" : "192.0.2.5"));
    }
    const tipContent c = stats.tipOfHop(3)();
    QVERIFY(c.strip);
    QCOMPARE(c.stripDrawn, stripKind::kLossOnly);
    QCOMPARE(static_cast<int>(c.strip->columns().size()), 10);
    QCOMPARE(*c.strip->columns()[4].lossShare(), 1.0);
    QCOMPARE(*c.strip->columns()[3].lossShare(), 0.0);
    QVERIFY(c.strip->columns()[6].routeChange);
    QVERIFY(!c.strip->columns()[5].routeChange);
  }
};

QTEST_MAIN(DayStripTest)
#include "day_strip_test.moc"
