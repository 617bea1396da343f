// ∞ PING on the test network: blocks in lookup order, live cells, the wrap
// after 14 probes, and STOP/BACK. Runs inside tests/netns/testnet.sh, whose
// header lists the hosts and records used here.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "hopvane/task.h"
#include "netns_shell_test.h"
#include "views/ping_stats.h"
#include "views/stats_tip.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

namespace {
// What content shows, one line per object: a label's text, "<grid>", "<entry>".
QStringList contentSummary(const shellState& s) {
  QStringList lines;
  for (QWidget* w : contentWidgets(s)) {
    if (auto* label = qobject_cast<QLabel*>(w))
      lines << label->text();
    else if (qobject_cast<textTable*>(w))
      lines << QStringLiteral("<grid>");
    else if (w == s.inputEntry)
      lines << QStringLiteral("<entry>");
    else
      lines << QStringLiteral("<other>");
  }
  return lines;
}

// What a hovering pointer sends to the widget under it.
void hover(QWidget* w) {
  const QPoint at = w->rect().center();
  QHelpEvent event(QEvent::ToolTip, at, w->mapToGlobal(at));
  QApplication::sendEvent(w, &event);
}

// "Sent N   Received M   Lost K (P %)" as {N, M, K}; empty if it is not that line.
QList<int> sentLine(const QString& line) {
  static const QRegularExpression pattern(
      QStringLiteral("^Sent (\\d+)   Received (\\d+)   Lost (\\d+) \\((\\d+\\.\\d\\d) %\\)$"));
  const auto match = pattern.match(line);
  if (!match.hasMatch()) return {};
  return {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
}

bool timeTextOfAReply(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^   (< 1 ms|\\d+ ms)$"));
  return pattern.match(text).hasMatch();
}
}  // namespace

class PingViewNetnsTest : public netnsShellTest {
  Q_OBJECT

  void startPing(const QString& typed) {
    s->inputEntry->setPlainText(typed);
    tap(s->buttons.ping);
  }

 private slots:
  void blocksInLookupOrder() {
    startPing("192.0.2.1 192.0.2.77 nosuch.alpha.invalid alpha.example");
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);
    QCOMPARE(contentSummary(*s),
             (QStringList{pingHeader("192.0.2.1", "host1.alpha.example"), "<grid>", kRuler,
                          pingHeader("192.0.2.77", "192.0.2.77"), "<grid>", kRuler,
                          "nosuch.alpha.invalid: lookup nosuch.alpha.invalid: no such host", kRuler,
                          pingHeader("alpha.example", "198.51.100.7"), "<grid>", kRuler}));
    QCOMPARE(livePingTasks(), 3);
    QCOMPARE(s->jobs.size(), size_t{1});
    QVERIFY(*s->running);
    // The view scrolls: content inside a vertical container inside a horizontal one.
    auto* vertical = qobject_cast<QScrollArea*>(s->content->parentWidget()->parentWidget());
    QVERIFY(vertical);
    QCOMPARE(vertical->widget(), s->content);
    QCOMPARE(vertical->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(s->window->size(), QSize(980, 537));
    for (textTable* grid : grids(*s)) {
      QCOMPARE(grid->rows(), 2);
      QCOMPARE(grid->cols(), 14);
    }
  }

  // A failed lookup's line that begins with "#" is not a ruler: a change of
  // width leaves it alone and re-lengthens the rulers only.
  void aLineBeginningWithHashKeepsItsTextWhenTheWidthChanges() {
    startPing("#123 192.0.2.1");
    const QString failed = QStringLiteral("#123: lookup #123: no such host");
    QCOMPARE(contentSummary(*s),
             (QStringList{failed, kRuler, pingHeader("192.0.2.1", "host1.alpha.example"), "<grid>",
                          kRuler}));
    s->window->resize(1000, 600);
    const QString longer(125, QLatin1Char('#'));
    QTRY_COMPARE(contentSummary(*s),
                 (QStringList{failed, longer, pingHeader("192.0.2.1", "host1.alpha.example"),
                              "<grid>", longer}));
  }

  // A name and the address it resolves to lead to one address: one block.
  void anAddressClaimedTwiceIsPingedOnce() {
    startPing("alpha.example 198.51.100.7 dup.alpha.example");
    QCOMPARE(grids(*s).size(), 1);
    QCOMPARE(livePingTasks(), 1);
  }

  // A window narrower than the view's widest object (grids, or a header with
  // a long reverse name) does not squeeze it: the view scrolls sideways, to
  // its right edge; wide enough again, the scroll bar goes.
  void aNarrowWindowScrollsInsteadOfSqueezing_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<bool>("widestIsAGrid");
    QTest::newRow("grids wider than the window") << "192.0.2.1 192.0.2.202" << 400 << true;
    QTest::newRow("header wider than the window") << "198.18.2.7" << 980 << false;
  }
  void aNarrowWindowScrollsInsteadOfSqueezing() {
    QFETCH(QString, typed);
    QFETCH(int, windowWidth);
    QFETCH(bool, widestIsAGrid);
    startPing(typed);
    auto* vertical = qobject_cast<QScrollArea*>(s->content->parentWidget()->parentWidget());
    QVERIFY(vertical);
    auto* horizontal = qobject_cast<QScrollArea*>(vertical->parentWidget()->parentWidget());
    QVERIFY(horizontal);
    QScrollBar* bar = horizontal->horizontalScrollBar();
    int widest = 0;
    for (QWidget* w : contentWidgets(*s)) widest = std::max(widest, w->minimumSizeHint().width());
    QVERIFY2(widest > windowWidth, qPrintable(QString::number(widest)));

    s->window->resize(windowWidth, 537);
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(s->window->width(), windowWidth);
    QVERIFY(bar->maximum() > 0);
    for (QWidget* w : contentWidgets(*s))
      QVERIFY2(w->width() >= w->minimumSizeHint().width(),
               qPrintable(w->metaObject()->className()));
    // Scrolled to the end, the widest object ends inside the viewport.
    bar->setValue(bar->maximum());
    QWidget* viewport = horizontal->viewport();
    for (QWidget* w : contentWidgets(*s)) {
      if (w->minimumSizeHint().width() != widest) continue;
      QCOMPARE(bool(qobject_cast<textTable*>(w)), widestIsAGrid);
      const int right = w->mapTo(viewport, QPoint(w->minimumSizeHint().width(), 0)).x();
      QVERIFY2(right <= viewport->width(),
               qPrintable(QStringLiteral("%1 > %2").arg(right).arg(viewport->width())));
    }
    // The vertical scroll bar stays in reach at the right edge too.
    QVERIFY(vertical->mapTo(viewport, QPoint(vertical->width(), 0)).x() <= viewport->width());

    s->window->resize(widest + 100, 537);
    QTRY_VERIFY(!bar->isVisible());
    QCOMPARE(bar->maximum(), 0);
  }

  void cellsTurnGreenOrRed() {
    startPing("192.0.2.1 192.0.2.202");
    const QList<textTable*> g = grids(*s);
    QCOMPARE(g.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!g[0]->cellText(0).isEmpty(), kAnswerTimeoutMs);
    QCOMPARE(g[0]->cellText(0), QStringLiteral("   !"));
    QCOMPARE(g[0]->cellColor(0), kGreen);
    QVERIFY2(timeTextOfAReply(g[0]->cellText(14)), qPrintable(g[0]->cellText(14)));
    QCOMPARE(g[0]->cellColor(14), kGreen);

    QTRY_VERIFY_WITH_TIMEOUT(!g[1]->cellText(0).isEmpty(), kAnswerTimeoutMs);
    QCOMPARE(g[1]->cellText(0), QStringLiteral("   ."));
    QCOMPARE(g[1]->cellColor(0), kRed);
    QCOMPARE(g[1]->cellText(14), QStringLiteral("   TIMEOUT"));
    QCOMPARE(g[1]->cellColor(14), kRed);
  }

  // Hovering a block's header or grid shows its figures and latency graph,
  // refreshed while open; a ruler shows none; the tip goes with the view.
  void hoveringABlockShowsItsStatistics() {
    startPing("192.0.2.1 192.0.2.202");
    const QList<textTable*> g = grids(*s);
    QCOMPARE(g.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!g[0]->cellText(1).isEmpty(), kAnswerTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!g[1]->cellText(0).isEmpty(), kAnswerTimeoutMs);
    const QList<QWidget*> objects = contentWidgets(*s);

    hover(g[0]);
    QPointer<statsTip> tip = s->content->findChild<statsTip*>();
    QVERIFY(tip);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->content().title, pingHeader("192.0.2.1", "host1.alpha.example"));
    const QList<int> first = sentLine(tip->content().lines.value(0));
    QVERIFY2(first.size() == 3, qPrintable(tip->content().lines.value(0)));
    QVERIFY(first[0] >= 2);
    QCOMPARE(first[1], first[0]);
    QVERIFY(tip->content().lines.value(0).endsWith("Lost 0 (0.00 %)"));
    QVERIFY(tip->content().graph);
    QCOMPARE(static_cast<int>(tip->content().history.size()), first[0]);
    // Open, it follows the probes without another hover.
    QTRY_VERIFY_WITH_TIMEOUT(sentLine(tip->content().lines.value(0)).value(0) > first[0],
                             kAnswerTimeoutMs);

    hover(objects[3]);  // the silent target's header
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->content().title, pingHeader("192.0.2.202", "192.0.2.202"));
    const QList<int> silent = sentLine(tip->content().lines.value(0));
    QVERIFY2(silent.size() == 3 && silent[0] >= 1 && silent[1] == 0 && silent[2] == silent[0],
             qPrintable(tip->content().lines.value(0)));
    QVERIFY(tip->content().lines.value(0).endsWith("(100.00 %)"));
    QVERIFY(
        tip->content().lines.filter(QRegularExpression("^Losing now: \\d+ probes? over ")).size() ==
        1);
    QVERIFY(tip->content().lines.contains("Round trip: no reply yet"));

    hover(objects[2]);  // a ruler
    QVERIFY(!tip->isVisible());

    // From the keyboard: Ctrl+F1 on the block with the focus; Escape closes
    // the tip, and only the tip.
    QApplication::setActiveWindow(s->window);
    QVERIFY(QTest::qWaitForWindowActive(s->window));
    g[1]->setFocus();
    QTest::keyClick(g[1], Qt::Key_F1, Qt::ControlModifier);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->content().title, pingHeader("192.0.2.202", "192.0.2.202"));
    QTest::keyClick(g[1], Qt::Key_Escape);
    QVERIFY(!tip->isVisible());
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);

    hover(g[0]);
    QVERIFY(tip->isVisible());
    // A caller other than the pointer opens the same tip for the block it names.
    auto* stats = qobject_cast<pingStats*>(s->viewData.data());
    QVERIFY(stats);
    stats->hideTip();
    stats->showTipOfTarget(1, g[1]->mapToGlobal(QPoint(0, 0)));
    QCOMPARE(s->content->findChild<statsTip*>(), tip.data());
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->content().title, pingHeader("192.0.2.202", "192.0.2.202"));
    tap(s->buttons.stopBack);
    QVERIFY(tip.isNull());
  }

  // Ctrl+C copies the text report and Ctrl+Shift+C the CSV, the context
  // menu the JSON too; each names every target in the view's order.
  void statisticsAreCopiedByKeysAndFromTheMenu() {
    startPing("192.0.2.1 192.0.2.202");
    const QList<textTable*> g = grids(*s);
    QCOMPARE(g.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!g[0]->cellText(0).isEmpty(), kAnswerTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!g[1]->cellText(0).isEmpty(), kAnswerTimeoutMs);
    QClipboard* clipboard = QApplication::clipboard();

    clipboard->clear();
    QTest::keyClick(s->window, Qt::Key_C, Qt::ControlModifier);
    const QStringList text = clipboard->text().split('\n', Qt::SkipEmptyParts);
    QVERIFY2(text.value(0).startsWith("Hopvane ping statistics, "), qPrintable(text.value(0)));
    QVERIFY(text.value(1).startsWith("Target "));
    QVERIFY(text.value(2).startsWith("192.0.2.1 "));
    QVERIFY(text.value(3).startsWith("192.0.2.202 "));

    QTest::keyClick(s->window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QStringList csv = clipboard->text().split("\r\n", Qt::SkipEmptyParts);
    // The pinned columns first, then the row's first and last probe times.
    QVERIFY2(csv.value(0).startsWith("target,address,sent,received,loss_pct,last_ms,min_ms,"
                                     "avg_ms,max_ms,stdev_ms,jitter_ms,first_probe,last_probe"),
             qPrintable(csv.value(0)));
    QVERIFY2(csv.value(1).startsWith("192.0.2.1,192.0.2.1,"), qPrintable(csv.value(1)));
    const QString time = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z");
    QVERIFY2(QRegularExpression("^192\\.0\\.2\\.202,192\\.0\\.2\\.202,(\\d+),0,100\\.00,,,,,,," +
                                time + "," + time + "(,|$)")
                 .match(csv.value(2))
                 .hasMatch(),
             qPrintable(csv.value(2)));

    // The menu is modal: its action is picked from inside its own loop.
    QString picked;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* action : menu->actions()) {
        picked += action->text() + "|";
        if (action->text() == "Copy as JSON") action->trigger();
      }
      menu->close();
    });
    const QPoint at = g[0]->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, g[0]->mapToGlobal(at));
    clipboard->clear();
    QApplication::sendEvent(g[0], &request);
    QCOMPARE(picked,
             "Rename…||Alerts|Sound with alerts|Down after 5 losses…|Up after 3 replies…|"
             "Copy outages as CSV||Copy as text|Copy as CSV|Copy as JSON|Save as…|");
    // JSON is written on a task of its own, then copied.
    QTRY_VERIFY(clipboard->text().startsWith('{'));
    const QJsonObject json = QJsonDocument::fromJson(clipboard->text().toUtf8()).object();
    const QJsonArray targets = json.value("targets").toArray();
    QCOMPARE(targets.size(), 2);
    QCOMPARE(targets[0].toObject().value("target").toString(), "192.0.2.1");
    QCOMPARE(targets[1].toObject().value("loss_pct").toDouble(), 100.0);
    QVERIFY(!targets[0].toObject().value("history").toArray().isEmpty());
  }

  // After the 14th probe the grid is wiped and refilled from the first column.
  void gridWrapsAfterFourteenProbes() {
    startPing("192.0.2.142");
    textTable* grid = grids(*s).value(0);
    QVERIFY(grid);
    QTRY_VERIFY_WITH_TIMEOUT(!grid->cellText(13).isEmpty(), 14 * 2000 + kAnswerTimeoutMs);
    for (int c = 0; c < 14; ++c) QCOMPARE(grid->cellText(c), QStringLiteral("   !"));
    QTRY_VERIFY_WITH_TIMEOUT(grid->cellText(13).isEmpty(), kAnswerTimeoutMs);
    for (int c = 0; c < 28; ++c) QVERIFY(grid->cellText(c).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!grid->cellText(0).isEmpty(), kAnswerTimeoutMs);
    QCOMPARE(grid->cellText(0), QStringLiteral("   !"));
    for (int c = 1; c < 14; ++c) QVERIFY(grid->cellText(c).isEmpty());
  }

  void stopBackReturnsAtOnceAndNothingChangesLater() {
    const QString typed = "192.0.2.1 192.0.2.202";
    startPing(typed);
    QList<QPointer<textTable>> dropped;
    for (textTable* grid : grids(*s)) dropped << grid;
    QCOMPARE(dropped.size(), 2);
    tap(s->buttons.stopBack);
    QCOMPARE(barObjects(s->toolbar), kMainToolbar);
    QCOMPARE(contentSummary(*s), QStringList{"<entry>"});
    QCOMPARE(s->inputEntry->toPlainText(), typed);
    QVERIFY(s->jobs.empty());
    QVERIFY(!*s->running);
    for (const auto& grid : dropped) QVERIFY(!grid);  // the dropped view is gone

    // The tasks finish the probe under way (up to 4 s for the silent one),
    // post nothing that lands, and end.
    QWidget* root = s->root;
    QTRY_COMPARE_WITH_TIMEOUT(livePingTasks(), 0, kAnswerTimeoutMs);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(s->root, root);
    QCOMPARE(contentSummary(*s), QStringList{"<entry>"});
    QCOMPARE(s->inputEntry->toPlainText(), typed);
  }

  // A grid that outlives its job (HOPVANE hands grids to tasks from a
  // background task) takes no update posted for the cancelled job.
  void postsOfACancelledJobAreDropped() {
    textTable grid(2, 14);
    std::stop_source source;
    jobHandle job{source.get_token(), [source]() mutable { source.request_stop(); }, s->running,
                  bindToGui(s->window), s.get()};
    const guiTarget target = bindToGui(&grid);
    bool posted = false;
    hopvane::StartTask([job, target, &posted] {
      job.post(target,
               [target] { static_cast<textTable*>(target->data())->setCell(0, "late", Qt::red); });
      job.cancel();
      // A marker after the cancelled post: once it runs, the other has been handled.
      guiPoster::instance().post(target, [&posted] { posted = true; });
    });
    QTRY_VERIFY(posted);
    QVERIFY(grid.cellText(0).isEmpty());
  }

  void fortyTargetsGiveFortyBlocks() {
    QStringList targets;
    for (int n = 1; n <= 40; ++n) targets << QStringLiteral("198.18.0.%1").arg(n);
    startPing(targets.join(QLatin1Char('\n')));
    const QStringList summary = contentSummary(*s);
    QCOMPARE(summary.size(), 120);
    for (int n = 1; n <= 40; ++n) {
      const QString address = QStringLiteral("198.18.0.%1").arg(n);
      QCOMPARE(summary[3 * (n - 1)],
               pingHeader(address, QStringLiteral("h-198-18-0-%1.bulk.example").arg(n)));
      QCOMPARE(summary[3 * (n - 1) + 1], QStringLiteral("<grid>"));
      QCOMPARE(summary[3 * (n - 1) + 2], kRuler);
    }
    QCOMPARE(livePingTasks(), 40);
    const QList<textTable*> g = grids(*s);
    for (textTable* grid : g)
      QTRY_COMPARE_WITH_TIMEOUT(grid->cellText(0), QStringLiteral("   !"), kAnswerTimeoutMs);
  }

  // The keyboard from the top of a long view: Tab reaches the first block,
  // Down and Up walk the blocks and bring the focused one into sight, Page
  // Down scrolls.
  void blocksAreWalkedByKeys() {
    QStringList targets;
    for (int n = 1; n <= 40; ++n) targets << QStringLiteral("198.18.0.%1").arg(n);
    startPing(targets.join(QLatin1Char('\n')));
    const QList<textTable*> g = grids(*s);
    QCOMPARE(g.size(), 40);
    QApplication::setActiveWindow(s->window);
    QVERIFY(QTest::qWaitForWindowActive(s->window));
    auto* area = qobject_cast<QScrollArea*>(QApplication::focusWidget());
    QVERIFY2(area, "the view's scroll container has the focus");
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);  // laid out when the loop runs
    QTest::keyClick(area, Qt::Key_PageDown);
    QTRY_VERIFY(area->verticalScrollBar()->value() > 0);
    area->verticalScrollBar()->setValue(0);

    QTest::keyClick(area, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), g[0]);
    for (int i = 1; i < g.size(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), g.last());
    QTest::keyClick(g.last(), Qt::Key_Down);  // no block below the last
    QCOMPARE(QApplication::focusWidget(), g.last());
    const QRect shown(QPoint(0, 0), area->viewport()->size());
    QVERIFY(
        shown.contains(QRect(g.last()->mapTo(area->viewport(), QPoint(0, 0)), g.last()->size())));
    QTest::keyClick(g.last(), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), g[g.size() - 2]);
  }

  // A block reads as its header and its latest result; only the block with
  // the keyboard focus tells a screen reader that its state changed, and only
  // when replies turn into losses or back, not at every probe.
  void blocksReadAsHeaderAndStateAndOnlyTheFocusedOneTalks() {
    // Answers, silent, and every fourth probe lost.
    startPing("192.0.2.1 192.0.2.202 192.0.2.203");
    const QList<textTable*> g = grids(*s);
    QCOMPARE(g.size(), 3);
    QApplication::setActiveWindow(s->window);
    QVERIFY(QTest::qWaitForWindowActive(s->window));
    const auto read = [](textTable* grid, QAccessible::Text t) {
      return QAccessible::queryAccessibleInterface(grid)->text(t);
    };
    QCOMPARE(read(g[0], QAccessible::Name), pingHeader("192.0.2.1", "host1.alpha.example"));
    QCOMPARE(read(g[1], QAccessible::Name), pingHeader("192.0.2.202", "192.0.2.202"));
    QTRY_VERIFY_WITH_TIMEOUT(read(g[0], QAccessible::Description).startsWith("last: reply "),
                             kAnswerTimeoutMs);
    QVERIFY2(read(g[0], QAccessible::Description).contains("Sent "),
             qPrintable(read(g[0], QAccessible::Description)));
    QTRY_VERIFY_WITH_TIMEOUT(read(g[1], QAccessible::Description).startsWith("last: no reply"),
                             kAnswerTimeoutMs);

    std::vector<std::unique_ptr<QSignalSpy>> told;
    for (textTable* grid : g)
      told.push_back(std::make_unique<QSignalSpy>(grid, &textTable::stateAnnounced));
    const auto changesOf = [&told](int i) { return told.at(i)->count(); };
    const auto& stats = *qobject_cast<pingStats*>(s->viewData.data());
    const auto sent = [&stats](int i) { return stats.targets().at(i).stats.Summary().sent; };

    // A block that keeps answering says so once, when it gets the focus.
    g[0]->setFocus();
    const auto sentAtFocus = sent(0);
    QTRY_VERIFY_WITH_TIMEOUT(sent(0) >= sentAtFocus + 3, kAnswerTimeoutMs);
    QCOMPARE(changesOf(0), 1);

    // Focus in, then a loss after replies and replies after the loss.
    g[2]->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(changesOf(2) >= 3, 3 * kAnswerTimeoutMs);
    QCOMPARE(changesOf(0), 1);
    QCOMPARE(changesOf(1), 0);
  }

  // A view too large to build in one go appears slice by slice, in order,
  // each slice probed as soon as it shows; STOP/BACK in the middle ends the
  // building and every probe.
  void aLargeViewBuildsInSlicesAndStopsMidway() {
    QStringList targets;
    for (int n = 0; n < 500; ++n)
      targets << QStringLiteral("198.18.%1.%2").arg(n / 254).arg(n % 254 + 1);
    startPing(targets.join(QLatin1Char('\n')));
    const int firstSlice = grids(*s).size();
    QVERIFY2(firstSlice > 0 && firstSlice < 500, qPrintable(QString::number(firstSlice)));
    QCOMPARE(livePingTasks(), firstSlice);
    QTRY_COMPARE_WITH_TIMEOUT(grids(*s).size(), 500, kAnswerTimeoutMs);
    QCOMPARE(livePingTasks(), 500);
    const QStringList summary = contentSummary(*s);
    QCOMPARE(summary.size(), 1500);
    for (int n = 0; n < 500; n += 83) {
      QCOMPARE(summary[3 * n],
               pingHeader(
                   targets[n],
                   QStringLiteral("h-%1.bulk.example").arg(QString(targets[n]).replace('.', '-'))));
      QCOMPARE(summary[3 * n + 2], kRuler);
    }
    QTRY_COMPARE_WITH_TIMEOUT(grids(*s).last()->cellText(0), QStringLiteral("   !"),
                              kAnswerTimeoutMs);

    // Again, stopped right after the first slice.
    tap(s->buttons.stopBack);
    QTRY_COMPARE_WITH_TIMEOUT(livePingTasks(), 0, kAnswerTimeoutMs);
    startPing(targets.join(QLatin1Char('\n')));
    QVERIFY(grids(*s).size() < 500);
    const std::uint64_t droppedBefore = guiPoster::instance().tally().jobCancelled;
    tap(s->buttons.stopBack);
    QCOMPARE(contentSummary(*s), QStringList{"<entry>"});
    QCOMPARE(barObjects(s->toolbar), kMainToolbar);
    QTRY_COMPARE_WITH_TIMEOUT(livePingTasks(), 0, kAnswerTimeoutMs);
    // Nothing of the stopped view comes back: its probes have ended, and what
    // it had posted (the next slice at least) has come and been dropped.
    QVERIFY(postsApplied());
    QVERIFY(guiPoster::instance().tally().jobCancelled > droppedBefore);
    QCOMPARE(contentSummary(*s), QStringList{"<entry>"});
    QCOMPARE(livePingTasks(), 0);
  }

  // No target: the input view stays, but the command has taken its opening steps.
  void inputWithoutTargetsPingsNothing() {
    const std::stop_token earlier = newJob(*s).stop;
    s->inputEntry->setPlainText("  \n ");
    tap(s->buttons.ping);
    QVERIFY(earlier.stop_requested());
    QCOMPARE(s->jobs.size(), size_t{1});
    QVERIFY(*s->running);
    QCOMPARE(s->lastInput, QStringLiteral("  \n "));
    QCOMPARE(s->inputEntry->toPlainText(), QString());
    QCOMPARE(barObjects(s->toolbar), kMainToolbar);
    QCOMPARE(contentSummary(*s), QStringList{"<entry>"});
    QCOMPARE(livePingTasks(), 0);
  }
};

QTEST_MAIN(PingViewNetnsTest)
#include "ping_view_netns_test.moc"
