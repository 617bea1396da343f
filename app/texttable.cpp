/*
 * Draws a grid of coloured texts in one widget, without a child widget per cell. The cells lie row
 * by row in one vector, so an index alone gives row and column. setCell stores a text and asks for
 * a repaint; the widest text sets the minimum width of every column.
 */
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
  // Only a text wider than the cell's old one asks for a new layout; others just repaint.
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
  // With 14 columns and a widest text of 30 px: 14 * 30 + 13 * 4 = 472 px.
  return {cols_ * cellMinWidth() + (cols_ - 1) * kCellGap,
          rows_ * lineHeight + std::max(0, rows_ - 1) * kCellGap};
}

QRectF textTable::cellRect(int index) const {
  const int lineHeight = QFontMetrics(font()).height();
  // Columns share what the gaps leave: 14 columns in 500 px get (500 - 52) / 14 = 32 px each, and
  // index 16 falls in row 1, column 2.
  const qreal cellWidth = qreal(width() - (cols_ - 1) * kCellGap) / cols_;
  const int row = index / cols_;
  const int col = index % cols_;
  return {col * (cellWidth + kCellGap), qreal(row * (lineHeight + kCellGap)), cellWidth,
          qreal(lineHeight)};
}

void textTable::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int i = 0; i < cellCount(); ++i) {
    const Cell& cell = cells_[static_cast<size_t>(i)];
    if (cell.text.isEmpty()) continue;
    painter.setPen(cell.color);
    painter.drawText(cellRect(i), cellAlignment(), cell.text);
  }
}

void textTable::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

textTable* createTable(int rows, int cols) { return new textTable(rows, cols); }

}  // namespace hopvane::shell
