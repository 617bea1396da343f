#include "widgets/text_table.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>

#include <algorithm>

namespace hopvane::shell {

namespace {
constexpr int kCellGap = 4;  // room between neighbouring cells
}

textTable::textTable(int rows, int cols, QWidget* parent)
    : QWidget(parent), rows_(rows), cols_(cols), cells_(static_cast<size_t>(rows * cols)) {
  for (shownCell& cell : cells_) cell.color = Qt::white;
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void textTable::setCell(int index, const QString& text, const QColor& color) {
  shownCell& cell = cells_.at(static_cast<size_t>(index));
  cell.text = text;
  cell.color = color;
  growWidest(textWidth(text));
  update(cellRect(index).toAlignedRect());
}

void textTable::clearTexts() {
  for (shownCell& cell : cells_) cell.text.clear();
  update();
}

int textTable::textWidth(const QString& text) const {
  if (text.isEmpty()) return 0;
  // Thousands of grids show the same few texts; shaping each anew every
  // second is the costliest part of an update.
  static QFont measured;
  static QHash<QString, int> widths;
  if (font() != measured || widths.size() > 4096) {
    measured = font();
    widths.clear();
  }
  const auto known = widths.constFind(text);
  if (known != widths.constEnd()) return *known;
  const int width = fontMetrics().horizontalAdvance(text);
  widths.insert(text, width);
  return width;
}

void textTable::growWidest(int width) {
  if (width <= widest_) return;
  widest_ = width;
  updateGeometry();
}

QSize textTable::minimumSizeHint() const {
  const int lineHeight = QFontMetrics(font()).height();
  return {cols_ * widest_ + (cols_ - 1) * kCellGap,
          rows_ * lineHeight + std::max(0, rows_ - 1) * kCellGap};
}

QRectF textTable::cellRect(int index) const {
  const int lineHeight = QFontMetrics(font()).height();
  const qreal cellWidth = qreal(width() - (cols_ - 1) * kCellGap) / cols_;
  const int row = index / cols_;
  const int col = index % cols_;
  return {col * (cellWidth + kCellGap), qreal(row * (lineHeight + kCellGap)), cellWidth,
          qreal(lineHeight)};
}

void textTable::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int i = 0; i < cellCount(); ++i) {
    const shownCell& cell = cells_[static_cast<size_t>(i)];
    if (cell.text.isEmpty()) continue;
    painter.setPen(cell.color);
    painter.drawText(cellRect(i), cellAlignment(), cell.text);
  }
}

void textTable::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    // Widths measured in the old font mean nothing in the new one.
    widest_ = 0;
    for (const shownCell& cell : cells_) widest_ = std::max(widest_, textWidth(cell.text));
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

textTable* createTable(int rows, int cols) { return new textTable(rows, cols); }

}  // namespace hopvane::shell
