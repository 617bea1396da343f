// DNS/PTR and DNS/PTR to IP against the test network's real DNS server.
// Runs inside tests/netns/testnet.sh: its header lists the records used here.
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/poster.h"
#include "hopvane/names/dns_calls.h"
#include "netns_shell_test.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

namespace {
// Resolver calls begun and answered since `before`.
std::pair<std::uint64_t, std::uint64_t> callsSince(
    const hopvane::detail::ResolverCallCounts& before) {
  const auto now = hopvane::detail::ResolverCalls();
  return {now.started - before.started, now.answered - before.answered};
}
}  // namespace

class LookupNetnsTest : public netnsShellTest {
  Q_OBJECT

  void expectWorking() {
    QCOMPARE(barObjects(s->toolbar), kBackBar);
    QCOMPARE(s->inputEntry->toPlainText(), QString());
    QCOMPARE(s->inputEntry->placeholderText(), kWorking);
    QCOMPARE(s->jobs.size(), size_t{1});
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
  }

 private slots:
  void answersInInputOrder_data() {
    QTest::addColumn<bool>("toIP");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("DNS/PTR") << false << "192.0.2.1 alpha.example"
                             << "192.0.2.1: host1.alpha.example\nalpha.example: 198.51.100.7";
    QTest::newRow("DNS/PTR to IP") << true << "192.0.2.1 alpha.example"
                                   << "192.0.2.1\n198.51.100.7";
    // The hosts file answers first, DNS later; the lines keep the input's order.
    QTest::newRow("DNS/PTR failures")
        << false << "nosuch.alpha.invalid 192.0.2.77 alpha.example hostsonly.example"
        << "nosuch.alpha.invalid: lookup nosuch.alpha.invalid: no such host\n"
           "192.0.2.77: PTR record lookup timed out\n"
           "alpha.example: 198.51.100.7\n"
           "hostsonly.example: 203.0.113.10";
    QTest::newRow("DNS/PTR to IP failures")
        << true << "nosuch.alpha.invalid 192.0.2.77 v6only.alpha.example hostsonly.example"
        << "Lookup failed\n192.0.2.77\nLookup failed\n203.0.113.10";
    // Numbers the system would read as addresses are names no host has.
    QTest::newRow("DNS/PTR numeric words")
        << false << "2024 127.1 alpha.example"
        << "2024: lookup 2024: no such host\n127.1: lookup 127.1: no such host\n"
           "alpha.example: 198.51.100.7";
    QTest::newRow("DNS/PTR to IP numeric words") << true << "10.1 0x7f.1 192.0.2.1"
                                                 << "Lookup failed\nLookup failed\n192.0.2.1";
  }
  void answersInInputOrder() {
    QFETCH(bool, toIP);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    s->inputEntry->setPlainText(typed);
    s->window->resize(1200, 700);
    tap(toIP ? s->buttons.dnsPtrToIP : s->buttons.dnsPtr);
    expectWorking();
    QTRY_COMPARE_WITH_TIMEOUT(s->inputEntry->toPlainText(), shown, kAnswerTimeoutMs);
    QCOMPARE(barObjects(s->toolbar), kBackBar);
    QTRY_COMPARE(s->window->size(), QSize(980, 537));

    // BACK brings the typed text back, not the answers.
    tap(s->buttons.back);
    QCOMPARE(s->inputEntry->toPlainText(), typed);
    QVERIFY(s->jobs.empty());
  }

  // A lookup task that cannot start (the lookup, the display or the
  // finishing task) is said where the lines would be, and the tasks that did
  // start give up with the job.
  void taskThatCannotStartIsShown_data() {
    QTest::addColumn<bool>("toIP");
    QTest::addColumn<int>("failingStart");
    for (int start = 1; start <= 3; ++start) {
      QTest::addRow("DNS/PTR, start %d", start) << false << start;
      QTest::addRow("DNS/PTR to IP, start %d", start) << true << start;
    }
  }
  void taskThatCannotStartIsShown() {
    QFETCH(bool, toIP);
    QFETCH(int, failingStart);
    s->inputEntry->setPlainText("hang.alpha.example 192.0.2.1");
    {
      const failingTaskStart failing(failingStart);
      tap(toIP ? s->buttons.dnsPtrToIP : s->buttons.dnsPtr);
    }
    const QString failure = QStringLiteral("Could not start a task: %1\n")
                                .arg(QString::fromLocal8Bit(strerror(EAGAIN)));
    QCOMPARE(s->inputEntry->toPlainText(), failure);
    QCOMPARE(barObjects(s->toolbar), kBackBar);
    QTRY_COMPARE_WITH_TIMEOUT(liveJobTasks(), 0, kAnswerTimeoutMs);
    QVERIFY(postsApplied());
    QCOMPARE(s->inputEntry->toPlainText(), failure);
  }

  // hang.alpha.example is never answered: BACK must end the run for good.
  void backWhileResolvingWritesNothingLater() {
    const QString typed = "hang.alpha.example 192.0.2.1";
    using callPair = std::pair<std::uint64_t, std::uint64_t>;
    for (QPushButton* command : {s->buttons.dnsPtr, s->buttons.dnsPtrToIP}) {
      s->inputEntry->setPlainText(typed);
      QCOMPARE(liveJobTasks(), 0);
      const auto before = hopvane::detail::ResolverCalls();
      tap(command);
      expectWorking();
      // DNS/PTR looks up both; DNS/PTR to IP only the name.
      const bool both = command == s->buttons.dnsPtr;
      const callPair hanging = both ? callPair{2, 1} : callPair{1, 0};
      QTRY_COMPARE_WITH_TIMEOUT(callsSince(before), hanging, kAnswerTimeoutMs);
      QVERIFY(postsApplied());
      QCOMPARE(s->inputEntry->toPlainText(), QString());  // still working
      tap(s->buttons.back);
      QCOMPARE(s->inputEntry->toPlainText(), typed);
      QCOMPARE(barObjects(s->toolbar), kMainToolbar);
      QWidget* root = s->root;
      // Once the lookup, display and finishing tasks have ended and what they
      // posted has been applied, nothing can change the window any more.
      QTRY_COMPARE_WITH_TIMEOUT(liveJobTasks(), 0, kAnswerTimeoutMs);
      QVERIFY(postsApplied());
      QCOMPARE(s->inputEntry->toPlainText(), typed);
      QCOMPARE(s->inputEntry->placeholderText(), placeHolderText1);
      QCOMPARE(s->root, root);
      // The resolver call for the unanswered name was left to glibc's time-out.
      QCOMPARE(callsSince(before), hanging);
    }
  }
};

QTEST_MAIN(LookupNetnsTest)
#include "lookup_netns_test.moc"
