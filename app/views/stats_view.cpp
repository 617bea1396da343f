#include "views/stats_view.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

#include <chrono>

namespace hopvane::shell {

statsView::statsView(QWidget* owner, QWidget* watched)
    : QObject(owner), owner_(owner), watched_(watched), started_(std::chrono::system_clock::now()) {
  // Tooltip events the items' own widgets do not take come up to it.
  watched->installEventFilter(this);
  // Keys, and menus asked for by keys, go to the owner when it has the focus.
  if (owner != watched) owner->installEventFilter(this);
}

// The tip is a window of its own, parented to the owner, which can outlive
// the view (a ping view's content is kept for the next one).
statsView::~statsView() { delete tip_.data(); }

void statsView::showTipFor(std::function<tipContent()> source, QPoint globalPos, QRect area) {
  if (!tip_) tip_ = new statsTip(owner_);
  tip_->showFor(std::move(source), globalPos, area);
}

void statsView::hideTip() {
  if (tip_) tip_->hide();
}

std::unique_ptr<QMenu> statsView::contextMenuAt(QPoint) const { return std::make_unique<QMenu>(); }

bool statsView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != watched_ && watched != owner_) return false;
  if (event->type() == QEvent::KeyPress) {
    // Ctrl+F1 shows a tooltip from the keyboard, as on other desktops.
    const auto* key = static_cast<QKeyEvent*>(event);
    return key->key() == Qt::Key_F1 && key->modifiers() == Qt::ControlModifier && showTipOfFocus();
  }
  if (event->type() == QEvent::ContextMenu) {
    const auto* request = static_cast<QContextMenuEvent*>(event);
    // The owner's own menu requests (pointer on its frame) are its own.
    if (watched != watched_ && request->reason() != QContextMenuEvent::Keyboard) return false;
    const QPoint pos =
        watched == watched_ ? request->pos() : watched_->mapFrom(owner_, request->pos());
    const std::unique_ptr<QMenu> menu = contextMenuAt(pos);
    addExportActions(menu.get(), *this, watched_->window());
    // Nothing of this object is touched after the menu: it may have gone.
    menu->exec(request->globalPos());
    return true;
  }
  if (watched != watched_ || event->type() != QEvent::ToolTip) return false;
  const auto* help = static_cast<QHelpEvent*>(event);
  if (showTipAt(help->pos(), help->globalPos())) return true;
  hideTip();
  return false;
}

}  // namespace hopvane::shell
