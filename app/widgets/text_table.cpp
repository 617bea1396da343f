#include "widgets/text_table.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace hopvane::shell {

namespace {

constexpr int kCellGap = 4;  // room between neighbouring cells
// Text needs 4.5:1 against its background; the margin keeps anti-aliased
// glyphs above it too.
constexpr double kReadableContrast = 5.0;

double relativeLuminance(const QColor& c) {
  auto linear = [](double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// A grid reads to a screen reader as its name (the block's header) and its
// state, the latter asked of the view when read.
class textTableAccessible : public QAccessibleWidget {
 public:
  explicit textTableAccessible(textTable* table)
      : QAccessibleWidget(table, QAccessible::StaticText) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description) {
      const QString state = static_cast<textTable*>(widget())->stateText();
      if (!state.isEmpty()) return state;
    }
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* textTableFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("hopvane::shell::textTable") && object->isWidgetType())
    return new textTableAccessible(static_cast<textTable*>(object));
  return nullptr;
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor textTable::drawnColor(const QColor& color) const {
  const QColor background = palette().color(backgroundRole());
  // Dark backgrounds keep the exact colours; only a light one needs darker text.
  if (background.lightnessF() < 0.5) return color;
  // A view paints the same two or three colours thousands of times a second.
  static QHash<QPair<QRgb, QRgb>, QRgb> known;
  const QPair<QRgb, QRgb> key(color.rgba(), background.rgba());
  if (const auto found = known.constFind(key); found != known.constEnd())
    return QColor::fromRgba(*found);
  QColor darker = color;
  for (int value = color.value();
       value > 0 && contrastRatio(darker, background) < kReadableContrast; --value)
    darker.setHsv(color.hue(), color.saturation(), value, color.alpha());
  if (known.size() > 256) known.clear();
  known.insert(key, darker.rgba());
  return darker;
}

void textTable::noteResultKind(int kind) {
  const bool changed = lastKind_ && *lastKind_ != kind;
  lastKind_ = kind;
  if (changed && hasFocus()) announceState();
}

void textTable::announceState() {
  QAccessibleEvent event(this, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&event);
  emit stateAnnounced();
}

void textTable::focusInEvent(QFocusEvent* event) {
  // Keyboard focus brings the grid into view, in every scroll container around it.
  for (QWidget* p = parentWidget(); p; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(this, 0, 0);
  // A reader that kept an older description hears the current one.
  announceState();
  update();
  QWidget::focusInEvent(event);
}

void textTable::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

void textTable::keyPressEvent(QKeyEvent* event) {
  const bool down = event->key() == Qt::Key_Down;
  if ((!down && event->key() != Qt::Key_Up) || event->modifiers() != Qt::NoModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  // The neighbour in the focus chain that is a grid too; none past the ends.
  for (QWidget* w = down ? nextInFocusChain() : previousInFocusChain(); w && w != this;
       w = down ? w->nextInFocusChain() : w->previousInFocusChain()) {
    if (w->isWindow()) break;  // the chain went round
    if (qobject_cast<textTable*>(w) && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      break;
    }
  }
  event->accept();
}

textTable::textTable(int rows, int cols, QWidget* parent)
    : QWidget(parent), rows_(rows), cols_(cols), cells_(static_cast<size_t>(rows * cols)) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(textTableFactory);
    return true;
  }();
  (void)factoryInstalled;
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
    painter.setPen(drawnColor(cell.color));
    painter.drawText(cellRect(i), cellAlignment(), cell.text);
  }
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(backgroundRole());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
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
