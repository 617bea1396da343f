#include "widgets/vbox_center.h"

#include <QtMath>

namespace hopvane::shell {

vBoxCenter::vBoxCenter(float verticalGap, QWidget* parent)
    : QLayout(parent), verticalGap_(verticalGap) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

vBoxCenter::~vBoxCenter() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void vBoxCenter::addItem(QLayoutItem* item) { items_.append(item); }

void vBoxCenter::insertWidget(int index, QWidget* widget) {
  addChildWidget(widget);
  items_.insert(index >= 0 && index <= items_.size() ? index : items_.size(),
                new QWidgetItem(widget));
  invalidate();
}

QLayoutItem* vBoxCenter::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* vBoxCenter::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

void vBoxCenter::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  qreal y = rect.y();
  for (QLayoutItem* item : std::as_const(items_)) {
    if (item->isEmpty()) continue;  // hidden widgets take no room
    item->setGeometry(QRect(rect.x(), qRound(y), rect.width(), item->minimumSize().height()));
    // Asked again: a resize to full width may change what the object needs.
    y += item->minimumSize().height() + verticalGap_;
  }
}

QSize vBoxCenter::minimumSize() const {
  int width = 0;
  qreal height = 0;
  int shown = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize min = item->minimumSize();
    width = qMax(width, min.width());
    height += min.height();
    ++shown;
  }
  if (shown > 1) height += verticalGap_ * (shown - 1);
  return {width, qCeil(height)};
}

}  // namespace hopvane::shell
