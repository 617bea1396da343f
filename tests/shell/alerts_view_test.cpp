// What a ping view tells when its targets go down or come back: the count in
// the window's title, and desktop notices gathered per kind, against a
// stand-in notification service on a private session bus. The results come
// from the test: the targets are quads with leading zeros, which nothing
// probes, and the view's job is cancelled at once.
#include <QApplication>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <string>
#include <vector>

#include "core/job.h"
#include "hopvane/names/format.h"
#include "notification_stand_in.h"
#include "shell_fixture.h"
#include "views/alert_center.h"
#include "views/ping_stats.h"
#include "views/ping_view.h"
#include "views/views.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;
using hopvane::probe::Fate;

namespace {

const QString kTitle = QStringLiteral("Hopvane v1.0.2");

QString quad(int n) { return QStringLiteral("010.0.%1.%2").arg(n / 256).arg(n % 256); }

}  // namespace

class AlertsViewTest : public QObject {
  Q_OBJECT
  std::unique_ptr<shellState> s;
  std::unique_ptr<standInService> service_;

  // A ping view of `count` targets, as ∞ PING (or HOPVANE) shows them.
  pingStats* showTargets(int count, pingAlerts alerts = pingAlerts::kEveryTarget) {
    stopAllJobs(*s);
    s->lastInput = QString();
    buildResultBar(*s, s->buttons.stopBack);
    showPingFrame(*s);
    const hopvane::Resolution noName{"PTR record lookup timed out", false};
    std::vector<hopvane::TargetView> targets;
    for (int i = 1; i <= count; ++i)
      targets.push_back(hopvane::ViewOfTarget(quad(i).toStdString(), noName));
    const jobHandle job = newJob(*s);
    *s->running = true;
    showPingBlocks(*s, job, std::move(targets), alerts);
    job.cancel();  // the results come from the test alone
    // One slice of blocks, built at once: the cancelled job builds no more.
    auto* stats = qobject_cast<pingStats*>(s->viewData.data());
    if (stats == nullptr || stats->targets().size() != static_cast<std::size_t>(count))
      qFatal("the view has not one block per target");
    return stats;
  }

  static void record(pingStats* stats, int target, bool reply) {
    hopvane::probe::PingEvent event;
    event.target = static_cast<std::size_t>(target);
    event.roundTrip = reply ? 1'000'000 : 0;
    event.fate = reply ? Fate::kReply : Fate::kLost;
    stats->record(static_cast<std::size_t>(target), std::chrono::system_clock::now(), event);
  }
  static void goDown(pingStats* stats, int target, int losses = 5) {
    record(stats, target, true);
    for (int i = 0; i < losses; ++i) record(stats, target, false);
  }

 private slots:
  void initTestCase() { HOPVANE_REQUIRE_SESSION_BUS(); }
  void init() {
    service_ = std::make_unique<standInService>();
    QVERIFY(service_->start());
    s = startShell();
    QVERIFY(s);
    QCOMPARE(s->window->windowTitle(), kTitle);
  }
  void cleanup() {
    s.reset();
    service_.reset();
  }

  // A target that answered and then lost five in a row is down: the title
  // counts it at once, one critical notice names it; three replies bring it
  // back with one normal notice. A target that never answered tells nothing.
  void downThenUpTellsOnceEach() {
    pingStats* stats = showTargets(2);
    for (int i = 0; i < 8; ++i) record(stats, 1, false);  // never answers
    goDown(stats, 0, 4);
    QCOMPARE(s->window->windowTitle(), kTitle);  // four losses are no outage
    record(stats, 0, false);
    QCOMPARE(s->window->windowTitle(), kTitle + QStringLiteral(" — 1 down"));

    QTRY_COMPARE(service_->calls.size(), 1);
    const notifyCall& down = service_->calls[0];
    QCOMPARE(down.summary, QStringLiteral("Hopvane: 1 down"));
    QVERIFY2(down.body.startsWith(QStringLiteral("010.0.0.1 down since ")), qPrintable(down.body));
    QCOMPARE(down.hints.value(QStringLiteral("urgency")).value<uchar>(), uchar{2});

    for (int i = 0; i < 2; ++i) record(stats, 0, true);
    QCOMPARE(s->window->windowTitle(), kTitle + QStringLiteral(" — 1 down"));
    record(stats, 0, true);
    QCOMPARE(s->window->windowTitle(), kTitle);
    QTRY_COMPARE(service_->calls.size(), 2);
    const notifyCall& up = service_->calls[1];
    QCOMPARE(up.summary, QStringLiteral("Hopvane: 1 up"));
    QVERIFY2(up.body.startsWith(QStringLiteral("010.0.0.1 up after ")), qPrintable(up.body));
    QCOMPARE(up.hints.value(QStringLiteral("urgency")).value<uchar>(), uchar{1});
    QCOMPARE(stats->targets().at(0).stats.Outages().Summary().count, 1);
  }

  // A gateway failing behind many targets: one notice with the count.
  void manyDownAtOnceAreOneNotice() {
    constexpr int kTargets = 200;
    pingStats* stats = showTargets(kTargets);
    for (int t = 0; t < kTargets; ++t) goDown(stats, t);
    QCOMPARE(s->window->windowTitle(), kTitle + QStringLiteral(" — 200 down"));
    QTRY_COMPARE(service_->calls.size(), 1);
    QCOMPARE(service_->calls[0].summary, QStringLiteral("Hopvane: 200 down"));
    QVERIFY2(service_->calls[0].body.endsWith(QStringLiteral(" and 197 more")),
             qPrintable(service_->calls[0].body));
    QVERIFY(!stats->alerts()->gathering());  // nothing left to tell
    QCOMPARE(service_->calls.size(), 1);
  }

  // STOP/BACK ends it all: the title is the window's own again and what
  // was gathered is never told.
  void stopBackTellsNothingMore() {
    const QPointer<pingStats> stats = showTargets(1);
    goDown(stats, 0);
    QCOMPARE(s->window->windowTitle(), kTitle + QStringLiteral(" — 1 down"));
    QVERIFY(stats->alerts()->gathering());
    tap(s->buttons.stopBack);
    QCOMPARE(s->window->windowTitle(), kTitle);
    // The view went with its alerts: what they gathered can no longer go out.
    QVERIFY(stats.isNull());
    QCoreApplication::processEvents();
    QVERIFY(service_->calls.isEmpty());
  }

  // HOPVANE has only the destination, its last block, tell.
  void hopvaneTellsOfTheDestinationAlone() {
    pingStats* stats = showTargets(3, pingAlerts::kLastTarget);
    for (int t = 0; t < 3; ++t) goDown(stats, t);
    QCOMPARE(s->window->windowTitle(), kTitle + QStringLiteral(" — 1 down"));
    QTRY_COMPARE(service_->calls.size(), 1);
    QVERIFY2(service_->calls[0].body.startsWith(QStringLiteral("010.0.0.3 down")),
             qPrintable(service_->calls[0].body));
  }

  // The context menu's settings: other thresholds from the next probe on,
  // and alerts off (the title still counts).
  void thresholdsAndAlertsOff() {
    pingStats* stats = showTargets(2);
    stats->setAlertThresholds({2, 1});
    goDown(stats, 0, 2);
    QCOMPARE(s->window->windowTitle(), kTitle + QStringLiteral(" — 1 down"));
    QTRY_COMPARE(service_->calls.size(), 1);

    stats->setNoticesOn(false);
    goDown(stats, 1, 2);
    QCOMPARE(s->window->windowTitle(), kTitle + QStringLiteral(" — 2 down"));
    QTRY_VERIFY(!stats->alerts()->gathering());  // gathered, and not told
    QCOMPARE(service_->calls.size(), 1);

    // The bell: off by default, then with each notice of targets down.
    int rings = 0;
    alertCenter::bell() = [&rings] { ++rings; };
    stats->setNoticesOn(true);
    stats->setSoundOn(true);
    record(stats, 1, true);
    QTRY_COMPARE(service_->calls.size(), 2);  // 010.0.0.2 up
    QCOMPARE(rings, 0);
    record(stats, 1, false);
    record(stats, 1, false);
    QTRY_COMPARE(service_->calls.size(), 3);  // down again
    QCOMPARE(rings, 1);
    alertCenter::bell() = [] { QApplication::beep(); };

    stats->setAlertThresholds({0, 99});  // kept within 1 .. 60
    QCOMPARE(stats->alertThresholds().down, 1);
    QCOMPARE(stats->alertThresholds().up, 60);
  }

  // "Down after …" and "Up after …" from the view's context menu: each
  // dialog offers its own threshold and changes it alone, the menu names the
  // new one, and targets go down and come back by it.
  void thresholdDialogsSetTheirOwn_data() {
    QTest::addColumn<QString>("item");  // the menu item chosen
    QTest::addColumn<int>("offered");   // the dialog's value as it opens
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("down");  // the thresholds after
    QTest::addColumn<int>("up");
    QTest::addColumn<QStringList>("items");  // the menu's two items after
    QTest::newRow("down") << QStringLiteral("Down after 5 losses…") << 5 << 2 << 2 << 3
                          << QStringList{QStringLiteral("Down after 2 losses…"),
                                         QStringLiteral("Up after 3 replies…")};
    QTest::newRow("up") << QStringLiteral("Up after 3 replies…") << 3 << 7 << 5 << 7
                        << QStringList{QStringLiteral("Down after 5 losses…"),
                                       QStringLiteral("Up after 7 replies…")};
  }
  void thresholdDialogsSetTheirOwn() {
    QFETCH(QString, item);
    QFETCH(int, offered);
    QFETCH(int, typed);
    QFETCH(int, down);
    QFETCH(int, up);
    QFETCH(QStringList, items);
    pingStats* stats = showTargets(1);
    s->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s->window));

    // The menu and then the dialog are modal: timers work them. Returns the
    // menu's threshold items; picks `pick` among them (none when empty) and
    // types `value`.
    int shown = -1;
    const auto menuItems = [&](const QString& pick, int value) {
      QStringList texts;
      QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
          if (a->text().startsWith(QStringLiteral("Down after ")) ||
              a->text().startsWith(QStringLiteral("Up after ")))
            texts << a->text();
          if (!pick.isEmpty() && a->text() == pick) chosen = a;
        }
        if (chosen) {
          QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            shown = dialog->intValue();
            dialog->setIntValue(value);
            dialog->accept();
          });
        }
        menu->close();
        if (chosen) chosen->trigger();
      });
      QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(2, 2),
                                s->content->mapToGlobal(QPoint(2, 2)));
      QApplication::sendEvent(s->content, &request);
      return texts;
    };

    QCOMPARE(menuItems(item, typed).size(), 2);
    QCOMPARE(shown, offered);
    QCOMPARE(stats->alertThresholds().down, down);
    QCOMPARE(stats->alertThresholds().up, up);
    QCOMPARE(menuItems(QString(), 0), items);

    // A reply, then a loss short of the threshold: still up; the next down.
    record(stats, 0, true);
    for (int i = 1; i < down; ++i) record(stats, 0, false);
    QCOMPARE(s->window->windowTitle(), kTitle);
    record(stats, 0, false);
    QCOMPARE(s->window->windowTitle(), kTitle + QStringLiteral(" — 1 down"));
    for (int i = 1; i < up; ++i) record(stats, 0, true);
    QCOMPARE(s->window->windowTitle(), kTitle + QStringLiteral(" — 1 down"));
    record(stats, 0, true);
    QCOMPARE(s->window->windowTitle(), kTitle);
  }
};

QTEST_MAIN(AlertsViewTest)
#include "alerts_view_test.moc"
