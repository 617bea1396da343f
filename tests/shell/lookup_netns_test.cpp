// DNS/PTR and DNS/PTR to IP against the test network's real DNS server.
// Runs inside tests/netns/testnet.sh: its header lists the records used here.
#include <QDir>
#include <QTest>

#include "shellfixture.h"
#include "tappableentry.h"
#include "views.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

namespace {
const QStringList kBackBar = {"BACK", "<spacer>", "DARK", "LIGHT"};
constexpr int kAnswerTimeoutMs = 15000;

qsizetype threadCount() {
  return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}
}  // namespace

class LookupNetnsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<shellState> s;

  void expectWorking() {
    QCOMPARE(barObjects(s->toolbar), kBackBar);
    QCOMPARE(s->inputEntry->toPlainText(), QString());
    QCOMPARE(s->inputEntry->placeholderText(), kWorking);
    QCOMPARE(s->jobs.size(), size_t{1});
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
  }

 private slots:
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("HOPVANE_TESTNET"))
      QSKIP("needs the test network: run through tests/netns/testnet.sh");
  }
  void init() {
    s = startShell();
    QVERIFY(s);
  }
  void cleanup() { s.reset(); }

  void answersInInputOrder_data() {
    QTest::addColumn<bool>("toIP");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("DNS/PTR") << false << "192.0.2.1 alpha.example"
                             << "192.0.2.1: host1.alpha.example\nalpha.example: 198.51.100.7";
    QTest::newRow("DNS/PTR to IP") << true << "192.0.2.1 alpha.example" << "192.0.2.1\n198.51.100.7";
    // The hosts file answers first, DNS later; the lines keep the input's order.
    QTest::newRow("DNS/PTR failures") << false
        << "nosuch.alpha.invalid 192.0.2.77 alpha.example hostsonly.example"
        << "nosuch.alpha.invalid: lookup nosuch.alpha.invalid: no such host\n"
           "192.0.2.77: PTR record lookup timed out\n"
           "alpha.example: 198.51.100.7\n"
           "hostsonly.example: 203.0.113.10";
    QTest::newRow("DNS/PTR to IP failures") << true
        << "nosuch.alpha.invalid 192.0.2.77 v6only.alpha.example hostsonly.example"
        << "Lookup failed\n192.0.2.77\nLookup failed\n203.0.113.10";
    // Numbers the system would read as addresses are names no host has.
    QTest::newRow("DNS/PTR numeric words") << false << "2024 127.1 alpha.example"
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

  // hang.alpha.example is never answered: BACK must end the run for good.
  void backWhileResolvingWritesNothingLater() {
    const QString typed = "hang.alpha.example 192.0.2.1";
    for (QPushButton* command : {s->buttons.dnsPtr, s->buttons.dnsPtrToIP}) {
      s->inputEntry->setPlainText(typed);
      const qsizetype threadsBefore = threadCount();
      tap(command);
      expectWorking();
      QTest::qWait(300);
      QCOMPARE(s->inputEntry->toPlainText(), QString());  // still working
      tap(s->buttons.back);
      QCOMPARE(s->inputEntry->toPlainText(), typed);
      QCOMPARE(barObjects(s->toolbar), kMainToolbar);
      QWidget* root = s->root;
      // Long enough for the cancelled lookups to answer and any stray update to land.
      QTest::qWait(1500);
      QCOMPARE(s->inputEntry->toPlainText(), typed);
      QCOMPARE(s->inputEntry->placeholderText(), placeHolderText1);
      QCOMPARE(s->root, root);
      // The lookup, display and finishing tasks have ended; only the resolver
      // call for the unanswered name may still wait for glibc's time-out.
      QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore + 1, 5000);
    }
  }
};

QTEST_MAIN(LookupNetnsTest)
#include "lookup_netns_test.moc"
