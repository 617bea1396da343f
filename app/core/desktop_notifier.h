#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

namespace hopvane::shell {

// Notices on the desktop through the notification service of the session
// bus (org.freedesktop.Notifications). Every call is asynchronous: a slow or
// missing service never holds up the window, and without one nothing is
// shown and nothing is said. Each notice has a slot (say, one for "down" and
// one for "up"); a slot's next notice replaces its last in place.
class desktopNotifier : public QObject {
  Q_OBJECT

 public:
  enum class urgency : uchar { kLow = 0, kNormal = 1, kCritical = 2 };
  struct notice {
    QString summary;
    QString body;  // plain text: escaped here when the service reads markup
    urgency level = urgency::kNormal;
  };

  explicit desktopNotifier(QObject* parent = nullptr,
                           const QDBusConnection& bus = QDBusConnection::sessionBus());

  void show(int slot, const notice& what);
  // A question to the service is under way: what it reads, or whether there
  // is one.
  bool askingService() const { return service_ == service::kAsking; }
  // Nothing queued is sent any more, and replies still under way are
  // ignored; show() starts afresh.
  void silence();

 signals:
  // The user chose a notice's default action ("Show").
  void activated();
  // The slot's notice was closed (dismissed, or expired): its next notice
  // is a new one.
  void closed(int slot);

 private slots:
  void actionInvoked(uint id, const QString& action);
  void notificationClosed(uint id, uint reason);

 private:
  struct slotState {
    uint shownId = 0;          // the service's id of the notice shown now
    bool callPending = false;  // a Notify call is under way
    bool hasQueued = false;
    notice queued;  // the newest notice waiting for the call or the capabilities
  };
  enum class service { kUnknown, kAsking, kMarkup, kPlain, kAbsent };

  void askCapabilities();
  void sendQueued();
  void send(int slot);

  QDBusConnection bus_;
  service service_ = service::kUnknown;
  QHash<int, slotState> slots_;
  quint64 generation_ = 0;  // replies from before silence() are ignored
};

}  // namespace hopvane::shell
