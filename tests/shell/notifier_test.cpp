// Desktop notices against a stand-in notification service on a private
// session bus (the test runs under dbus-run-session): what goes over the
// wire, in-place updates, the default action, and silence without a service.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include "core/desktop_notifier.h"
#include "notification_stand_in.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

class NotifierTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { HOPVANE_REQUIRE_SESSION_BUS(); }

  void init() {
    service_ = std::make_unique<standInService>();
    QVERIFY(service_->start());
  }

  void cleanup() { service_.reset(); }

  // Hostile target names: escaped only for a service that reads markup.
  void callOnTheWire_data() {
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QString>("expectedBody");
    const QString hostile = QStringLiteral("<b>x</b>&amp;\"y\" 198.51.100.7");
    QTest::newRow("markup") << true
                            << QStringLiteral(
                                   "&lt;b&gt;x&lt;/b&gt;&amp;amp;&quot;y&quot; 198.51.100.7");
    QTest::newRow("plain") << false << hostile;
  }
  void callOnTheWire() {
    QFETCH(bool, markup);
    QFETCH(QString, expectedBody);
    if (markup) service_->capabilities << QStringLiteral("body-markup");
    desktopNotifier notifier;
    notifier.show(0, {QStringLiteral("1 down"), QStringLiteral("<b>x</b>&amp;\"y\" 198.51.100.7"),
                      desktopNotifier::urgency::kCritical});
    QTRY_COMPARE(service_->calls.size(), 1);

    const notifyCall& call = service_->calls.front();
    QCOMPARE(call.signature, QStringLiteral("susssasa{sv}i"));
    QCOMPARE(call.appName, QStringLiteral("Hopvane"));
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.summary, QStringLiteral("1 down"));
    QCOMPARE(call.body, expectedBody);
    QCOMPARE(call.actions.value(0), QStringLiteral("default"));
    const QVariant level = call.hints.value(QStringLiteral("urgency"));
    QCOMPARE(level.metaType(), QMetaType::fromType<uchar>());
    QCOMPARE(level.value<uchar>(), uchar{2});
    QCOMPARE(call.expireMs, 0);  // a critical notice stays
  }

  // A slot's next notice replaces its last; another slot's is a notice of its
  // own. A notice the user closed is not replaced: the next one is new.
  void slotsUpdateInPlace() {
    desktopNotifier notifier;
    notifier.show(0, {QStringLiteral("1 down"), QString(), desktopNotifier::urgency::kCritical});
    QTRY_COMPARE(service_->calls.size(), 1);
    notifier.show(0, {QStringLiteral("2 down"), QString(), desktopNotifier::urgency::kCritical});
    notifier.show(1, {QStringLiteral("1 up"), QString(), desktopNotifier::urgency::kNormal});
    QTRY_COMPARE(service_->calls.size(), 3);
    // Slot 0's second notice waits for the first call's reply (it needs the
    // id to replace); slot 1's does not. So the two may arrive either way.
    const auto callOf = [this](const QString& summary) {
      for (const notifyCall& call : std::as_const(service_->calls))
        if (call.summary == summary) return call;
      return notifyCall{};
    };
    QCOMPARE(callOf(QStringLiteral("2 down")).replacesId, 41u);
    const notifyCall up = callOf(QStringLiteral("1 up"));
    QCOMPARE(up.summary, QStringLiteral("1 up"));
    QCOMPARE(up.replacesId, 0u);
    QCOMPARE(up.hints.value(QStringLiteral("urgency")).value<uchar>(), uchar{1});
    QCOMPARE(up.expireMs, -1);

    QSignalSpy closed(&notifier, &desktopNotifier::closed);
    QVERIFY(service_->emitSignal(QStringLiteral("NotificationClosed"), {41u, 2u}));
    QTRY_COMPARE(closed.size(), 1);
    QCOMPARE(closed[0][0].toInt(), 0);
    notifier.show(0, {QStringLiteral("3 down"), QString(), desktopNotifier::urgency::kCritical});
    QTRY_COMPARE(service_->calls.size(), 4);
    QCOMPARE(service_->calls[3].replacesId, 0u);
  }

  // Notices shown in a burst, while the service has not yet said what it
  // reads and while a call is under way: the newest is sent, the ones in
  // between are never shown.
  void aBurstSendsTheNewest() {
    desktopNotifier notifier;
    const auto burst = [&notifier](const QString& name) {
      for (int i = 1; i <= 50; ++i)
        notifier.show(0, {QStringLiteral("%1 %2").arg(i).arg(name), QString(),
                          desktopNotifier::urgency::kCritical});
    };
    burst("first");
    QTRY_COMPARE(service_->calls.size(), 1);
    QCOMPARE(service_->calls[0].summary, QStringLiteral("50 first"));
    burst("second");
    QTRY_VERIFY(service_->calls.back().summary == "50 second");
    // "1 second" went out at once if the first call's reply was in by then.
    QVERIFY2(service_->calls.size() <= 3, qPrintable(QString::number(service_->calls.size())));
    QCOMPARE(service_->calls.back().replacesId, 41u);
  }

  void defaultActionOfOursRaises() {
    desktopNotifier notifier;
    QSignalSpy activated(&notifier, &desktopNotifier::activated);
    notifier.show(0, {QStringLiteral("1 down"), QString(), desktopNotifier::urgency::kCritical});
    QTRY_COMPARE(service_->calls.size(), 1);
    QVERIFY(service_->emitSignal(QStringLiteral("ActionInvoked"),
                                 {99u, QStringLiteral("default")}));  // not ours
    QVERIFY(
        service_->emitSignal(QStringLiteral("ActionInvoked"), {41u, QStringLiteral("default")}));
    // Signals come in the order sent: once a later one is heard, both
    // actions have been.
    QSignalSpy closed(&notifier, &desktopNotifier::closed);
    QVERIFY(service_->emitSignal(QStringLiteral("NotificationClosed"), {41u, 2u}));
    QTRY_COMPARE(closed.size(), 1);
    QCOMPARE(activated.size(), 1);
  }

  // After silence() nothing queued or under way is shown.
  void silenceDropsWhatIsUnderWay() {
    desktopNotifier notifier;
    notifier.show(0, {QStringLiteral("1 down"), QString(), desktopNotifier::urgency::kCritical});
    notifier.silence();
    notifier.show(0, {QStringLiteral("after"), QString(), desktopNotifier::urgency::kNormal});
    // Had the first gone out, it would have come first.
    QTRY_COMPARE(service_->calls.size(), 1);
    QCOMPARE(service_->calls[0].summary, QStringLiteral("after"));
  }

  // Without a service, or without a session bus, show() returns at once and
  // nothing is said (the test runs with -maxwarnings 0: a warning fails it);
  // a service that starts later gets the next notice.
  void noServiceIsSilence() {
    service_->bus().unregisterService(kNotificationsName);
    desktopNotifier notifier;
    notifier.show(0, {QStringLiteral("lost"), QString(), desktopNotifier::urgency::kCritical});
    QTRY_VERIFY(!notifier.askingService());  // the bus said there is none

    QVERIFY(service_->bus().registerService(kNotificationsName));
    notifier.show(0, {QStringLiteral("later"), QString(), desktopNotifier::urgency::kCritical});
    QTRY_COMPARE(service_->calls.size(), 1);
    QCOMPARE(service_->calls[0].summary, QStringLiteral("later"));

    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("disabled:"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    desktopNotifier unconnected(nullptr, none);
    unconnected.show(0, {QStringLiteral("x"), QString(), desktopNotifier::urgency::kCritical});
    QVERIFY(!unconnected.askingService());  // nothing under way to wait for
    QCoreApplication::processEvents();
    QCOMPARE(service_->calls.size(), 1);
  }

 private:
  std::unique_ptr<standInService> service_;
};

QTEST_MAIN(NotifierTest)
#include "notifier_test.moc"
