// The common part of the GUI tests that run inside the test network
// (tests/netns/testnet.sh): what they wait for, what the views they look at
// show, and a base class that skips outside the network, starts a fresh shell
// for each test and, after it, stops the command and waits for its tasks, so
// that the next test counts only its own.
#pragma once

#include <QColor>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <memory>

#include "core/job.h"
#include "core/poster.h"
#include "netns_tools.h"
#include "shell_fixture.h"
#include "views/ping_view.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"
#include "widgets/text_table.h"

namespace hopvane::shell::testing {

// Ceilings of waits that end as soon as their condition holds, generous for
// a busy machine; never timed assertions.
// A lookup's answer, or a probe's: a silent target takes 4 s a probe.
inline constexpr int kAnswerTimeoutMs = 15000;
// A trace through the silent router takes three time-outs.
inline constexpr int kTraceTimeoutMs = 30000;
// Cancelled tasks ending (a black-hole probe waits out its 4 s), and anything
// while a hostile paste or a flood of strays loads the machine.
inline constexpr int kLongTimeoutMs = 60000;

inline const QColor kGreen(0, 255, 0, 255);
inline const QColor kRed(255, 0, 0, 255);
// The ruler between ping blocks at the window's first width.
inline const QString kRuler(121, QLatin1Char('#'));

inline QString pingHeader(const QString& target, const QString& second) {
  return QStringLiteral("Pinging %1 [%2] with 32 bytes of data:").arg(target, second);
}

inline QString traceHeader(const QString& target, const QString& second) {
  return QStringLiteral("Traceroute to %1 [%2]:\n\n").arg(target, second);
}

// The hop lines under `head`, or "<no header>" while the entry shows another.
inline QStringList hopLines(const tappableEntry* entry, const QString& head) {
  const QString text = entry->toPlainText();
  if (!text.startsWith(head)) return {QStringLiteral("<no header>")};
  return text.mid(head.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The hosts the path to dst (192.0.2.142) shows, hop by hop, as the hop lines end them.
inline const QStringList kPathHosts = {"r1.path.example [192.0.2.130]", "Request timed out",
                                       "r3.path.example [192.0.2.138]",
                                       "dst.path.example [192.0.2.142]"};

inline bool lineEndsWithHost(const QString& line, const QString& host) {
  return line.section(QLatin1Char('\t'), -1).trimmed() == host;
}

inline QList<textTable*> grids(const shellState& s) {
  QList<textTable*> found;
  for (QWidget* w : contentWidgets(s))
    if (auto* grid = qobject_cast<textTable*>(w)) found << grid;
  return found;
}

inline QStringList pingHeaders(const shellState& s) {
  QStringList headers;
  for (QWidget* w : contentWidgets(s))
    if (auto* label = qobject_cast<QLabel*>(w); label && label->text().startsWith("Pinging "))
      headers << label->text();
  return headers;
}

// Returns once every update posted so far has been applied, or dropped, on
// the GUI thread: the poster keeps order, so a marker posted now runs last.
inline bool postsApplied() {
  QLabel marker;
  bool applied = false;
  postToGui(QPointer<QObject>(&marker), [&applied] { applied = true; });
  return QTest::qWaitFor([&] { return applied; }, kAnswerTimeoutMs);
}

// Makes the n-th task start after its construction fail with EAGAIN, while
// it lives: the check runs on whichever thread starts the task.
class failingTaskStart {
 public:
  explicit failingTaskStart(int nth) {
    starts_ = 0;
    failing_ = nth;
    setTaskStartCheckForTesting([] { return ++starts_ == failing_ ? EAGAIN : 0; });
  }
  ~failingTaskStart() { setTaskStartCheckForTesting(nullptr); }
  failingTaskStart(const failingTaskStart&) = delete;
  failingTaskStart& operator=(const failingTaskStart&) = delete;

 private:
  // The check is a plain function pointer: what it counts cannot be captured.
  static inline std::atomic<int> starts_{0};
  static inline std::atomic<int> failing_{0};
};

// A test class extends a slot by declaring its own and calling this one's:
// Qt Test finds the most derived slot of a name.
class netnsShellTest : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<shellState> s;

  // Every task the commands started has ended: their job tasks and pings.
  static bool settled() { return liveJobTasks() == 0 && livePingTasks() == 0; }

 protected slots:
  void initTestCase() {
    if (netns::InTestNetwork()) return;
    if (netns::SkipIsFailure()) QFAIL("needs the test network: run through tests/netns/testnet.sh");
    QSKIP("needs the test network: run through tests/netns/testnet.sh");
  }
  void init() {
    s = startShell();
    QVERIFY(s);
  }
  void cleanup() {
    if (s && !s->jobs.empty()) stopBackHandler(*s);
    s.reset();
    QTRY_VERIFY_WITH_TIMEOUT(settled(), kLongTimeoutMs);
  }
};

}  // namespace hopvane::shell::testing
