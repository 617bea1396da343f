#include "texttable.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace hopvane::shell {

namespace {
constexpr int kCellGap = 4;  // room between neighbouring cells
}

textTable::textTable(int rows, int cols, QWidget* parent)
    : QWidget(parent), rows_(rows), cols_(cols), cells_(static_cast<size_t>(rows * cols)) {
  for (Cell& cell : cells_) cell.color = Qt::white;
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void textTable::setCell(int index, const QString& text, const QColor& color) {
  Cell& cell = cells_.at(static_cast<size_t>(index));
  const bool wider = QFontMetrics(font()).horizontalAdvance(text) >
                     QFontMetrics(font()).horizontalAdvance(cell.text);
  cell.text = text;
  cell.color = color;
  if (wider) updateGeometry();
  update();
}

int textTable::cellMinWidth() const {
  const QFontMetrics metrics(font());
  int width = 0;
  for (const Cell& cell : cells_) width = std::max(width, metrics.horizontalAdvance(cell.text));
  return width;
}

QSize textTable::minimumSizeHint() const {
  const int lineHeight = QFontMetrics(font()).height();
  return {cols_ * cellMinWidth() + (cols_ - 1) * kCellGap,
          rows_ * lineHeight + std::max(0, rows_ - 1) * kCellGap};
}

void textTable::paintEvent(QPaintEvent*) {
  if (cols_ <= 0 || rows_ <= 0) return;
  QPainter painter(this);
  const int lineHeight = QFontMetrics(font()).height();
  // Equal columns share the width, as a grid layout would size its cells.
  const qreal cellWidth = qreal(width() - (cols_ - 1) * kCellGap) / cols_;
  for (int i = 0; i < cellCount(); ++i) {
    const Cell& cell = cells_[static_cast<size_t>(i)];
    if (cell.text.isEmpty()) continue;
    const int row = i / cols_;
    const int col = i % cols_;
    const QRectF rect(col * (cellWidth + kCellGap), row * (lineHeight + kCellGap), cellWidth, lineHeight);
    painter.setPen(cell.color);
    painter.drawText(rect, cellAlignment(), cell.text);
  }
}

void textTable::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

textTable* createTable(int rows, int cols) { return new textTable(rows, cols); }

}  // namespace hopvane::shell
