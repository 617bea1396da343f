#include "core/keyboard_menu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QRect>
#include <QVariant>
#include <QWidget>

namespace hopvane::shell {

namespace {

class keyboardMenus : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    QWidget* focus = QApplication::focusWidget();
    // Seen once, where the key is delivered first: the focus widget.
    if (receiver != focus || key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier)
      return false;
    // Where the text cursor is, as for the Menu key; the middle of anything else.
    const QRect cursor = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QPoint at = cursor.isValid() && focus->rect().contains(cursor.center())
                          ? cursor.center()
                          : focus->rect().center();
    // The event travels up from the focus widget until one takes it, as Qt's does.
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at),
                           key->modifiers());
    QApplication::sendEvent(focus, &menu);
    return true;
  }
};

}  // namespace

void installKeyboardMenus(QApplication& app) { app.installEventFilter(new keyboardMenus(&app)); }

}  // namespace hopvane::shell
