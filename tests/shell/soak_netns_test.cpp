// A soak of the continuous commands on the test network: ∞ PING of 200
// targets, ∞ TRACE and HOPVANE, each ended by STOP/BACK at a random moment,
// with rapid switching in between (a command pressed again at once, STOP/BACK
// while the targets still resolve, BACK then a command then STOP/BACK).
// Once the last cancelled task has ended the process holds the descriptors,
// threads and widgets it held before, its heap has not grown by a ping block
// a cycle, and no update of a stopped command has reached its dropped view. Runs inside
// tests/netns/testnet.sh, whose header lists the hosts and the path used here.
//
// HOPVANE_SOAK_CYCLES sets the number of cycles (100), HOPVANE_SOAK_SEED
// replays the random moments of an earlier run (its seed is printed).
#include <dirent.h>
#include <malloc.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "core/handler_wait.h"
#include "core/poster.h"
#include "file_overlay.h"
#include "hopvane/names/dns_calls.h"
#include "netns_shell_test.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers allocate on their own; glibc's counters do not see it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

namespace {

// A cancelled black-hole probe still waits out its 4 s, a cancelled trace
// probe its 1 s; leave room on a busy machine. Tighter than the fixture's
// cleanup: here a slow end is what the soak looks for.
constexpr int kSettleTimeoutMs = 30000;
// HOPVANE reaches its pings after a trace through the silent hop and a pause.
constexpr int kPingPhaseTimeoutMs = 30000;
constexpr int kRandomMomentMs = 400;
const QString kTraceTarget = QStringLiteral("dst.path.example");

// 196 answering addresses, the black hole, the address r3 reports
// unreachable, a name and a name that does not resolve.
QString pingTargets() {
  QStringList targets;
  for (int n = 1; n <= 98; ++n) targets << QStringLiteral("198.18.0.%1").arg(n);
  for (int n = 1; n <= 98; ++n) targets << QStringLiteral("198.18.1.%1").arg(n);
  targets << "192.0.2.202"
          << "192.0.2.201"
          << "alpha.example"
          << "nosuch.alpha.invalid";
  QStringList lines;
  for (int i = 0; i < targets.size(); i += 10) lines << targets.mid(i, 10).join(QLatin1Char(' '));
  return lines.join(QLatin1Char('\n'));
}
// Every target but the one that does not resolve has a grid.
constexpr int kPingGrids = 199;

// What the process holds.
struct footprint {
  int descriptors = 0;
  int threads = 0;
  std::int64_t heap = 0;  // bytes in use
  std::int64_t rssKiB = 0;
};

int openDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count - 1;  // the directory's own
}

std::int64_t statusField(const char* name) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QByteArray prefix = QByteArray(name) + ':';
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(prefix))
      return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

std::int64_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<std::int64_t>(mallinfo2().uordblks);
#endif
}

footprint measure() {
  return {openDescriptors(), static_cast<int>(statusField("Threads")), heapInUse(),
          statusField("VmRSS")};
}

// Runs the event loop until pred holds; false after timeoutMs. Every posted
// update is looked at as it lands, so short-lived states are seen.
template <typename Pred>
bool runUntil(Pred pred, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  QTimer tick;  // wakes the loop when nothing else does
  tick.start(10);
  while (!pred()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// The heap one ping block holds: header, grid with every cell filled, ruler.
std::int64_t pingBlockBytes() {
  QWidget view;
  const std::int64_t before = heapInUse();
  new QLabel(
      QStringLiteral("Pinging 198.18.0.1 [h-198-18-0-1.bulk.example] with 32 bytes of data:"),
      &view);
  textTable* grid = createTable(2, kPingColumns);
  grid->setParent(&view);
  for (int i = 0; i < grid->cellCount(); ++i)
    grid->setCell(i, QStringLiteral("   10 ms"), Qt::green);
  new QLabel(kRuler, &view);
  return heapInUse() - before;
}

// What a widget of a view shows, for a snapshot.
QString shownText(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* grid = qobject_cast<textTable*>(w)) {
    QStringList cells;
    for (int i = 0; i < grid->cellCount(); ++i)
      cells << grid->cellText(i) + QLatin1Char('/') + grid->cellColor(i).name();
    return cells.join(QLatin1Char('|'));
  }
  if (auto* entry = qobject_cast<tappableEntry*>(w))
    return entry->toPlainText() + QLatin1Char('/') + entry->placeholderText();
  return {};
}

// A widget of a view taken down, with what it showed then.
struct droppedWidget {
  QPointer<QWidget> widget;
  QString shown;
};

}  // namespace

class SoakNetnsTest : public netnsShellTest {
  Q_OBJECT
  std::mt19937 random_;
  const QString typedTargets_ = pingTargets();

  std::vector<droppedWidget> dropped_;
  std::uint64_t droppedGone_ = 0;
  // How often a STOP/BACK or BACK came in a state worth counting.
  int stopsWhileResolving_ = 0;    // during a handler's "Working ..." wait
  int stopsWhileHopsResolve_ = 0;  // HOPVANE's ping phase, "Working ..."
  int stopsDuringHopPings_ = 0;
  int stopsDuringTracePause_ = 0;
  int pressedAgainAtOnce_ = 0;
  int backThenCommand_ = 0;

  int randomMs(int upTo = kRandomMomentMs) {
    return std::uniform_int_distribution<int>(0, upTo)(random_);
  }
  bool chance(int oneIn) { return std::uniform_int_distribution<int>(1, oneIn)(random_) == 1; }
  // Lets the event loop run for a random moment: updates land meanwhile.
  void wander() { QTest::qWait(randomMs()); }

  // The hop lines under the trace header so far.
  int hopLineCount() const {
    return static_cast<int>(s->inputEntry->toPlainText().count(QLatin1Char('\n'))) - 2;
  }

  // The resolver calls too: a lookup glibc still waits on holds a thread and
  // a descriptor the footprint would count.
  static bool settled() {
    return netnsShellTest::settled() && hopvane::detail::LiveResolverCalls() == 0;
  }

  // Every view's widgets but the entry the next view takes over, with their
  // texts, and the root container, just before the view goes.
  void rememberView() {
    for (QWidget* w : contentWidgets(*s))
      if (w != s->inputEntry) dropped_.push_back({w, shownText(w)});
    dropped_.push_back({s->root, QString()});
  }

  // A dropped widget is gone or shows what it showed when its view went.
  void checkDropped() {
    std::vector<droppedWidget> alive;
    for (droppedWidget& d : dropped_) {
      if (d.widget.isNull()) {
        ++droppedGone_;
        continue;
      }
      QCOMPARE(shownText(d.widget), d.shown);
      alive.push_back(std::move(d));
    }
    dropped_.swap(alive);
  }

  // The input view STOP/BACK brings back: main toolbar, the typed text alone.
  void checkInputView(const QString& typed) {
    QCOMPARE(barObjects(s->toolbar), kMainToolbar);
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
    QCOMPARE(s->inputEntry->toPlainText(), typed);
    QVERIFY(s->jobs.empty());
    QVERIFY(!*s->running);
  }

  // Between commands: the input view the last STOP/BACK or BACK brought back
  // has taken no late update while the loop ran since.
  void checkStillInputView() {
    if (s->lastInput.isEmpty()) return;  // nothing has run yet
    checkInputView(s->lastInput);
  }

  // STOP/BACK now; then, sometimes, a random moment with the loop running
  // before the input view is looked at again: late updates land meanwhile.
  void stopBack(const QString& typed) {
    rememberView();
    tap(s->buttons.stopBack);
    checkInputView(typed);
    if (chance(2)) {
      wander();
      checkInputView(typed);
    }
  }

  // Presses `command` on `typed`. With stopWhileResolving a click on the
  // bar's first button is queued while the handler waits for the targets'
  // lookups ("Working ..."), as a user's tap then. It reaches the window after
  // the handler, when STOP/BACK is the first button (∞ PING shows it while
  // waiting; the traces show it only after), and the input view is back when
  // this returns.
  void press(QPushButton* command, const QString& typed, bool stopWhileResolving) {
    checkStillInputView();
    s->inputEntry->setPlainText(typed);
    bool queued = false;
    auto queueStop = [this, &queued] {
      queued = true;
      s->window->layout()->activate();
      s->root->layout()->activate();
      s->toolbar->layout()->activate();
      queueClick(s->toolbar->layout()->itemAt(0)->widget());
    };
    QTimer watch;  // turns inside the handler's waiting loop
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, s->window, [&] {
      if (queued || !handlerIsWaiting()) return;
      ++stopsWhileResolving_;
      queueStop();
    });
    if (stopWhileResolving) watch.start();
    tap(command);
    watch.stop();
    if (!stopWhileResolving) return;
    if (!queued) queueStop();  // the lookups were quicker
    rememberView();
    QVERIFY(runUntil([this] { return s->jobs.empty(); }, kSettleTimeoutMs));
    checkInputView(typed);
  }

  void pingPhase() {
    const bool early = chance(4);
    press(s->buttons.ping, typedTargets_, early);
    if (QTest::currentTestFailed() || early) return;
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);
    int grids = 0;
    for (QWidget* w : contentWidgets(*s)) grids += qobject_cast<textTable*>(w) ? 1 : 0;
    QCOMPARE(grids, kPingGrids);
    wander();
    stopBack(typedTargets_);
    if (chance(3)) {
      // Again at once: the entry holds the targets.
      ++pressedAgainAtOnce_;
      tap(s->buttons.ping);
      QCOMPARE(barObjects(s->toolbar), kStopBackBar);
      wander();
      stopBack(typedTargets_);
    }
  }

  void traceLoopPhase(bool untilThePause) {
    const bool early = !untilThePause && chance(4);
    press(s->buttons.traceLoop, kTraceTarget, early);
    if (QTest::currentTestFailed() || early) return;
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);
    if (untilThePause) {
      // The run has reached dst.
      QVERIFY(runUntil([this] { return hopLineCount() == 4; }, kPingPhaseTimeoutMs));
      ++stopsDuringTracePause_;
    }
    wander();
    stopBack(kTraceTarget);
    if (chance(3)) {
      ++pressedAgainAtOnce_;
      tap(s->buttons.traceLoop);
      QCOMPARE(barObjects(s->toolbar), kStopBackBar);
      wander();
      stopBack(kTraceTarget);
    }
  }

  enum class hopvaneStop { kAtRandom, kWhileHopsResolve, kDuringPings };

  void hopvanePhase(hopvaneStop when) {
    const bool early = when == hopvaneStop::kAtRandom && chance(4);
    press(s->buttons.hopvane, kTraceTarget, early);
    if (QTest::currentTestFailed() || early) return;
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);
    if (when == hopvaneStop::kWhileHopsResolve) {
      QVERIFY(runUntil([this] { return hopLineCount() == 4; }, kPingPhaseTimeoutMs));
      // From now on DNS queries go to the black hole: the hops' lookups wait
      // a second, and the resolver threads outlive the STOP/BACK.
      fileOverlay silentDns("/etc/resolv.conf",
                            "nameserver 192.0.2.202\noptions timeout:1 attempts:1\n");
      QVERIFY2(silentDns.ok(), strerror(errno));
      // After the pause the emptied entry waits with "Working ...".
      QVERIFY(runUntil([this] { return s->inputEntry->placeholderText() == kWorking; },
                       kPingPhaseTimeoutMs));
      QCOMPARE(livePingTasks(), 0);
      ++stopsWhileHopsResolve_;
      wander();
      stopBack(kTraceTarget);
      return;
    }
    if (when == hopvaneStop::kDuringPings) {
      QVERIFY(runUntil([] { return livePingTasks() > 0; }, kPingPhaseTimeoutMs));
      ++stopsDuringHopPings_;
    }
    wander();
    stopBack(kTraceTarget);
  }

  // DNS/PTR, BACK at a random moment, then a command and STOP/BACK at once.
  void backThenCommand() {
    ++backThenCommand_;
    checkStillInputView();
    s->inputEntry->setPlainText(typedTargets_);
    tap(s->buttons.dnsPtr);
    QCOMPARE(barObjects(s->toolbar), kBackBar);
    wander();
    rememberView();
    tap(s->buttons.back);
    QCOMPARE(barObjects(s->toolbar), kMainToolbar);
    s->inputEntry->setPlainText(kTraceTarget);
    tap(chance(2) ? s->buttons.hopvane : s->buttons.traceLoop);
    QCOMPARE(barObjects(s->toolbar), kStopBackBar);
    stopBack(kTraceTarget);
  }

  // One cycle: ∞ PING, ∞ TRACE and HOPVANE, each stopped at a random
  // moment. Three cycles in twenty wait for a later state first: HOPVANE's
  // hop lookups, ∞ TRACE's pause, HOPVANE's pings (seconds each, so not
  // more).
  void cycle(int n) {
    pingPhase();
    if (QTest::currentTestFailed()) return;
    traceLoopPhase(n % 20 == 9);
    if (QTest::currentTestFailed()) return;
    const hopvaneStop when = n % 20 == 4    ? hopvaneStop::kWhileHopsResolve
                             : n % 20 == 14 ? hopvaneStop::kDuringPings
                                            : hopvaneStop::kAtRandom;
    hopvanePhase(when);
    if (QTest::currentTestFailed()) return;
    if (chance(4)) backThenCommand();
  }

  // Every task has ended, and the views taken down are deleted.
  void settle() {
    QVERIFY2(runUntil(settled, kSettleTimeoutMs), "a cancelled task did not end");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

 private slots:
  void cleanup() {
    netnsShellTest::cleanup();
    QTRY_VERIFY_WITH_TIMEOUT(settled(), kSettleTimeoutMs);
  }

  void cyclesLeaveNothingBehind() {
    const int cycles = qEnvironmentVariableIsSet("HOPVANE_SOAK_CYCLES")
                           ? qEnvironmentVariableIntValue("HOPVANE_SOAK_CYCLES")
                           : 100;
    const std::uint32_t seed = qEnvironmentVariableIsSet("HOPVANE_SOAK_SEED")
                                   ? qEnvironmentVariable("HOPVANE_SOAK_SEED").toUInt()
                                   : std::random_device{}();
    random_.seed(seed);
    std::printf("soak: seed %u (HOPVANE_SOAK_SEED=%u replays it), %d cycles\n", seed, seed, cycles);

    // One cycle first: Qt fills its caches, glibc its thread stacks and arenas.
    cycle(-1);
    if (QTest::currentTestFailed()) return;
    settle();
    checkDropped();
    if (QTest::currentTestFailed()) return;
    const std::int64_t blockBytes = pingBlockBytes();
    const footprint base = measure();
    const qsizetype baseWidgets = QApplication::allWidgets().size();
    const qsizetype baseObjects = s->window->findChildren<QObject*>().size();
    const guiPoster::postTally postsBefore = guiPoster::instance().tally();

    QElapsedTimer clock;
    clock.start();
    footprint mid = base;
    for (int n = 0; n < cycles; ++n) {
      if (n == cycles / 2) {
        settle();
        mid = measure();
      }
      cycle(n);
      if (QTest::currentTestFailed()) {
        std::printf("soak: cycle %d of seed %u failed\n", n, seed);
        return;
      }
      checkDropped();
      if (QTest::currentTestFailed()) return;
    }
    const qint64 cyclesMs = clock.elapsed();
    settle();
    const qint64 settleMs = clock.elapsed() - cyclesMs;
    checkStillInputView();
    checkDropped();
    // The descriptors and threads of the last tasks go just after they count
    // themselves out. The base may still hold some of the first cycle's
    // (a thread on its way out, under ThreadSanitizer for a while): what
    // counts is that the cycles left none of their own.
    runUntil(
        [&] {
          const footprint now = measure();
          return now.descriptors <= base.descriptors && now.threads <= base.threads;
        },
        kSettleTimeoutMs);
    const footprint end = measure();
    const guiPoster::postTally posts = guiPoster::instance().tally();

    std::printf("soak: %d cycles in %lld ms, settled %lld ms later\n", cycles,
                static_cast<long long>(cyclesMs), static_cast<long long>(settleMs));
    std::printf("soak: descriptors %d -> %d, threads %d -> %d\n", base.descriptors, end.descriptors,
                base.threads, end.threads);
    std::printf("soak: heap %lld -> %lld bytes (%+lld, %+lld per cycle), RSS %lld -> %lld KiB\n",
                static_cast<long long>(base.heap), static_cast<long long>(end.heap),
                static_cast<long long>(end.heap - base.heap),
                static_cast<long long>((end.heap - base.heap) / std::max(cycles, 1)),
                static_cast<long long>(base.rssKiB), static_cast<long long>(end.rssKiB));
    std::printf(
        "soak: heap at half time %lld, growth of the second half %+lld; a ping block %lld bytes\n",
        static_cast<long long>(mid.heap), static_cast<long long>(end.heap - mid.heap),
        static_cast<long long>(blockBytes));
    std::printf(
        "soak: posts applied %llu, dropped for a destroyed widget %llu, for a cancelled job %llu\n",
        static_cast<unsigned long long>(posts.applied - postsBefore.applied),
        static_cast<unsigned long long>(posts.targetGone - postsBefore.targetGone),
        static_cast<unsigned long long>(posts.jobCancelled - postsBefore.jobCancelled));
    std::printf(
        "soak: dropped widgets gone %llu, still alive %zu; stops while resolving %d, "
        "while hops resolve %d, during hop pings %d, in the trace pause %d; "
        "pressed again at once %d, BACK then a command %d\n",
        static_cast<unsigned long long>(droppedGone_), dropped_.size(), stopsWhileResolving_,
        stopsWhileHopsResolve_, stopsDuringHopPings_, stopsDuringTracePause_, pressedAgainAtOnce_,
        backThenCommand_);
    std::fflush(stdout);

    QVERIFY2(
        end.descriptors <= base.descriptors,
        qPrintable(
            QStringLiteral("descriptors %1 -> %2").arg(base.descriptors).arg(end.descriptors)));
    QVERIFY2(end.threads <= base.threads,
             qPrintable(QStringLiteral("threads %1 -> %2").arg(base.threads).arg(end.threads)));
    // Every widget of the views taken down has been deleted.
    QCOMPARE(QApplication::allWidgets().size(), baseWidgets);
    QCOMPARE(s->window->findChildren<QObject*>().size(), baseObjects);
    // Late updates really came: the check above is not passed by default.
    QVERIFY(posts.targetGone + posts.jobCancelled >
            postsBefore.targetGone + postsBefore.jobCancelled);
    // Qt's caches keep filling long after the first cycle (the raster engine
    // keeps up to 60 gradient colour tables of about 4 KiB each; over 100
    // cycles the heap grows by 500 to 630 KB in all and 220 to 270 KB over
    // the second half, 4.4 to 5.4 KB a cycle, in four runs with one seed). A
    // block costs about 2.5 KB now that its grid measures each distinct text
    // once, less than that growth, so the bound is the caches' share plus one
    // ping block a cycle; a view kept by mistake (200 blocks a cycle) is far
    // over it.
    constexpr std::int64_t kQtCachesPerCycle = 5120;
    QVERIFY2(end.heap - mid.heap < (cycles - cycles / 2) * (blockBytes + kQtCachesPerCycle),
             "the heap grows by a ping block or more per cycle");
  }
};

QTEST_MAIN(SoakNetnsTest)
#include "soak_netns_test.moc"
