/*
 * Shows desktop notices over D-Bus, at most one call in flight per slot. show() queues a notice,
 * which goes out once the service has told its capabilities and the slot's previous call is
 * answered. The id in the reply lets the next notice replace the one on screen, and matches the
 * service's signals to a slot. A generation number makes replies from before silence() count for
 * nothing.
 */
#include "core/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "core/metadata.h"

namespace hopvane::shell {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDefaultAction = QStringLiteral("default");
const QString kAppName = QStringLiteral("Hopvane");

QDBusMessage callOf(const QString& method) {
  // The interface bears the same name as the service, hence kService twice.
  return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

}  // namespace

desktopNotifier::desktopNotifier(QObject* parent, const QDBusConnection& bus)
    : QObject(parent), bus_(bus) {
  if (!bus_.isConnected()) return;
  bus_.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
               SLOT(actionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
               SLOT(notificationClosed(uint, uint)));
}

void desktopNotifier::show(int slot, const notice& what) {
  slotState& state = slots_[slot];
  // A notice still waiting is overwritten: if B and then C arrive while A's call is pending, only
  // C follows A.
  state.queued = what;
  state.hasQueued = true;
  if (!bus_.isConnected()) return;
  switch (service_) {
    case service::kUnknown:
    case service::kAbsent:  // it may have started since
      askCapabilities();
      break;
    case service::kAsking:
      break;
    case service::kMarkup:
    case service::kPlain:
      // While a call is pending its reply handler sends what is queued, because only the reply
      // brings the id to replace.
      if (!state.callPending) send(slot);
      break;
  }
}

void desktopNotifier::silence() {
  // Calls already made hold the old number, so their replies return early and cannot touch the
  // states reset below. shownId is kept, so a notice on screen can still be matched and replaced.
  ++generation_;
  // The pending answer will now be ignored; left at kAsking, show() would wait for it for good.
  if (service_ == service::kAsking) service_ = service::kUnknown;
  for (slotState& state : slots_) {
    state.callPending = false;
    state.hasQueued = false;
  }
}

// Whether the service reads markup in the body decides the escaping, so
// nothing is sent before it has said.
void desktopNotifier::askCapabilities() {
  service_ = service::kAsking;
  auto* watcher =
      new QDBusPendingCallWatcher(bus_.asyncCall(callOf(QStringLiteral("GetCapabilities"))), this);
  const quint64 generation = generation_;
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    if (generation != generation_) return;
    const QDBusPendingReply<QStringList> reply = *watcher;
    if (reply.isError()) {
      // No service: what was to be told is dropped, quietly.
      service_ = service::kAbsent;
      for (slotState& state : slots_) state.hasQueued = false;
      return;
    }
    service_ =
        reply.value().contains(QStringLiteral("body-markup")) ? service::kMarkup : service::kPlain;
    sendQueued();
  });
}

void desktopNotifier::sendQueued() {
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->hasQueued && !it->callPending) send(it.key());
  }
}

void desktopNotifier::send(int slot) {
  slotState& state = slots_[slot];
  state.hasQueued = false;
  state.callPending = true;
  const notice what = state.queued;
  QVariantMap hints;
  // The service expects urgency as a D-Bus byte; an int would be marshalled as another type.
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(what.level)));
  hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(appMetadata().id));
  // A critical notice stays until the user dismisses it.
  const int expireMs = what.level == urgency::kCritical ? 0 : -1;
  QDBusMessage call = callOf(QStringLiteral("Notify"));
  // An id of 0 asks for a new notification, any other replaces that one. An expiry of -1 leaves
  // the duration to the service, 0 means it does not expire.
  call << kAppName << state.shownId << QString::fromLatin1(appMetadata().id) << what.summary
       << (service_ == service::kMarkup ? what.body.toHtmlEscaped() : what.body)
       << QStringList{kDefaultAction, tr("Show")} << hints << expireMs;

  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  const quint64 generation = generation_;
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, slot, generation] {
    watcher->deleteLater();
    if (generation != generation_) return;
    slotState& done = slots_[slot];
    done.callPending = false;
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
      // The service went away: ask again before the next notice.
      service_ = service::kUnknown;
      // Makes the next notice a new one instead of a replacement.
      done.shownId = 0;
      // Only a notice queued during the call is tried again; the one that failed is not.
      if (done.hasQueued) askCapabilities();
      return;
    }
    done.shownId = reply.value();
    if (done.hasQueued) send(slot);
  });
}

void desktopNotifier::actionInvoked(uint id, const QString& action) {
  // 0 marks a slot with nothing shown, so it must not be compared with the slots.
  if (action != kDefaultAction || id == 0) return;
  for (const slotState& state : std::as_const(slots_)) {
    if (state.shownId == id) {
      emit activated();
      return;
    }
  }
}

void desktopNotifier::notificationClosed(uint id, uint /*reason*/) {
  if (id == 0) return;
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->shownId != id) continue;
    // Cleared before the signal, so that a receiver calling show() at once gets a new
    // notification.
    it->shownId = 0;
    emit closed(it.key());
  }
}

}  // namespace hopvane::shell
