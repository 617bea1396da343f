// A notification service as a desktop runs one, for the tests of desktop
// notices: registered on a bus connection of its own, so every call crosses
// the bus daemon, and keeping each Notify call as it arrived.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

#include <memory>

namespace hopvane::shell::testing {

// These tests talk to a bus: by hand without one they skip, under CI they
// fail (the test stage runs them under dbus-run-session). A macro, since
// QSKIP and QFAIL return from the test function.
#define HOPVANE_REQUIRE_SESSION_BUS()                             \
  do {                                                            \
    if (!QDBusConnection::sessionBus().isConnected()) {           \
      if (qEnvironmentVariable("CI") == QLatin1String("true"))    \
        QFAIL("needs a session bus: run under dbus-run-session"); \
      QSKIP("needs a session bus: run under dbus-run-session");   \
    }                                                             \
  } while (false)

const QString kNotificationsName = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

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

class standInService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QList<notifyCall> calls;
  QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};

  // Takes the service's name on a connection of its own; false if it cannot.
  // The connection stays open for the process: closing it deletes its
  // private part on Qt's D-Bus thread, which then still reaches back into
  // the object registered on it (ThreadSanitizer reported it).
  bool start() {
    bus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in")));
    return bus_->registerObject(kNotificationsPath, this, QDBusConnection::ExportAllSlots) &&
           bus_->registerService(kNotificationsName);
  }
  ~standInService() override {
    if (!bus_) return;
    bus_->unregisterService(kNotificationsName);
    bus_->unregisterObject(kNotificationsPath);
  }
  QDBusConnection& bus() { return *bus_; }

  // Sends one of the service's signals (ActionInvoked, NotificationClosed).
  bool emitSignal(const QString& name, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createSignal(kNotificationsPath, kNotificationsName, name);
    message.setArguments(arguments);
    return bus_->send(message);
  }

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
  std::unique_ptr<QDBusConnection> bus_;
};

}  // namespace hopvane::shell::testing
