/*
 * Turns state changes of targets into a count in the window title, a request for attention, a bell
 * and gathered desktop notices. changed() feeds the gatherer, refreshes the title at once and
 * starts the single-shot timer unless it is already running. On timeout showDue() takes the
 * batches that are due, hands them on, and sets the timer again for what is still gathered. A
 * notice the user closes is reported back to the gatherer by its slot number.
 */
#include "views/alert_center.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>

#include "core/desktop_notifier.h"

namespace hopvane::shell {

namespace {

const QString kCountSeparator = QStringLiteral(" — ");

// One notifier slot per kind, 0 for down and 1 for up. The closed handler maps a slot back through
// this same function, so both directions must stay in step.
int slotOf(Transition::Kind kind) { return kind == Transition::Kind::kDown ? 0 : 1; }

}  // namespace

alertCenter::alertCenter(QWidget* window, QObject* parent)
    : QObject(parent),
      window_(window),
      baseTitle_(baseTitle(window != nullptr ? window->windowTitle() : QString())),
      notifier_(new desktopNotifier(this)) {
  setObjectName(QStringLiteral("alertCenter"));
  due_.setSingleShot(true);
  connect(&due_, &QTimer::timeout, this, &alertCenter::showDue);
  connect(notifier_, &desktopNotifier::activated, this, [this] {
    if (!window_) return;
    if (window_->isMinimized()) window_->showNormal();
    window_->raise();
    window_->activateWindow();
  });
  // A notice the user closed is not updated: the next batch of its kind
  // counts afresh.
  connect(notifier_, &desktopNotifier::closed, this, [this](int slot) {
    gatherer_.Closed(slot == slotOf(Transition::Kind::kDown) ? Transition::Kind::kDown
                                                             : Transition::Kind::kUp);
  });
}

alertCenter::~alertCenter() {
  gatherer_.Stop();
  notifier_->silence();
  if (window_) window_->setWindowTitle(baseTitle_);
}

// Keeps the text before the first separator, so "Ping — 3 down" gives "Ping"; a title without a
// separator comes back whole.
QString alertCenter::baseTitle(const QString& title) {
  return title.section(kCountSeparator, 0, 0);
}

void alertCenter::changed(std::size_t target, const QString& name, const Transition& transition) {
  gatherer_.Add(target, name.toStdString(), transition, AlertGatherer::Clock::now());
  updateTitle();
  // A running timer is left alone: restarting it here would let a steady stream of changes put the
  // notice off again and again.
  if (due_.isActive()) return;
  armForNextDue();
}

void alertCenter::setNoticesOn(bool on) { noticesOn_ = on; }

std::function<void()>& alertCenter::bell() {
  static std::function<void()> ring = [] { QApplication::beep(); };
  return ring;
}

void alertCenter::showDue() {
  for (const AlertBatch& batch : gatherer_.TakeDue(AlertGatherer::Clock::now())) {
    const int slot = slotOf(batch.kind);
    const bool down = batch.kind == Transition::Kind::kDown;
    if (!noticesOn_) {
      // Not shown: the next batch of its kind is not an update of it.
      gatherer_.Closed(batch.id);
      continue;
    }
    if (down && window_ && !window_->isActiveWindow()) QApplication::alert(window_);
    if (down && soundOn_) bell()();
    notifier_->show(
        slot, {down ? QStringLiteral("Hopvane: %1 down").arg(batch.count)
                    : QStringLiteral("Hopvane: %1 up").arg(batch.count),
               QString::fromStdString(AlertText(batch)),
               down ? desktopNotifier::urgency::kCritical : desktopNotifier::urgency::kNormal});
  }
  // The timer is single-shot, so batches not yet due would stay untold without this.
  armForNextDue();
}

void alertCenter::armForNextDue() {
  if (const auto due = gatherer_.NextDue()) {
    // Rounded up so that the timer does not aim before the due time: 1.2 ms left waits 2 ms. A due
    // time already past gives a negative wait, raised to 0 below.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*due - AlertGatherer::Clock::now());
    due_.start(std::max(wait, std::chrono::milliseconds(0)));
  }
}

void alertCenter::updateTitle() {
  if (!window_) return;
  const std::int64_t down = gatherer_.DownNow();
  window_->setWindowTitle(
      down == 0 ? baseTitle_ : baseTitle_ + kCountSeparator + QStringLiteral("%1 down").arg(down));
}

}  // namespace hopvane::shell
