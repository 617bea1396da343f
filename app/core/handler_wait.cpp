#include "core/handler_wait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcutEvent>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <utility>
#include <vector>

namespace hopvane::shell {

namespace {

// Everything below: GUI thread only.
int waitDepth = 0;
std::vector<waitStop> stops;  // one per wait, innermost last

bool isUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::Enter:
    case QEvent::Leave:
      return true;
    default:
      return false;
  }
}

// A shortcut held during a wait, delivered once the held input is replayed:
// to the button it was meant for if that is still shown and enabled, or else
// to the shown button that has the same key now; to none when no bar shown
// has it (a command's key pressed while a handler built another view).
class heldShortcut : public QObject {
 public:
  heldShortcut(QWidget* button, const QShortcutEvent* event)
      : QObject(button->window()),
        button_(qobject_cast<QAbstractButton*>(button)),
        event_(static_cast<QShortcutEvent*>(event->clone())) {}

 protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    deleteLater();
    if (button_ && isShown(button_)) {
      QCoreApplication::sendEvent(button_, event_.get());
      return true;
    }
    auto* window = qobject_cast<QWidget*>(parent());
    if (window == nullptr || event_->isAmbiguous()) return true;
    for (QAbstractButton* other : window->findChildren<QAbstractButton*>())
      if (other->shortcut() == event_->key() && isShown(other)) {
        other->animateClick();
        break;
      }
    return true;
  }

 private:
  static bool isShown(QAbstractButton* button) {
    return button->isVisible() && button->isEnabled();
  }

  QPointer<QAbstractButton> button_;
  std::unique_ptr<QShortcutEvent> event_;
};

// Holds the input addressed to windows while a handler waits, and watches it
// for a tap on a waiting command's stop button. Input is caught where the
// platform hands it to the window, so that on replay Qt's own dispatch (the
// widget under the mouse, the pressed button, focus) runs as for real input.
class inputHold : public QObject {
 public:
  // Low priority: the handler goes on after the wait and posts its own
  // work (layouts of a new bar, widgets to show); a held tap must meet the
  // view that work leaves, as a tap from the platform would.
  ~inputHold() override {
    for (auto& [receiver, event] : held_)
      if (receiver) QCoreApplication::postEvent(receiver, event.release(), Qt::LowEventPriority);
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    // A key that is some button's shortcut never reaches the window as a key:
    // Qt matches it first and sends the button a shortcut event, which waits
    // like the key would have (the stop button's cancels the work at once).
    if (event->type() == QEvent::Shortcut && receiver->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(receiver);
      tapped(widget);
      // Replayed to the bar shown by then, as a held click is: the handler
      // may have replaced the bar its button sat on.
      held_.emplace_back(new heldShortcut(widget, static_cast<QShortcutEvent*>(event)),
                         std::make_unique<QEvent>(QEvent::User));
      return true;
    }
    if (!receiver->isWindowType() || !isUserInput(event->type())) return false;
    watchForStop(static_cast<QWindow*>(receiver), event);
    held_.emplace_back(receiver, event->clone());
    return true;
  }

 private:
  // Follows taps as QAbstractButton does: a left press and release on the
  // same widget, Space pressed and released while it has focus, or Enter on
  // a default push button.
  void watchForStop(QWindow* window, QEvent* event) {
    QWidget* top = nullptr;
    for (const waitStop& stop : stops)
      if (stop.button && stop.button->window()->windowHandle() == window)
        top = stop.button->window();
    if (!top) return;
    // Held clicks move focus only once replayed: keys go where they will land then.
    QWidget* focus = focusMoved_ ? focus_.data() : QApplication::focusWidget();
    if (focus && focus->window() != top) focus = nullptr;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return;
        QWidget* under = top->childAt(mouse->position().toPoint());
        if (event->type() == QEvent::MouseButtonPress) {
          armed_ = under;
          for (QWidget* w = under; w; w = w->parentWidget()) {
            if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
              focus_ = w->focusProxy() ? w->focusProxy() : w;
              focusMoved_ = true;
              break;
            }
          }
        } else if (std::exchange(armed_, nullptr) == under)
          tapped(under);
        return;
      }
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tab moves focus on replay to where this cannot tell.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
          focus_ = nullptr;
          focusMoved_ = true;
        }
        if (!focus || key->isAutoRepeat()) return;
        if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select) {
          if (event->type() == QEvent::KeyPress)
            armed_ = focus;
          else if (std::exchange(armed_, nullptr) == focus)
            tapped(focus);
        } else if (event->type() == QEvent::KeyPress &&
                   (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
          auto* push = qobject_cast<QPushButton*>(focus);
          if (push && (push->autoDefault() || push->isDefault())) tapped(focus);
        }
        return;
      }
      default:
        return;
    }
  }

  // A cancellation is the caller's code and may touch the list: walk a copy.
  static void tapped(QWidget* widget) {
    if (!widget) return;
    for (const waitStop& stop : std::vector<waitStop>(stops))
      if (stop.button == widget && stop.button->isEnabled() && stop.cancel) stop.cancel();
  }

  std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;  // in arrival order
  QPointer<QWidget> armed_;  // pressed, not yet released
  QPointer<QWidget> focus_;  // where a held click or Tab moves focus on replay
  bool focusMoved_ = false;
};

std::unique_ptr<inputHold> hold;

}  // namespace

bool handlerIsWaiting() { return waitDepth > 0; }

namespace detail {

void enterHandlerWait(const waitStop& stop) {
  if (waitDepth++ == 0) {
    hold = std::make_unique<inputHold>();
    QCoreApplication::instance()->installEventFilter(hold.get());
  }
  stops.push_back(stop);
}

void leaveHandlerWait() {
  stops.pop_back();
  // An inner wait ends inside an outer handler: its input waits for that one too.
  if (--waitDepth == 0) hold.reset();  // posts what it held, in order
}

}  // namespace detail

}  // namespace hopvane::shell
