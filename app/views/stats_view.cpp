#include "views/stats_view.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QWidget>

#include <chrono>

namespace hopvane::shell {

statsView::statsView(QWidget* owner, QWidget* watched)
    : QObject(owner), owner_(owner), watched_(watched), started_(std::chrono::system_clock::now()) {
  // Tooltip events the items' own widgets do not take come up to it.
  watched->installEventFilter(this);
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
  if (watched != watched_) return false;
  if (event->type() == QEvent::ContextMenu) {
    const auto* request = static_cast<QContextMenuEvent*>(event);
    const std::unique_ptr<QMenu> menu = contextMenuAt(request->pos());
    addExportActions(menu.get(), *this, watched_->window());
    // Nothing of this object is touched after the menu: it may have gone.
    menu->exec(request->globalPos());
    return true;
  }
  if (event->type() != QEvent::ToolTip) return false;
  const auto* help = static_cast<QHelpEvent*>(event);
  if (showTipAt(help->pos(), help->globalPos())) return true;
  hideTip();
  return false;
}

}  // namespace hopvane::shell
