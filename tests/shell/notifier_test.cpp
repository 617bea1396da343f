// Desktop notices against a stand-in notification service on a private
// session bus (the test runs under dbus-run-session): what goes over the
// wire, in-place updates, the default action, and silence without a service.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include "core/desktop_notifier.h"

using namespace hopvane::shell;

namespace {

const QString kServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The service's side of one Notify call, as it arrived.
struct notifyCall {
  QString signature;
  QString appName;
  uint replacesId = 0;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
  int expireMs = 0;
};

}  // namespace

// A notification service as a desktop runs one, on its own bus connection,
// so every call crosses the bus daemon.
class standInService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QList<notifyCall> calls;
  QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};

 public slots:
  // The service's method names are the protocol's.
  QStringList GetCapabilities() { return capabilities; }  // NOLINT(readability-identifier-naming)

  uint Notify(const QString& appName, uint replacesId,  // NOLINT(readability-identifier-naming)
              const QString& /*icon*/, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int expireMs,
              const QDBusMessage& message) {
    calls << notifyCall{
        message.signature(), appName, replacesId, summary, body, actions, hints, expireMs};
    return replacesId != 0 ? replacesId : ++lastId_;
  }

 private:
  uint lastId_ = 40;
};

class NotifierTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (!QDBusConnection::sessionBus().isConnected()) {
      if (qEnvironmentVariable("CI") == QLatin1String("true"))
        QFAIL("needs a session bus: run under dbus-run-session");
      QSKIP("needs a session bus: run under dbus-run-session");
    }
  }

  void init() {
    service_ = std::make_unique<standInService>();
    serviceBus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in")));
    QVERIFY(serviceBus_->registerObject(kPath, service_.get(), QDBusConnection::ExportAllSlots));
    QVERIFY(serviceBus_->registerService(kServiceName));
  }

  void cleanup() {
    serviceBus_->unregisterService(kServiceName);
    serviceBus_->unregisterObject(kPath);
    serviceBus_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
    service_.reset();
  }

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
    QCOMPARE(service_->calls[1].summary, QStringLiteral("2 down"));
    QCOMPARE(service_->calls[1].replacesId, 41u);
    QCOMPARE(service_->calls[2].replacesId, 0u);
    QCOMPARE(service_->calls[2].hints.value(QStringLiteral("urgency")).value<uchar>(), uchar{1});
    QCOMPARE(service_->calls[2].expireMs, -1);

    QSignalSpy closed(&notifier, &desktopNotifier::closed);
    emitSignal(QStringLiteral("NotificationClosed"), {41u, 2u});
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
    emitSignal(QStringLiteral("ActionInvoked"), {99u, QStringLiteral("default")});  // not ours
    emitSignal(QStringLiteral("ActionInvoked"), {41u, QStringLiteral("default")});
    QTRY_COMPARE(activated.size(), 1);
    QTest::qWait(50);
    QCOMPARE(activated.size(), 1);
  }

  // After silence() nothing queued or under way is shown.
  void silenceDropsWhatIsUnderWay() {
    desktopNotifier notifier;
    notifier.show(0, {QStringLiteral("1 down"), QString(), desktopNotifier::urgency::kCritical});
    notifier.silence();
    QTest::qWait(200);
    QVERIFY(service_->calls.isEmpty());
    notifier.show(0, {QStringLiteral("after"), QString(), desktopNotifier::urgency::kNormal});
    QTRY_COMPARE(service_->calls.size(), 1);
    QCOMPARE(service_->calls[0].summary, QStringLiteral("after"));
  }

  // Without a service, or without a session bus, show() returns at once and
  // nothing is said (the test runs with -maxwarnings 0: a warning fails it);
  // a service that starts later gets the next notice.
  void noServiceIsSilence() {
    serviceBus_->unregisterService(kServiceName);
    desktopNotifier notifier;
    notifier.show(0, {QStringLiteral("lost"), QString(), desktopNotifier::urgency::kCritical});
    QTest::qWait(200);

    QVERIFY(serviceBus_->registerService(kServiceName));
    notifier.show(0, {QStringLiteral("later"), QString(), desktopNotifier::urgency::kCritical});
    QTRY_COMPARE(service_->calls.size(), 1);
    QCOMPARE(service_->calls[0].summary, QStringLiteral("later"));

    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("disabled:"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    desktopNotifier unconnected(nullptr, none);
    unconnected.show(0, {QStringLiteral("x"), QString(), desktopNotifier::urgency::kCritical});
    QTest::qWait(50);
    QCOMPARE(service_->calls.size(), 1);
  }

 private:
  void emitSignal(const QString& name, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createSignal(kPath, kServiceName, name);
    message.setArguments(arguments);
    QVERIFY(serviceBus_->send(message));
  }

  std::unique_ptr<standInService> service_;
  std::unique_ptr<QDBusConnection> serviceBus_;
};

QTEST_MAIN(NotifierTest)
#include "notifier_test.moc"
