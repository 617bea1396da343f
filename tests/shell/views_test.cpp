// View switching, job control and the commands that need no network.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "commands/commands.h"
#include "core/entry_text.h"
#include "core/theme.h"
#include "hopvane/system/ipconfig.h"
#include "shell_fixture.h"
#include "views/local_trouble.h"
#include "views/ping_stats.h"
#include "views/ping_view.h"
#include "views/stats_export.h"
#include "views/trouble_notice.h"
#include "views/view_steps.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"
#include "widgets/text_table.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

namespace {
const QString kPrompt = QStringLiteral("Please enter up to 30 text lines:");
}  // namespace

class ViewsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<shellState> s;

  // A continuous view as the ping and trace commands leave it.
  void enterContinuousView(std::vector<int>* cancelOrder) {
    stopAllJobs(*s);
    *s->running = false;
    for (int i = 0; i < 3; ++i) {
      std::function<void()> cancel = newJob(*s).cancel;
      s->jobs.back() = [cancel, cancelOrder, i] {
        cancelOrder->push_back(i);
        cancel();
      };
    }
    *s->running = true;
    s->lastInput = entryText(s->inputEntry);
    buildResultBar(*s, s->buttons.stopBack);
    emptyContent(*s);
    addToContent(*s, new QLabel("192.0.2.1: host1.alpha.example"));
    setRoot(*s, s->content);
  }

 private slots:
  void init() {
    s = startShell();
    QVERIFY(s);
  }
  void cleanup() { s.reset(); }

  void parserThenBackRestoresTypedText() {
    const QString typed = "see http://web.alpha.example/x and 192.0.2.1,\n\"alpha.example\",";
    s->inputEntry->setPlainText(typed);
    tap(s->buttons.parser);
    QCOMPARE(barObjects(s->toolbar), kBackBar);
    QCOMPARE(s->inputEntry->toPlainText(),
             QStringLiteral("see\nweb.alpha.example\nand\n192.0.2.1\nalpha.example"));
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
    QCOMPARE(s->lastInput, typed);
    QVERIFY(s->jobs.empty());

    s->window->resize(1200, 700);
    tap(s->buttons.back);
    QCOMPARE(barObjects(s->toolbar), kMainToolbar);
    QCOMPARE(s->inputEntry->toPlainText(), typed);
    QCOMPARE(s->inputEntry->placeholderText(), kPrompt);
    QTRY_COMPARE(s->window->size(), QSize(980, 537));
  }

  // A lookup whose first task cannot start says why where its lines would
  // be; nothing is looked up. (Later starts failing: lookup_netns_test.)
  void lookupThatCannotStartIsShown_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("DNS/PTR") << 0;
    QTest::newRow("DNS/PTR to IP") << 1;
  }
  void lookupThatCannotStartIsShown() {
    QFETCH(int, command);
    setTaskStartCheckForTesting([] { return EAGAIN; });
    s->inputEntry->setPlainText("192.0.2.1");
    tap(command == 0 ? s->buttons.dnsPtr : s->buttons.dnsPtrToIP);
    setTaskStartCheckForTesting(nullptr);
    QCOMPARE(barObjects(s->toolbar), kBackBar);
    QCOMPARE(s->inputEntry->toPlainText(), QStringLiteral("Could not start a task: %1\n")
                                               .arg(QString::fromLocal8Bit(strerror(EAGAIN))));
    QTRY_COMPARE(liveJobTasks(), 0);
    QCOMPARE(s->inputEntry->toPlainText().count(QStringLiteral("Could not")), 1);
  }

  // A failed start takes a line of its own at the end of what the entry
  // shows, after an unfinished last line, with no blank line before it.
  void taskFailureTakesALineOfItsOwn_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    const QString f = taskStart{EAGAIN}.failureText() + QLatin1Char('\n');
    QTest::newRow("empty") << QString() << f;
    QTest::newRow("a trace header") << "Traceroute to a [b]:\n\n"
                                    << "Traceroute to a [b]:\n\n" + f;
    QTest::newRow("an unfinished line") << "1\t2"
                                        << "1\t2\n" + f;
    QTest::newRow("a finished line") << "1\t2\n"
                                     << "1\t2\n" + f;
  }
  void taskFailureTakesALineOfItsOwn() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QPlainTextEdit entry(before);
    showTaskFailure(&entry, taskStart{EAGAIN});
    QCOMPARE(entry.toPlainText(), after);
  }

  void parserOnEmptyEntryChangesNothing() {
    QWidget* toolbar = s->toolbar;
    QWidget* root = s->root;
    tap(s->buttons.parser);
    QCOMPARE(s->toolbar, toolbar);
    QCOMPARE(s->root, root);
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
  }

  void parserOnBlanksShowsEmptyListAndBackRestoresThem() {
    const QString blanks = "  \n\t\n ";
    s->inputEntry->setPlainText(blanks);
    tap(s->buttons.parser);
    QCOMPARE(barObjects(s->toolbar), kBackBar);
    QCOMPARE(s->inputEntry->toPlainText(), QString());
    tap(s->buttons.back);
    QCOMPARE(s->inputEntry->toPlainText(), blanks);
  }

  // A no-break space joins words; the entry must hand it to the parser as is.
  void parserKeepsNoBreakSpace() {
    s->inputEntry->setPlainText(
        QString::fromUtf8("alpha.example\u00a0192.0.2.1 web.alpha.example"));
    tap(s->buttons.parser);
    QCOMPARE(s->inputEntry->toPlainText(), QStringLiteral("192.0.2.1\nweb.alpha.example"));
  }

  void parserListsHundredsOfTargets() {
    QStringList lines;
    for (int i = 0; i < 600; ++i)
      lines << QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1);
    s->inputEntry->setPlainText(lines.join('\n'));
    tap(s->buttons.parser);
    QCOMPARE(s->inputEntry->toPlainText().split('\n'), lines);
  }

  void stopBackCancelsInOrderAndReturns() {
    std::vector<int> order;
    s->inputEntry->setPlainText("192.0.2.1");
    enterContinuousView(&order);
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);
    s->window->resize(1300, 800);
    QTRY_COMPARE(s->window->size(), QSize(1300, 800));

    tap(s->buttons.stopBack);
    QCOMPARE(order, (std::vector<int>{0, 1, 2}));
    QVERIFY(s->jobs.empty());
    QVERIFY(!*s->running);
    QCOMPARE(barObjects(s->toolbar), kMainToolbar);
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
    QCOMPARE(s->inputEntry->toPlainText(), QStringLiteral("192.0.2.1"));
    QCOMPARE(s->inputEntry->placeholderText(), kPrompt);
    QTRY_COMPARE(s->window->size(), QSize(980, 537));
    // Erasing the restored text shows the prompt.
    s->inputEntry->clear();
    QCOMPARE(s->inputEntry->placeholderText(), kPrompt);
  }

  // The trace views hand a new entry over; STOP/BACK shows it, the old one is gone.
  void stopBackShowsTheHandedOverEntry() {
    std::vector<int> order;
    s->inputEntry->setPlainText("alpha.example");
    enterContinuousView(&order);
    QPointer<tappableEntry> old = s->inputEntry;
    addToContent(*s, old);
    s->inputEntry = newTappableEntry(QString());
    addToContent(*s, s->inputEntry);

    tap(s->buttons.stopBack);
    QVERIFY(old.isNull());
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
    QCOMPARE(s->inputEntry->toPlainText(), QStringLiteral("alpha.example"));
  }

  void dropsWidgetsForGood() {
    QPointer<QLabel> label = new QLabel("#####");
    addToContent(*s, label);
    QPointer<QWidget> toolbar = s->toolbar;
    QPointer<QWidget> root = s->root;
    tap(s->buttons.clear);  // empties content
    QVERIFY(label.isNull());
    s->inputEntry->setPlainText("192.0.2.1");
    tap(s->buttons.parser);  // new bar, new root
    QTRY_VERIFY(toolbar.isNull());
    QTRY_VERIFY(root.isNull());
    for (QPushButton* b : s->allButtons()) QVERIFY(s->window->isAncestorOf(b));

    // View after view, the number of widgets stays put.
    auto cycle = [&] {
      tap(s->buttons.parser);
      tap(s->buttons.back);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    cycle();
    const auto widgets = QApplication::allWidgets().size();
    for (int i = 0; i < 20; ++i) cycle();
    QCOMPARE(QApplication::allWidgets().size(), widgets);
  }

  // A view of thousands of blocks goes whole: STOP/BACK shows the input view
  // at once, in the same window, and the blocks are deleted afterwards.
  void stopBackDropsAThousandBlockViewWhole() {
    const auto widgetsBefore = QApplication::allWidgets().size();
    std::vector<int> cancelOrder;
    enterContinuousView(&cancelOrder);
    showPingFrame(*s);  // the scroll containers of a ping view
    emptyContent(*s);   // its blocks take the entry's place
    QList<QPointer<QLabel>> blocks;
    {
      const contentBatch batch(*s);
      for (int i = 0; i < 3000; ++i) {
        blocks << new QLabel(i % 2 ? QStringLiteral("#####") : QStringLiteral("Pinging"));
        addToContent(*s, blocks.back());
      }
    }
    QCOMPARE(contentWidgets(*s).size(), 3000);
    // The old view's containers ask for its size while its blocks go.
    QTest::qWait(10);
    tap(s->buttons.stopBack);
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
    QVERIFY(s->window->isAncestorOf(s->content));
    QTRY_VERIFY(s->content->isVisible());
    QCOMPARE(barObjects(s->toolbar), kMainToolbar);
    for (const auto& block : blocks) QVERIFY(block.isNull() || !s->root->isAncestorOf(block));
    QTRY_VERIFY(
        std::all_of(blocks.begin(), blocks.end(), [](const auto& b) { return b.isNull(); }));
    // Then the old content and its root, however slow the machine.
    auto widgetsLeft = [] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return QApplication::allWidgets().size();
    };
    QTRY_COMPARE(widgetsLeft(), widgetsBefore);
  }

  // Blocks are added with content hidden from the search for the widget
  // under the pointer; afterwards the pointer finds them again, tooltips and
  // context menus included, nested batches too.
  void batchedBlocksTakeThePointerAfterwards() {
    std::vector<int> cancelOrder;
    enterContinuousView(&cancelOrder);
    showPingFrame(*s);
    emptyContent(*s);
    QList<QLabel*> blocks;
    {
      const contentBatch outer(*s);
      for (int i = 0; i < 20; ++i) {
        const contentBatch inner(*s);
        blocks << new QLabel(QStringLiteral("Pinging"));
        addToContent(*s, blocks.back());
      }
    }
    QVERIFY(QTest::qWaitForWindowExposed(s->window));
    QLabel* block = blocks.at(1);
    QTRY_VERIFY(block->isVisible() && block->height() > 0);
    const QPoint centre = block->mapTo(s->window, block->rect().center());
    QCOMPARE(s->window->childAt(centre), block);
  }

  // A dotted quad with leading zeros is an address target no probe can go
  // to: its block gets a red loss every second, as a target this computer
  // cannot reach does, and its figures count the probes. No network needed:
  // nothing is sent.
  void pingTargetWithoutCanonicalAddressShowsLosses() {
    std::vector<int> cancelOrder;
    enterContinuousView(&cancelOrder);
    showPingFrame(*s);
    const hopvane::Resolution noName{"PTR record lookup timed out", false};
    std::vector<hopvane::TargetView> targets{hopvane::ViewOfTarget("010.1.1.1", noName),
                                             hopvane::ViewOfTarget("192.168.001.001", noName)};
    const jobHandle job = newJob(*s);
    showPingBlocks(*s, job, std::move(targets));
    QList<textTable*> grids;
    for (QWidget* w : contentWidgets(*s))
      if (auto* grid = qobject_cast<textTable*>(w)) grids << grid;
    QCOMPARE(grids.size(), 2);
    for (textTable* grid : grids) {
      QTRY_COMPARE_WITH_TIMEOUT(grid->cellText(1), QStringLiteral("   ."), 5000);
      QCOMPARE(grid->cellText(0), QStringLiteral("   ."));
      QCOMPARE(grid->cellText(kPingColumns), QStringLiteral("   TIMEOUT"));
      QCOMPARE(grid->cellColor(0), QColor(255, 0, 0, 255));
      QCOMPARE(grid->cellColor(kPingColumns + 1), QColor(255, 0, 0, 255));
    }
    job.cancel();
  }

  // A result is stamped where it happened: a reply when its batch arrived,
  // a probe without one when it was sent (known or not), so that the last
  // loss, the loss runs and the history do not lag seconds behind.
  void pingResultsAreStampedWhenTheyHappened() {
    using hopvane::probe::Fate;
    using hopvane::probe::PingEvent;
    using namespace std::chrono_literals;
    const hopvane::WallTime arrived = hopvane::WallTime{} + 1'797'455'045s;
    const auto ns = [](hopvane::WallTime t) {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    };
    QWidget content;
    pingStats stats(&content);
    const std::size_t i =
        stats.add(new QLabel(&content), new QWidget(&content), "t", "192.0.2.1", "h");
    const auto event = [&](std::int64_t roundTrip, Fate fate, hopvane::WallTime sent) {
      PingEvent e;
      e.roundTrip = roundTrip;
      e.fate = fate;
      e.sentAt = sent == hopvane::WallTime{} ? 0 : ns(sent);
      return e;
    };
    // Sent 1 s before it arrived: a reply keeps its arrival.
    stats.record(i, arrived, event(5'000'000, Fate::kReply, arrived - 1s));
    // Judged lost 4 s after it left, then again 5 s later.
    stats.record(i, arrived + 5s, event(0, Fate::kLost, arrived + 1s));
    stats.record(i, arrived + 10s, event(0, Fate::kLost, arrived + 6s));
    // A failed send, stamped when it failed.
    stats.record(i, arrived + 11s, event(0, Fate::kNotSent, arrived + 10500ms));
    // A loss without its send time keeps the arrival.
    stats.record(i, arrived + 16s, event(0, Fate::kMaybeDropped, hopvane::WallTime{}));
    stats.record(i, arrived + 17s, event(3'000'000, Fate::kReply, arrived + 16s));

    const hopvane::PingFigures f = stats.targets().at(i).stats.Summary();
    QCOMPARE(f.lastReply, std::optional(arrived + 17s));
    QCOMPARE(f.lastLoss, std::optional(arrived + 6s));
    QVERIFY(f.longestLoss);
    QCOMPARE(f.longestLoss->from, arrived + 1s);
    QCOMPARE(f.longestLoss->to, arrived + 17s);
    QCOMPARE(f.longestLoss->lost, 2);
    QCOMPARE(f.firstProbe, std::optional(arrived));
    QCOMPARE(f.notSent, 1);
    QCOMPARE(f.uncertain, 1);
    const std::vector<hopvane::HistorySample> history =
        stats.targets().at(i).stats.History().Samples();
    QCOMPARE(history.size(), std::size_t{6});
    const hopvane::WallTime want[] = {arrived,           arrived + 1s,  arrived + 6s,
                                      arrived + 10500ms, arrived + 16s, arrived + 17s};
    for (std::size_t k = 0; k < history.size(); ++k) QCOMPARE(history[k].at, want[k]);
  }

  // This computer's trouble is counted over the last 10 s of all targets:
  // replies and the network's losses count nothing, and a spell is
  // forgotten 10 s after it ended.
  void localTroubleCountsTheLastTenSeconds() {
    using hopvane::probe::Fate;
    using namespace std::chrono_literals;
    const localTrouble::clock::time_point t0{1'000'000s};
    localTrouble trouble;
    trouble.note(t0, Fate::kNotSent, ENOBUFS);
    trouble.note(t0 + 200ms, Fate::kNotSent, ENOBUFS);
    trouble.note(t0 + 300ms, Fate::kMaybeDropped, 0);
    for (int i = 0; i < 5; ++i) {
      trouble.note(t0 + 400ms, Fate::kLost, 0);
      trouble.note(t0 + 400ms, Fate::kReply, 0);
    }
    const auto counts = [&](localTrouble::clock::time_point now) {
      const localTrouble::counts c = trouble.within(now);
      return std::tuple{c.notSent, c.uncertain, c.sendError};
    };
    QCOMPARE(counts(t0 + 500ms), std::tuple(std::int64_t{2}, std::int64_t{1}, ENOBUFS));
    trouble.note(t0 + 5s, Fate::kNotSent, EPERM);
    QCOMPARE(counts(t0 + 9s), std::tuple(std::int64_t{3}, std::int64_t{1}, EPERM));
    QCOMPARE(counts(t0 + 10s), std::tuple(std::int64_t{1}, std::int64_t{0}, EPERM));
    QCOMPARE(counts(t0 + 15s), std::tuple(std::int64_t{0}, std::int64_t{0}, 0));
    QVERIFY(!trouble.within(t0 + 15s).any());
    QCOMPARE(localTroubleText(trouble.within(t0 + 15s)), QString());

    const QString enobufs = QString::fromLocal8Bit(std::strerror(ENOBUFS));
    QCOMPARE(localTroubleText({412, 0, ENOBUFS}),
             "412 probes could not be sent in the last 10 s: " + enobufs +
                 ". They count apart from network loss.");
    QCOMPARE(localTroubleText({1, 0, 0}),
             QStringLiteral("1 probe could not be sent in the last 10 s: the send failed on this "
                            "computer. It counts apart from network loss."));
    QCOMPARE(localTroubleText({0, 162, 0}),
             QStringLiteral("This computer dropped replies in the last 10 s: its receive queue "
                            "was full. 162 probes without a reply count as uncertain, not as "
                            "network loss."));
    QCOMPARE(localTroubleText({2, 1, ENOBUFS}).split('\n'),
             (QStringList{"This computer dropped replies in the last 10 s: its receive queue was "
                          "full. 1 probe without a reply counts as uncertain, not as network loss.",
                          "2 probes could not be sent in the last 10 s: " + enobufs +
                              ". They count apart from network loss."}));
  }

  // The view's notice: above the blocks while the trouble lasts, read by
  // screen readers, in the theme's colours; a new count repaints it without
  // laying out the view again, and it goes when the trouble is 10 s over.
  void troubleNoticeShowsAboveTheBlocks() {
    using hopvane::probe::Fate;
    using namespace std::chrono_literals;
    std::vector<int> cancelOrder;
    enterContinuousView(&cancelOrder);
    showPingFrame(*s);
    const hopvane::Resolution noName{"PTR record lookup timed out", false};
    std::vector<hopvane::TargetView> targets{hopvane::ViewOfTarget("010.1.1.1", noName),
                                             hopvane::ViewOfTarget("010.1.1.2", noName)};
    const jobHandle job = newJob(*s);
    showPingBlocks(*s, job, std::move(targets));
    job.cancel();  // the results come from the test alone
    auto* stats = qobject_cast<pingStats*>(s->viewData.data());
    QVERIFY(stats);
    QVERIFY(!stats->notice());
    const auto record = [&](std::size_t target, Fate fate, int error) {
      hopvane::probe::PingEvent event;
      event.target = target;
      event.fate = fate;
      event.error = error;
      stats->record(target, std::chrono::system_clock::now(), event);
    };
    record(0, Fate::kLost, 0);
    QVERIFY(!stats->notice());  // the network's loss is no trouble here

    for (int i = 0; i < 3; ++i) record(i % 2, Fate::kNotSent, ENOBUFS);
    troubleNotice* notice = stats->notice();
    QVERIFY(notice);
    QCOMPARE(contentWidgets(*s).front(), notice);
    QTRY_VERIFY(notice->isVisible());
    const QString enobufs = QString::fromLocal8Bit(std::strerror(ENOBUFS));
    // The first shows at once, the rest with the next refresh.
    QCOMPARE(notice->text().left(7), QStringLiteral("1 probe"));
    QTRY_COMPARE(notice->text(), "3 probes could not be sent in the last 10 s: " + enobufs +
                                     ". They count apart from network loss.");
    QCOMPARE(notice->accessibleName(), notice->text());
    QVERIFY(!notice->accessibleDescription().isEmpty());
    QVERIFY(notice->height() > 0);
    QVERIFY(notice->geometry().bottom() < contentWidgets(*s).at(1)->geometry().top());

    // More of the same: a new text, no new layout of the content.
    struct layoutCount : QObject {
      int requests = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) ++requests;
        return false;
      }
    } layouts;
    QCoreApplication::processEvents();
    s->content->installEventFilter(&layouts);
    for (int i = 0; i < 5; ++i) record(1, Fate::kNotSent, ENOBUFS);
    notice->refreshAt(localTrouble::clock::now());
    QCOMPARE(notice->text(), "8 probes could not be sent in the last 10 s: " + enobufs +
                                 ". They count apart from network loss.");
    QCoreApplication::processEvents();
    QCOMPARE(layouts.requests, 0);
    s->content->removeEventFilter(&layouts);

    // A second cause takes a second line.
    const int oneLine = notice->sizeHint().height();
    record(0, Fate::kMaybeDropped, 0);
    notice->refreshAt(localTrouble::clock::now());
    QCOMPARE(notice->text().count('\n'), 1);
    QVERIFY(notice->text().startsWith("This computer dropped replies"));
    QVERIFY(notice->sizeHint().height() > oneLine);
    QTRY_COMPARE(notice->height(), notice->sizeHint().height());

    // The theme's colours, switched with it.
    for (const bool dark : {true, false, true}) {
      tap(dark ? s->buttons.dark : s->buttons.light);
      const colorMap colors = dark ? defaultDarkColors() : defaultLightColors();
      QTRY_COMPARE(notice->backgroundColor(), colors.at("inputBackground"));
      QTRY_COMPARE(notice->textColor(), colors.at("foreground"));
    }

    // The figures took the same results.
    const hopvane::PingFigures f = stats->targets().at(1).stats.Summary();
    QCOMPARE(f.notSent, 6);
    QCOMPARE(f.lost, 0);
    QCOMPARE(f.lossPercent, std::nullopt);

    notice->refreshAt(localTrouble::clock::now() + 11s);
    QCOMPARE(notice->text(), QString());
    QVERIFY(notice->isHidden());
  }

  // A view whose probing cannot start says so above its blocks, once.
  void pingGroupThatCannotStartIsShown() {
    std::vector<int> cancelOrder;
    enterContinuousView(&cancelOrder);
    showPingFrame(*s);
    setTaskStartCheckForTesting([] { return EAGAIN; });
    const hopvane::Resolution noName{"PTR record lookup timed out", false};
    std::vector<hopvane::TargetView> targets;
    for (int i = 0; i < 600; ++i)  // three slices, each failing
      targets.push_back(hopvane::ViewOfTarget(
          "010.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), noName));
    const jobHandle job = newJob(*s);
    showPingBlocks(*s, job, std::move(targets));
    QTRY_COMPARE(contentWidgets(*s).size(), 1 + 600 * 3);
    setTaskStartCheckForTesting(nullptr);
    const QList<QWidget*> widgets = contentWidgets(*s);
    auto* failure = qobject_cast<QLabel*>(widgets.front());
    QVERIFY(failure);
    QCOMPARE(failure->text(), QStringLiteral("Could not start a task: %1")
                                  .arg(QString::fromLocal8Bit(std::strerror(EAGAIN))));
    QCOMPARE(std::count_if(widgets.begin(), widgets.end(),
                           [](QWidget* w) { return w->objectName() == "pingStartFailure"; }),
             1);
    job.cancel();
  }

  // A saved report takes the format its file name asks for; a file that
  // cannot be written is said, not reported as saved.
  void reportsTakeTheFormatOfTheirFileNames() {
    const std::pair<const char*, reportFormat> cases[] = {
        {"a.txt", reportFormat::kText},  {"b.CSV", reportFormat::kCsv},
        {"c.json", reportFormat::kJson}, {"d", reportFormat::kText},
        {"e.tsv", reportFormat::kText},  {"dir.csv/f", reportFormat::kText}};
    for (const auto& [name, want] : cases) QCOMPARE(formatOfFile(name), want);

    // A name without an extension takes the chosen filter's.
    const std::tuple<const char*, const char*, const char*> named[] = {
        {"/tmp/r", "CSV (*.csv)", "/tmp/r.csv"},
        {"/tmp/r", "JSON (*.json)", "/tmp/r.json"},
        {"/tmp/r", "Text report (*.txt)", "/tmp/r.txt"},
        {"/tmp/r.csv", "JSON (*.json)", "/tmp/r.csv"},
        {"/tmp/r.log", "CSV (*.csv)", "/tmp/r.log"},
        {"/tmp/r", "", "/tmp/r"},
        {"", "CSV (*.csv)", ""}};
    for (const auto& [name, filter, want] : named)
      QCOMPARE(fileNameForFilter(name, filter), QString(want));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(writeReport("old report", dir.filePath("a.csv")), QString());
    QCOMPARE(writeReport("a,b\r\n", dir.filePath("a.csv")), QString());
    QFile file(dir.filePath("a.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("a,b\r\n"));
    QVERIFY(!writeReport("x", dir.filePath("missing/f.csv")).isEmpty());
    // A report that cannot be written whole leaves the old file as it was,
    // and no half-written file beside it.
    QVERIFY(!writeReport("x", dir.path()).isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.csv"});
  }

  void clearResetsTheInputView() {
    s->inputEntry->setPlainText("192.0.2.1");
    s->lastInput = "kept";
    const std::stop_token token = newJob(*s).stop;
    *s->running = true;
    s->inputEntry->setVisibleRows(5);
    s->window->resize(1100, 700);
    QTRY_COMPARE(s->window->size(), QSize(1100, 700));
    QWidget* toolbar = s->toolbar;

    tap(s->buttons.clear);
    QCOMPARE(s->inputEntry->toPlainText(), QString());
    QCOMPARE(s->inputEntry->placeholderText(), kPrompt);
    QCOMPARE(s->inputEntry->visibleRows(), 31);
    QCOMPARE(s->toolbar, toolbar);  // not rebuilt
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
    QTRY_COMPARE(s->window->size(), QSize(980, 537));
    // Jobs, the running flag and the saved text are not CLEAR's business.
    QCOMPARE(s->jobs.size(), size_t{1});
    QVERIFY(!token.stop_requested());
    QVERIFY(*s->running);
    QCOMPARE(s->lastInput, QStringLiteral("kept"));
  }

  void licenseShowsTheLicenceUntilClear() {
    s->inputEntry->setPlainText("192.0.2.1");
    tap(s->buttons.license);
    QCOMPARE(s->inputEntry->toPlainText(), QString());
    QVERIFY(s->licenseText.startsWith(
                QStringLiteral("\n                                 Apache License")) ||
            s->licenseText.contains(QStringLiteral("Apache License")));
    QVERIFY(s->licenseText.contains(QStringLiteral("The Hopvane Authors")));
    QCOMPARE(s->inputEntry->placeholderText(), s->licenseText);
    QCOMPARE(barObjects(s->toolbar), kMainToolbar);
    tap(s->buttons.clear);
    QCOMPARE(s->inputEntry->placeholderText(), kPrompt);
  }

  void ipConfigReplacesTheText() {
    s->inputEntry->setPlainText("typed");
    s->lastInput = "saved";
    QWidget* toolbar = s->toolbar;
    tap(s->buttons.ipConfig);
    QCOMPARE(s->inputEntry->toPlainText(), QString::fromStdString(hopvane::IPConfig()));
    QCOMPARE(s->toolbar, toolbar);
    QCOMPARE(s->lastInput, QStringLiteral("saved"));
    QVERIFY(s->jobs.empty());
  }

  void lookupWithoutTargetsStaysInInputView_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("no target") << QStringLiteral("... !!! ,,, \"\"");
  }
  void lookupWithoutTargetsStaysInInputView() {
    QFETCH(QString, text);
    for (QPushButton* command : {s->buttons.dnsPtr, s->buttons.dnsPtrToIP}) {
      s->inputEntry->setPlainText(text);
      QWidget* toolbar = s->toolbar;
      tap(command);
      QCOMPARE(s->toolbar, toolbar);
      QCOMPARE(s->inputEntry->toPlainText(), QString());
      QCOMPARE(s->lastInput, text);
      QVERIFY(s->jobs.empty());
      QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
    }
  }
};

QTEST_MAIN(ViewsTest)
#include "views_test.moc"
