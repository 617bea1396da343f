// TRACE, ∞ TRACE and HOPVANE on the test network. Runs inside
// tests/netns/testnet.sh; its header draws the path used here:
// client - r1 (r1.path.example) - r2 (silent) - r3 (r3.path.example) - dst.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QTemporaryFile>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include "export_parsers.h"
#include "file_overlay.h"
#include "hopvane/probe/ping_schedule.h"
#include "netns_shell_test.h"
#include "views/alert_center.h"
#include "views/ping_stats.h"
#include "views/stats_export.h"
#include "views/trace_stats.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

namespace {
// A user without rights has CAP_NET_RAW in neither the effective nor the
// permitted set: the engine raises a permitted one by itself. Such a set
// cannot be undone within a process, so the case runs in a child of this
// binary started by setpriv without it; the variable tells the child.
constexpr char kNoRawChild[] = "HOPVANE_NO_RAW_CHILD";
// What the hop writer prints for the engine's error item (no raw socket).
const QString kIncomplete = QStringLiteral("Incomplete traceroute data received");

bool permitsNetRaw() {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  return syscall(SYS_capget, &head, data) != 0 ||
         (data[CAP_TO_INDEX(CAP_NET_RAW)].permitted & CAP_TO_MASK(CAP_NET_RAW)) != 0;
}

// Standard output into a file, for as long as it lives.
class capturedStdout {
 public:
  capturedStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    file_.open();
    dup2(file_.handle(), STDOUT_FILENO);
  }
  ~capturedStdout() { restore(); }
  // The lines written so far that are exactly `line`, capture going on.
  int count(const QString& line) {
    std::fflush(stdout);
    QFile read(file_.fileName());
    if (!read.open(QIODevice::ReadOnly)) return -1;
    return int(QString::fromUtf8(read.readAll()).split('\n').count(line));
  }
  QString text() {
    restore();
    QFile read(file_.fileName());
    return read.open(QIODevice::ReadOnly) ? QString::fromUtf8(read.readAll()) : QString();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    // Passed on, so that a failure reported meanwhile shows; its tail only,
    // in case a fault flooded the file.
    QFile read(file_.fileName());
    if (!read.open(QIODevice::ReadOnly)) return;
    read.seek(std::max<qint64>(0, read.size() - kEchoedBytes));
    const QByteArray tail = read.readAll();
    std::fwrite(tail.constData(), 1, size_t(tail.size()), stdout);
    std::fflush(stdout);
  }
  static constexpr qint64 kEchoedBytes = 64 * 1024;
  QTemporaryFile file_;
  int saved_ = -1;
};

// The label column of a CSV export, a field per row after the header, with
// the formula guard taken off; "<bad csv>" when it cannot be read.
QStringList csvLabels(const std::string& csv) {
  const auto records = exporttest::ParseCsv(csv);
  if (!records || records->empty() || records->front().back() != "label")
    return {QStringLiteral("<bad csv>")};
  QStringList labels;
  for (std::size_t i = 1; i < records->size(); ++i) {
    const auto text = exporttest::CsvText(records->at(i).back());
    labels << (text ? QString::fromStdString(*text) : QStringLiteral("<bad field>"));
  }
  return labels;
}

QString description(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Description) : QString();
}
}  // namespace

class TraceViewNetnsTest : public netnsShellTest {
  Q_OBJECT

  void press(QPushButton* command, const QString& typed) {
    s->inputEntry->setPlainText(typed);
    tap(command);
  }
  // Runs the current test function again in a child of this binary started
  // by setpriv without CAP_NET_RAW; passes when the child does.
  void runInChildWithoutNetRaw() {
    // fork and exec rather than QProcess: ThreadSanitizer stops this
    // process at its next thread after QProcess's start.
    const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
    const QByteArray function = QTest::currentTestFunction();
    std::vector<const char*> argv = {"setpriv",
                                     "--bounding-set=-net_raw",
                                     "--inh-caps=-net_raw",
                                     self.constData(),
                                     function.constData(),
                                     "-maxwarnings",
                                     "0",
                                     nullptr};
    std::vector<const char*> envp = {"HOPVANE_NO_RAW_CHILD=1"};
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      // A child left behind by a killed test would run on without end.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execvpe(argv[0], const_cast<char* const*>(argv.data()),
              const_cast<char* const*>(envp.data()));
      _exit(127);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
             "the child without rights failed (its output is above)");
  }

 private slots:

  void headerVariants_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("placeholder");
    QTest::newRow("address without reverse name")
        << "192.0.2.77" << traceHeader("192.0.2.77", "192.0.2.77") << "";
    QTest::newRow("address with reverse name")
        << "192.0.2.1" << traceHeader("192.0.2.1", "host1.alpha.example") << "";
    QTest::newRow("resolving name")
        << "alpha.example" << traceHeader("alpha.example", "198.51.100.7") << "";
    QTest::newRow("name that does not resolve")
        << "nosuch.alpha.invalid 192.0.2.1"
        << ""
        << "nosuch.alpha.invalid: lookup nosuch.alpha.invalid: no such host";
  }
  void headerVariants() {
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(QString, placeholder);
    QPointer<tappableEntry> before = s->inputEntry;
    press(s->buttons.trace, typed);
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);
    QCOMPARE(s->inputEntry->toPlainText(), text);
    if (!placeholder.isEmpty()) QCOMPARE(s->inputEntry->placeholderText(), placeholder);
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
    QCOMPARE(s->inputEntry->visibleRows(), 31);
    QCOMPARE(s->window->size(), QSize(980, 537));
    QCOMPARE(s->lastInput, typed);
    QTRY_VERIFY(before.isNull());  // the result entry replaced it for good
    if (placeholder.isEmpty()) return;
    // Nothing is traced: no task of the command runs.
    QVERIFY(settled());
    QCOMPARE(s->jobs.size(), size_t{1});
  }

  // A task that cannot start says so under the header; nothing is traced
  // and no task of the command is left waiting. The first start is the
  // trace's, the second the hop writer's, the third HOPVANE's ping phase.
  void taskThatCannotStartIsShown_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("failingStart");
    QTest::addColumn<int>("tasksLeft");
    QTest::newRow("TRACE, trace task") << "TRACE" << 1 << 0;
    QTest::newRow("TRACE, hop writer")
        << "TRACE" << 2 << 1;  // the trace waits for room in its queue
    QTest::newRow("∞ TRACE, trace task") << "∞ TRACE" << 1 << 0;
    QTest::newRow("HOPVANE, trace task") << "HOPVANE" << 1 << 0;
    QTest::newRow("HOPVANE, ping phase") << "HOPVANE" << 3 << -1;  // the trace goes on
  }
  void taskThatCannotStartIsShown() {
    QFETCH(QString, command);
    QFETCH(int, failingStart);
    QFETCH(int, tasksLeft);
    QPushButton* button = nullptr;
    for (QPushButton* b : s->allButtons())
      if (b->text() == command) button = b;
    {
      const failingTaskStart failing(failingStart);
      press(button, "192.0.2.142");
    }
    const QString failure = traceHeader("192.0.2.142", "dst.path.example") +
                            QStringLiteral("Could not start a task: %1\n")
                                .arg(QString::fromLocal8Bit(strerror(EAGAIN)));
    if (tasksLeft >= 0) {
      QCOMPARE(s->inputEntry->toPlainText(), failure);
      QTRY_COMPARE_WITH_TIMEOUT(liveJobTasks(), tasksLeft, kTraceTimeoutMs);
    } else {
      QVERIFY2(s->inputEntry->toPlainText().startsWith(failure),
               qPrintable(s->inputEntry->toPlainText()));
    }
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);
  }

  // Only the first target is traced; the path's hops arrive as lines.
  void traceShowsThePathOfTheFirstTarget() {
    press(s->buttons.trace, "192.0.2.142 alpha.example");
    const QString head = traceHeader("192.0.2.142", "dst.path.example");
    QTRY_COMPARE_WITH_TIMEOUT(hopLines(s->inputEntry, head).size(), 4, kTraceTimeoutMs);
    const QStringList lines = hopLines(s->inputEntry, head);
    for (int hop = 1; hop <= 4; ++hop) {
      QVERIFY2(lines[hop - 1].startsWith(QStringLiteral(" %1\t").arg(hop)),
               qPrintable(lines[hop - 1]));
      QVERIFY2(lineEndsWithHost(lines[hop - 1], kPathHosts[hop - 1]), qPrintable(lines[hop - 1]));
    }
    QCOMPARE(lines[1], QStringLiteral(" 2\t*               \t*               \t*               \t"
                                      "Request timed out                            "));
    // The run has ended at the destination: no more lines come, the writer waits on.
    QTRY_COMPARE_WITH_TIMEOUT(liveJobTasks(), 1, kTraceTimeoutMs);
    QCOMPARE(hopLines(s->inputEntry, head).size(), 4);
  }

  // What the user types into the result entry stays; the next line follows it.
  void typedTextStaysAndTheNextLineFollows() {
    press(s->buttons.trace, "192.0.2.142");
    const QString head = traceHeader("192.0.2.142", "dst.path.example");
    QTRY_COMPARE_WITH_TIMEOUT(hopLines(s->inputEntry, head).size(), 1, kTraceTimeoutMs);
    QTextCursor cursor(s->inputEntry->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("my note "));
    QTRY_VERIFY_WITH_TIMEOUT(s->inputEntry->toPlainText().contains("my note  2\t*"),
                             kTraceTimeoutMs);
  }

  void traceLoopClearsToTheHeaderAfterThePause() {
    press(s->buttons.traceLoop, "192.0.2.142");
    const QString head = traceHeader("192.0.2.142", "dst.path.example");
    // Every state the entry passes through: the header alone shows only for
    // a moment before the next run's first line.
    QStringList seen;
    connect(s->inputEntry->document(), &QTextDocument::contentsChanged, this,
            [&] { seen << s->inputEntry->toPlainText(); });
    QTRY_COMPARE_WITH_TIMEOUT(hopLines(s->inputEntry, head).size(), 4, kTraceTimeoutMs);
    const qsizetype firstRun = seen.size();
    QTRY_VERIFY_WITH_TIMEOUT(seen.indexOf(head, firstRun) >= 0, kTraceTimeoutMs);
    // The next run begins at once, and its lines follow the header again.
    QTRY_VERIFY_WITH_TIMEOUT(
        seen.size() > seen.indexOf(head, firstRun) + 4 && hopLines(s->inputEntry, head).size() == 4,
        kTraceTimeoutMs);
    QVERIFY(lineEndsWithHost(hopLines(s->inputEntry, head)[3], kPathHosts[3]));
    disconnect(s->inputEntry->document(), nullptr, this, nullptr);
  }

  // Across the runs of ∞ TRACE each hop line's tooltip adds up its probes:
  // answers, losses, addresses; the header line has none.
  void traceLoopHopLinesShowTheirStatistics() {
    press(s->buttons.traceLoop, "192.0.2.142");
    auto stats = [&] { return qobject_cast<traceStats*>(s->viewData.data()); };
    QVERIFY(stats());
    auto runsOf = [&](int hop) {
      const auto found = stats()->hops().find(hop);
      return found == stats()->hops().end() ? 0 : int(found->second.stats.Summary().runs);
    };
    QTRY_VERIFY_WITH_TIMEOUT(runsOf(4) >= 2, 3 * kTraceTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        hopLines(s->inputEntry, traceHeader("192.0.2.142", "dst.path.example")).size(), 4,
        kTraceTimeoutMs);
    const int runs = runsOf(4);
    auto hoverLine = [&](const QString& begins) {
      for (QTextBlock b = s->inputEntry->document()->begin(); b.isValid(); b = b.next()) {
        if (!b.text().startsWith(begins)) continue;
        const QPoint at = s->inputEntry->cursorRect(QTextCursor(b)).center();
        QHelpEvent event(QEvent::ToolTip, at, s->inputEntry->viewport()->mapToGlobal(at));
        QApplication::sendEvent(s->inputEntry->viewport(), &event);
        return true;
      }
      return false;
    };
    QVERIFY(hoverLine(" 1\t"));
    statsTip* tip = stats()->tip();
    QVERIFY(tip && tip->isVisible());
    QCOMPARE(tip->content().title, QStringLiteral("Hop 1: r1.path.example [192.0.2.130]"));
    QCOMPARE(
        tip->content().lines.value(0),
        QStringLiteral("Runs %1   Probes %2   Answers %2   Loss 0.00 %").arg(runs).arg(3 * runs));
    QVERIFY(tip->content().lines.contains(
        QStringLiteral("Addresses: 192.0.2.130 (%1 runs)").arg(runs)));
    QVERIFY(tip->content().lines.contains(QStringLiteral("Route unchanged")));

    QVERIFY(hoverLine(" 2\t"));  // r2 sends no time-exceeded: every probe lost
    QCOMPARE(tip->content().title, QStringLiteral("Hop 2: Request timed out"));
    QCOMPARE(
        tip->content().lines.value(0),
        QStringLiteral("Runs %1   Probes %2   Answers 0   Loss 100.00 %").arg(runs).arg(3 * runs));
    QVERIFY(tip->content().lines.contains(QStringLiteral("Addresses: none answered")));

    QVERIFY(hoverLine("Traceroute to "));
    QVERIFY(!tip->isVisible());

    // From the keyboard: Ctrl+F1 on the line with the text cursor, Escape
    // closes the tip and leaves the view where it is.
    QApplication::setActiveWindow(s->window);
    QVERIFY(QTest::qWaitForWindowActive(s->window));
    QCOMPARE(QApplication::focusWidget(), s->inputEntry);
    QTextCursor onHop3(s->inputEntry->document()->findBlock(0));
    while (onHop3.block().isValid() && !onHop3.block().text().startsWith(" 3\t"))
      onHop3.movePosition(QTextCursor::NextBlock);
    s->inputEntry->setTextCursor(onHop3);
    QTest::keyClick(s->inputEntry, Qt::Key_F1, Qt::ControlModifier);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->content().title, QStringLiteral("Hop 3: r3.path.example [192.0.2.138]"));
    QTest::keyClick(s->inputEntry, Qt::Key_Escape);
    QVERIFY(!tip->isVisible());
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);
    // Shift+F10 opens the entry's menu with the exports below it, as a right click does.
    QStringList offered;
    QTimer::singleShot(0, [&offered] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* action : menu->actions()) offered << action->text();
        menu->close();
      }
    });
    QTest::keyClick(s->inputEntry, Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY2(offered.contains("Copy as CSV") && offered.join('|').contains("Select All"),
             qPrintable(offered.join('|')));

    // Ctrl+C copies the selection where there is one, else the report;
    // Ctrl+Shift+C the CSV, a row per hop.
    QClipboard* clipboard = QApplication::clipboard();
    // The offscreen platform leaves no window active after a popup.
    QApplication::setActiveWindow(s->window);
    QVERIFY(QTest::qWaitForWindowActive(s->window));
    s->inputEntry->setFocus();
    s->inputEntry->selectAll();
    QTest::keyClick(s->inputEntry, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), s->inputEntry->toPlainText());
    s->inputEntry->moveCursor(QTextCursor::End);
    QTest::keyClick(s->inputEntry, Qt::Key_C, Qt::ControlModifier);
    QVERIFY2(clipboard->text().startsWith("Hopvane trace statistics, "),
             qPrintable(clipboard->text()));
    QTest::keyClick(s->inputEntry, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QStringList csv = clipboard->text().split("\r\n", Qt::SkipEmptyParts);
    QVERIFY2(csv.value(0).startsWith("hop,address,name,sent,received,loss_pct,last_ms,min_ms,"
                                     "avg_ms,max_ms,stdev_ms,route_changes,"),
             qPrintable(csv.value(0)));
    QVERIFY2(csv.value(1).startsWith("1,192.0.2.130,r1.path.example,"), qPrintable(csv.value(1)));
    QVERIFY2(csv.value(2).startsWith(QStringLiteral("2,,,%1,0,100.00,").arg(3 * runs)),
             qPrintable(csv.value(2)));
    QCOMPARE(csv.size(), 5);
  }

  void stopBackDuringTheLoopsPauseLeavesTheTypedText() {
    press(s->buttons.traceLoop, "192.0.2.142");
    const QString head = traceHeader("192.0.2.142", "dst.path.example");
    QTRY_COMPARE_WITH_TIMEOUT(hopLines(s->inputEntry, head).size(), 4, kTraceTimeoutMs);
    tap(s->buttons.stopBack);
    QCOMPARE(barObjects(s->toolbar), kMainToolbar);
    QCOMPARE(s->inputEntry->toPlainText(), QStringLiteral("192.0.2.142"));
    QTRY_VERIFY_WITH_TIMEOUT(settled(), kTraceTimeoutMs);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(s->inputEntry->toPlainText(), QStringLiteral("192.0.2.142"));
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
  }

  // A new trace cancels the running one, whose lines never reach the new view.
  void traceAgainReplacesTheRunningTrace() {
    press(s->buttons.trace, "192.0.2.142");
    QTRY_COMPARE_WITH_TIMEOUT(
        hopLines(s->inputEntry, traceHeader("192.0.2.142", "dst.path.example")).size(), 1,
        kTraceTimeoutMs);
    QPointer<tappableEntry> first = s->inputEntry;
    // Trace pressed again from the input view the first STOP/BACK brings back.
    tap(s->buttons.stopBack);
    press(s->buttons.trace, "192.0.2.130");
    QTRY_VERIFY(first.isNull());
    const QString head = traceHeader("192.0.2.130", "r1.path.example");
    QTRY_COMPARE_WITH_TIMEOUT(hopLines(s->inputEntry, head).size(), 1, kTraceTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(liveJobTasks(), 1, kTraceTimeoutMs);  // only the new writer waits
    const QStringList lines = hopLines(s->inputEntry, head);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lineEndsWithHost(lines[0], "r1.path.example [192.0.2.130]"));
  }

  // After the trace and its pause every answering hop is pinged, in hop order,
  // at the address that answered: a dotted quad in a reverse name (the zone
  // owner's text) does not redirect the pings.
  void hopvanePingsTheAnsweringHops() {
    // r3's reverse name, for this test only, holds a dotted quad of dst.
    QFile original("/etc/hosts");
    QVERIFY(original.open(QIODevice::ReadOnly));
    fileOverlay hosts("/etc/hosts",
                      "192.0.2.138\t198.51.100.8.r3.path.example\n" + original.readAll());
    QVERIFY2(hosts.ok(), strerror(errno));

    // A label pasted beside the destination goes to its block, not into a header.
    press(s->buttons.hopvane, "192.0.2.142 # web front");
    const QString head = traceHeader("192.0.2.142", "dst.path.example");
    QTRY_COMPARE_WITH_TIMEOUT(hopLines(s->inputEntry, head).size(), 4, kTraceTimeoutMs);
    QVERIFY(lineEndsWithHost(hopLines(s->inputEntry, head)[2],
                             "198.51.100.8.r3.path.example [192.0.2.138]"));
    QCOMPARE(pingHeaders(*s), QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(
        pingHeaders(*s),
        (QStringList{"Pinging 192.0.2.130 [r1.path.example] with 32 bytes of data:",
                     "Pinging 192.0.2.138 [198.51.100.8.r3.path.example] with 32 bytes of data:",
                     "Pinging 192.0.2.142 [dst.path.example] with 32 bytes of data:"}),
        kTraceTimeoutMs);
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);
    QCOMPARE(livePingTasks(), 3);
    const auto* stats = qobject_cast<pingStats*>(s->viewData.data());
    QVERIFY(stats != nullptr);
    QStringList labels;
    for (const pingTarget& t : stats->targets()) labels << t.label;
    QCOMPARE(labels, (QStringList{QString(), QString(), QStringLiteral("web front")}));
    QCOMPARE(stats->tipOfTarget(2)().lines.value(0), QStringLiteral("Label: web front"));
    for (QWidget* w : contentWidgets(*s))
      if (auto* grid = qobject_cast<textTable*>(w))
        QTRY_COMPARE_WITH_TIMEOUT(grid->cellText(0), QStringLiteral("   !"), kTraceTimeoutMs);
  }

  // A label pasted beside a name reaches the destination, whose reverse name
  // is another (testnet.sh: shop.path.example has no PTR of its own,
  // www.path.example is a CNAME): its hop line's tip and the trace's
  // exports; in HOPVANE also its block, the block's description, its
  // alerts and the outage log. The routers on the way get none.
  void destinationLabelFromThePastedName_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    for (const char* command : {"TRACE", "∞ TRACE", "HOPVANE"}) {
      QTest::addRow("%s, A record", command) << command << "shop.path.example";
      QTest::addRow("%s, CNAME", command) << command << "www.path.example";
    }
  }
  void destinationLabelFromThePastedName() {
    QFETCH(QString, command);
    QFETCH(QString, name);
    QPushButton* button = nullptr;
    for (QPushButton* b : s->allButtons())
      if (b->text() == command) button = b;
    QVERIFY(button);
    press(button, name + QStringLiteral(" # shop front"));
    const QString head = traceHeader(name, "192.0.2.142");
    QTRY_COMPARE_WITH_TIMEOUT(hopLines(s->inputEntry, head).size(), 4, kTraceTimeoutMs);
    QVERIFY(lineEndsWithHost(hopLines(s->inputEntry, head)[3], kPathHosts[3]));

    // The trace's view, in HOPVANE until its pause ends.
    const auto* trace = qobject_cast<traceStats*>(s->viewData.data());
    QVERIFY(trace);
    QStringList hopLabels;
    for (const auto& [number, hop] : trace->hops()) hopLabels << trace->labelOfHop(hop);
    QCOMPARE(hopLabels, (QStringList{"", "", "", "shop front"}));
    QCOMPARE(trace->tipOfHop(4)().lines.value(0), QStringLiteral("Label: shop front"));
    QVERIFY(!trace->tipOfHop(1)().lines.join('\n').contains(QStringLiteral("Label")));
    QCOMPARE(csvLabels(trace->report(reportFormat::kCsv)()),
             (QStringList{"", "", "", "shop front"}));
    const auto json = exporttest::ParseJson(trace->report(reportFormat::kJson)());
    QVERIFY(json);
    QCOMPARE(json->Find("hops")->items.at(3).Find("label")->text, std::string("shop front"));
    if (command != QStringLiteral("HOPVANE")) return;

    // The ping phase: the destination's block is the last.
    QTRY_COMPARE_WITH_TIMEOUT(pingHeaders(*s).size(), 3, kTraceTimeoutMs);
    QCOMPARE(pingHeaders(*s).back(),
             QStringLiteral("Pinging 192.0.2.142 [dst.path.example] with 32 bytes of data:"));
    auto* stats = qobject_cast<pingStats*>(s->viewData.data());
    QVERIFY(stats);
    QStringList labels;
    for (const pingTarget& t : stats->targets()) labels << t.label;
    QCOMPARE(labels, (QStringList{"", "", "shop front"}));
    const pingTarget& destination = stats->targets().at(2);
    QCOMPARE(stats->tipOfTarget(2)().title, destination.header);
    QCOMPARE(stats->tipOfTarget(2)().lines.value(0), QStringLiteral("Label: shop front"));
    QVERIFY2(description(destination.grid.data()).startsWith(QStringLiteral("Label: shop front. ")),
             qPrintable(description(destination.grid.data())));
    QCOMPARE(alertName(destination), QStringLiteral("shop front (192.0.2.142)"));
    QCOMPARE(csvLabels(stats->report(reportFormat::kCsv)()), (QStringList{"", "", "shop front"}));
    // Five losses in a row, told as the probe engine tells them: the
    // destination goes down, the one target HOPVANE alerts on. A target
    // goes down only once it has answered: wait for its first reply.
    QTRY_VERIFY_WITH_TIMEOUT(
        stats->targets().at(2).stats.TargetState() == hopvane::UpDown::State::kUp, kTraceTimeoutMs);
    for (int i = 0; i < 5; ++i) {
      hopvane::probe::PingEvent loss;
      loss.target = 2;
      loss.fate = hopvane::probe::Fate::kLost;
      stats->record(2, std::chrono::system_clock::now(), loss);
    }
    QVERIFY(stats->alerts());
    QCOMPARE(stats->alerts()->downNow(), 1);
    QCOMPARE(csvLabels(stats->outagesCsv()), QStringList{"shop front"});
  }

  // Without the right to open raw sockets no hop answers: the header stays
  // alone, standard output says so once, and after the pause the typed text
  // comes back under the STOP/BACK bar.
  void hopvaneWithoutRightsRestoresTheTypedText() {
    if (!qEnvironmentVariableIsSet(kNoRawChild)) return runInChildWithoutNetRaw();
    QVERIFY2(!permitsNetRaw(), "the child still holds CAP_NET_RAW");
    capturedStdout out;
    press(s->buttons.hopvane, "192.0.2.142");
    const QString head = traceHeader("192.0.2.142", "dst.path.example");
    QCOMPARE(s->inputEntry->toPlainText(), head);
    QTRY_COMPARE_WITH_TIMEOUT(s->inputEntry->toPlainText(), QStringLiteral("192.0.2.142"),
                              kTraceTimeoutMs);
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
    QTRY_VERIFY_WITH_TIMEOUT(settled(), kTraceTimeoutMs);
    // Qt Test writes to standard output too: count our line among its own.
    QCOMPARE(out.text().split('\n').count(kIncomplete), 1);
    QCOMPARE(pingHeaders(*s), QStringList());
  }

  // Without the right to open raw sockets TRACE shows the header alone and
  // standard output says so once; STOP/BACK brings the typed text back.
  void traceWithoutRightsShowsTheHeaderAlone() {
    if (!qEnvironmentVariableIsSet(kNoRawChild)) return runInChildWithoutNetRaw();
    QVERIFY2(!permitsNetRaw(), "the child still holds CAP_NET_RAW");
    capturedStdout out;
    press(s->buttons.trace, "192.0.2.142");
    const QString head = traceHeader("192.0.2.142", "dst.path.example");
    QCOMPARE(s->inputEntry->toPlainText(), head);
    QTRY_COMPARE_WITH_TIMEOUT(out.count(kIncomplete), 1, kTraceTimeoutMs);
    // The engine task has ended; only the writer waits on.
    QTRY_COMPARE_WITH_TIMEOUT(liveJobTasks(), 1, kTraceTimeoutMs);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(s->inputEntry->toPlainText(), head);
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
    tap(s->buttons.stopBack);
    QCOMPARE(s->inputEntry->toPlainText(), QStringLiteral("192.0.2.142"));
    QTRY_VERIFY_WITH_TIMEOUT(settled(), kTraceTimeoutMs);
    QCOMPARE(out.count(kIncomplete), 1);
  }

  // ∞ TRACE without the right tries again after each pause: the entry is
  // cleared back to the header, and standard output says so each time.
  void traceLoopWithoutRightsTriesAgainAfterThePause() {
    if (!qEnvironmentVariableIsSet(kNoRawChild)) return runInChildWithoutNetRaw();
    QVERIFY2(!permitsNetRaw(), "the child still holds CAP_NET_RAW");
    capturedStdout out;
    press(s->buttons.traceLoop, "192.0.2.142");
    const QString head = traceHeader("192.0.2.142", "dst.path.example");
    QCOMPARE(s->inputEntry->toPlainText(), head);
    QStringList seen;
    connect(s->inputEntry->document(), &QTextDocument::contentsChanged, this,
            [&] { seen << s->inputEntry->toPlainText(); });
    QTRY_COMPARE_WITH_TIMEOUT(out.count(kIncomplete), 1, kTraceTimeoutMs);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    QTRY_VERIFY_WITH_TIMEOUT(out.count(kIncomplete) >= 2, kTraceTimeoutMs);
    // A floor, never a ceiling: the tries keep the 5 s pause between them
    // rather than spinning on the error.
    QVERIFY2(sinceFirst.elapsed() >= 3000, qPrintable(QString::number(sinceFirst.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(out.count(kIncomplete) >= 3, kTraceTimeoutMs);
    // Each try after the first cleared the entry back to the header.
    QTRY_VERIFY_WITH_TIMEOUT(seen.count(QString()) >= 2 && seen.count(head) >= 2, kTraceTimeoutMs);
    disconnect(s->inputEntry->document(), nullptr, this, nullptr);
    QCOMPARE(s->inputEntry->toPlainText(), head);
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
    tap(s->buttons.stopBack);
    QCOMPARE(barObjects(s->toolbar), kMainToolbar);
    QCOMPARE(s->inputEntry->toPlainText(), QStringLiteral("192.0.2.142"));
    QTRY_VERIFY_WITH_TIMEOUT(settled(), kTraceTimeoutMs);
    const int tries = out.count(kIncomplete);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(s->inputEntry->toPlainText(), QStringLiteral("192.0.2.142"));
    QCOMPARE(out.count(kIncomplete), tries);
  }

  // A path that passes r1 twice (testnet.sh: 192.0.2.210): both hop lines
  // show it, but it gets one block and one ping task.
  void hopvanePingsARouterSeenTwiceOnce() {
    press(s->buttons.hopvane, "192.0.2.210");
    const QString head = traceHeader("192.0.2.210", "192.0.2.210");
    QTRY_COMPARE_WITH_TIMEOUT(hopLines(s->inputEntry, head).size(), 6, kTraceTimeoutMs);
    const QStringList hosts = {"r1.path.example [192.0.2.130]", "192.0.2.162",
                               "r1.path.example [192.0.2.130]", "Request timed out",
                               "r3.path.example [192.0.2.138]", "192.0.2.210"};
    const QStringList lines = hopLines(s->inputEntry, head);
    for (int hop = 1; hop <= 6; ++hop)
      QVERIFY2(lineEndsWithHost(lines[hop - 1], hosts[hop - 1]), qPrintable(lines[hop - 1]));
    QTRY_COMPARE_WITH_TIMEOUT(
        pingHeaders(*s),
        (QStringList{"Pinging 192.0.2.130 [r1.path.example] with 32 bytes of data:",
                     "Pinging 192.0.2.162 [192.0.2.162] with 32 bytes of data:",
                     "Pinging 192.0.2.138 [r3.path.example] with 32 bytes of data:",
                     "Pinging 192.0.2.210 [192.0.2.210] with 32 bytes of data:"}),
        kTraceTimeoutMs);
    QCOMPARE(livePingTasks(), 4);
    QCOMPARE(grids(*s).size(), 4);
    for (textTable* grid : grids(*s))
      QTRY_COMPARE_WITH_TIMEOUT(grid->cellText(0), QStringLiteral("   !"), kTraceTimeoutMs);
  }

  // STOP/BACK while the hops' names are looked up: the ping view never comes.
  void hopvaneStopBackWhileResolvingTheHops() {
    press(s->buttons.hopvane, "192.0.2.142");
    const QString head = traceHeader("192.0.2.142", "dst.path.example");
    QTRY_COMPARE_WITH_TIMEOUT(hopLines(s->inputEntry, head).size(), 4, kTraceTimeoutMs);
    // From now on every DNS query goes to the silent black hole and waits.
    fileOverlay silentDns("/etc/resolv.conf",
                          "nameserver 192.0.2.202\noptions timeout:10 attempts:2\n");
    QVERIFY2(silentDns.ok(), strerror(errno));
    // After the pause: the emptied result entry waits with "Working ...".
    QTRY_COMPARE_WITH_TIMEOUT(s->inputEntry->placeholderText(), kWorking, kTraceTimeoutMs);
    QCOMPARE(s->inputEntry->toPlainText(), QString());
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);
    QCOMPARE(pingHeaders(*s), QStringList());
    tap(s->buttons.stopBack);
    QWidget* root = s->root;
    QTRY_VERIFY_WITH_TIMEOUT(settled(), kTraceTimeoutMs);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(s->root, root);
    QCOMPARE(barObjects(s->toolbar), kMainToolbar);
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
    QCOMPARE(s->inputEntry->toPlainText(), QStringLiteral("192.0.2.142"));
    QCOMPARE(livePingTasks(), 0);
  }

  // STOP/BACK while tracing and while pausing: nothing of the command shows later.
  void hopvaneStopBackInEveryState_data() {
    QTest::addColumn<int>("linesBeforeStop");
    QTest::newRow("tracing") << 1;
    QTest::newRow("pausing") << 4;
  }
  void hopvaneStopBackInEveryState() {
    QFETCH(int, linesBeforeStop);
    press(s->buttons.hopvane, "192.0.2.142");
    const QString head = traceHeader("192.0.2.142", "dst.path.example");
    QTRY_VERIFY_WITH_TIMEOUT(hopLines(s->inputEntry, head).size() >= linesBeforeStop,
                             kTraceTimeoutMs);
    tap(s->buttons.stopBack);
    QWidget* root = s->root;
    QTRY_VERIFY_WITH_TIMEOUT(settled(), kTraceTimeoutMs);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(s->root, root);
    QCOMPARE(barObjects(s->toolbar), kMainToolbar);
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
    QCOMPARE(s->inputEntry->toPlainText(), QStringLiteral("192.0.2.142"));
    QCOMPARE(livePingTasks(), 0);
  }
};

QTEST_MAIN(TraceViewNetnsTest)
#include "trace_view_netns_test.moc"
