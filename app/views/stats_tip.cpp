/*
 * Draws a small tooltip window whose content comes from a callback, asked again on each timer
 * tick. Showing the tip stores the callback, fetches content, measures it, places the window and
 * starts the timer, in that order because the size depends on the content. Measuring, painting and
 * locating the strip each work out the same vertical layout from the same constants, so a change
 * of spacing in one must be made in the others. While the tip is up it watches the whole
 * application's events to decide when to close, and hiding it ends both the watching and the
 * timer.
 */
#include "views/stats_tip.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolTip>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "views/figure_lines.h"

namespace hopvane::shell {

namespace {

constexpr int kMargin = 8;
constexpr int kGraphWidth = 360;
constexpr int kGraphHeight = 90;
constexpr int kAxisGap = 4;
constexpr int kStripGap = 8;
// Losses are red and drawn as crosses: they differ from replies by shape too.
const QColor kLossMark(255, 0, 0);
constexpr auto kGraphSpan = std::chrono::minutes(15);

}  // namespace

std::optional<dayStrip> stripOf(const MinuteHistory& minutes) {
  const std::vector<MinuteBucket> buckets = minutes.Buckets();
  return dayStrip::of(buckets, minutes.Truncated());
}

statsTip::statsTip(QWidget* owner) : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint) {
  // Showing the tip leaves the keyboard focus where it was, so keys keep going to the view
  // beneath; the application-wide filter is how the tip notices them.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setObjectName(QStringLiteral("statsTip"));
  refresh_.setInterval(kRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, &statsTip::refresh);
}

void statsTip::showFor(std::function<tipContent()> source, QPoint globalPos, QRect area) {
  source_ = std::move(source);
  area_ = area;
  // Must come before sizeHint() below, which measures content_.
  refresh();
  // Below and right of the pointer, kept on its screen.
  QPoint at = globalPos + QPoint(12, 16);
  if (const QScreen* screen = QGuiApplication::screenAt(globalPos)) {
    const QRect room = screen->availableGeometry();
    const QSize size = sizeHint();
    // The inner max keeps clamp's upper bound from falling below its lower one, which would be
    // undefined, when the tip is wider than the screen. With room from 0 to 1919 and a tip 376
    // wide, a pointer at 1800 asks for 1812 and gets 1543.
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - size.width())));
    if (at.y() + size.height() > room.bottom()) at.setY(globalPos.y() - size.height() - 4);
  }
  move(at);
  // A tip that is already up just moves to the new item; its event filter stays installed until
  // hideEvent() removes it.
  if (!isVisible()) {
    qApp->installEventFilter(this);
    show();
  }
  refresh_.start();
}

void statsTip::refresh() {
  // Calling an empty std::function would throw, so a refresh before the first showFor() does
  // nothing.
  if (!source_) return;
  content_ = source_();
  resize(sizeHint());
  update();
}

QSize statsTip::sizeHint() const {
  const QFontMetrics fm(font());
  QFont bold = font();
  bold.setBold(true);
  int width = QFontMetrics(bold).horizontalAdvance(content_.title);
  for (const QString& line : content_.lines) width = std::max(width, fm.horizontalAdvance(line));
  int height = fm.height() * (1 + static_cast<int>(content_.lines.size()));
  if (content_.graph) {
    width = std::max(width, kGraphWidth);
    // From top to bottom: a gap, the plot, a gap, and one text row for the time labels that
    // paintGraph() draws below its area.
    height += kAxisGap + kGraphHeight + kAxisGap + fm.height();
  }
  if (content_.strip) {
    width = std::max(width, stripOuterWidth(fm, *content_.strip));
    height += kStripGap + stripHeight(fm, content_.stripDrawn);
  }
  return {width + 2 * kMargin, height + 2 * kMargin};
}

void statsTip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The theme's tooltip colours, as they are now: a switch of palette shows
  // at the next refresh.
  const QPalette pal = QToolTip::palette();
  painter.fillRect(rect(), pal.color(QPalette::ToolTipBase));
  painter.setPen(pal.color(QPalette::ToolTipText));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  const QFontMetrics fm(font());
  // drawText() takes a baseline, not a top edge, so y starts one ascent below the margin and ends
  // on the last line's baseline.
  int y = kMargin + fm.ascent();
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.drawText(kMargin, y, content_.title);
  painter.setFont(font());
  for (const QString& line : content_.lines) {
    y += fm.height();
    painter.drawText(kMargin, y, line);
  }
  if (content_.graph) {
    // Adding the descent turns the last baseline into the bottom of the text block, the same
    // height that stripArea() reaches by counting lines.
    const int top = y + fm.descent() + kAxisGap;
    paintGraph(painter, QRect(kMargin, top, width() - 2 * kMargin, kGraphHeight));
  }
  if (content_.strip)
    paintDayStrip(painter, stripArea(), *content_.strip, content_.stripDrawn,
                  stripInk::of(pal.color(QPalette::ToolTipText), pal.color(QPalette::ToolTipBase)));
}

QRect statsTip::stripArea() const {
  if (!content_.strip) return {};
  const QFontMetrics fm(font());
  int top = kMargin + fm.height() * (1 + static_cast<int>(content_.lines.size()));
  if (content_.graph) top += kAxisGap + kGraphHeight + kAxisGap + fm.height();
  return {kMargin, top + kStripGap, width() - 2 * kMargin, stripHeight(fm, content_.stripDrawn)};
}

// Goes over the history once to find the scale, then again to draw. Samples before the left edge
// are skipped each time, so an old spike outside the window does not flatten the curve.
void statsTip::paintGraph(QPainter& painter, QRect area) const {
  const QColor ink = QToolTip::palette().color(QPalette::ToolTipText);
  const QFontMetrics fm(font());
  const WallTime right = content_.now;
  WallTime left = right - kGraphSpan;
  std::int64_t highest = 0;
  for (const HistorySample& sample : content_.history) {
    if (sample.at < left) continue;
    if (sample.roundTrip) highest = std::max(highest, *sample.roundTrip);
  }
  // A short history fills the width instead of a corner of it.
  const auto firstShown = std::find_if(content_.history.begin(), content_.history.end(),
                                       [&](const HistorySample& s) { return s.at >= left; });
  if (firstShown != content_.history.end()) left = std::max(left, firstShown->at);
  // Keeps the span at ten seconds or more, so xOf never divides by zero when the only sample is as
  // new as `now`. A first sample 3 s old is then drawn at 70% of the width.
  if (right - left < std::chrono::seconds(10)) left = right - std::chrono::seconds(10);

  const double top = niceCeiling(static_cast<double>(highest) / 1e6);  // ms
  const QString topLabel = QStringLiteral("%1 ms").arg(top);
  const int labelWidth = fm.horizontalAdvance(topLabel) + kAxisGap;
  const QRect plot(area.left() + labelWidth, area.top(), area.width() - labelWidth, area.height());
  const double span = std::chrono::duration<double>(right - left).count();
  auto xOf = [&](WallTime at) {
    return plot.left() + plot.width() * std::chrono::duration<double>(at - left).count() / span;
  };
  // Screen y grows downwards, so the value is subtracted from the bottom: with top at 20 ms, a 5
  // ms reply sits a quarter of the way up.
  auto yOf = [&](std::int64_t ns) { return plot.bottom() - plot.height() * (ns / 1e6) / top; };

  painter.setPen(ink);
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());
  painter.drawLine(plot.bottomLeft(), plot.topLeft());
  painter.drawText(area.left(), plot.top() + fm.ascent(), topLabel);
  painter.drawText(area.left(), plot.bottom(), QStringLiteral("0"));
  const int timeLine = plot.bottom() + kAxisGap + fm.ascent();
  painter.drawText(plot.left(), timeLine, clockTime(left));
  const QString rightLabel = clockTime(right);
  painter.drawText(plot.right() - fm.horizontalAdvance(rightLabel), timeLine, rightLabel);

  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath line;
  // True while the last sample drawn was a reply. A loss clears it, so the next reply starts a new
  // stretch and no line bridges the gap: reply, reply, loss, reply gives one segment, a cross and
  // a lone point.
  bool open = false;
  for (const HistorySample& sample : content_.history) {
    if (sample.at < left) continue;
    const double x = xOf(sample.at);
    if (!sample.roundTrip) {
      open = false;
      painter.setPen(QPen(kLossMark, 1.5));
      // A loss has no round trip to place it by, so its cross sits just above the time axis.
      const double y = plot.bottom() - 4;
      painter.drawLine(QPointF(x - 3, y - 3), QPointF(x + 3, y + 3));
      painter.drawLine(QPointF(x - 3, y + 3), QPointF(x + 3, y - 3));
      continue;
    }
    const QPointF point(x, yOf(*sample.roundTrip));
    if (open) {
      line.lineTo(point);
    } else {
      line.moveTo(point);
      open = true;
    }
  }
  // A cosmetic pen of 1 px: Qt strokes it directly, where a wider one goes
  // through the path stroker, 15 to 20 ms for the 1,024 points of a full graph.
  QPen linePen(ink, 1);
  linePen.setCosmetic(true);
  painter.setPen(linePen);
  painter.drawPath(line);
  // A dot on every reply: one between two losses has no line to show it.
  painter.setBrush(ink);
  painter.setPen(Qt::NoPen);
  for (const HistorySample& sample : content_.history)
    if (sample.at >= left && sample.roundTrip)
      painter.drawEllipse(QPointF(xOf(sample.at), yOf(*sample.roundTrip)), 1.6, 1.6);
}

// Installed on the application, so it sees events meant for other objects. It returns false
// throughout: the click or key that closes the tip still reaches its target.
bool statsTip::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseMove:
      if (!area_.contains(static_cast<QMouseEvent*>(event)->globalPosition().toPoint())) hide();
      break;
    case QEvent::Leave:
      // Leave also comes when the pointer passes from one child widget to another; only leaving a
      // whole window counts here.
      if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) hide();
      break;
    case QEvent::ShortcutOverride:
      // Escape closes the tip, as for any tooltip, rather than the view
      // (it is the result bar's key too).
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Accepting tells Qt to treat Escape as an ordinary key press instead of firing a shortcut
        // bound to it.
        event->accept();
        hide();
      }
      break;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::WindowDeactivate:
      hide();
      break;
    default:
      break;
  }
  return false;
}

// Runs however the tip was hidden, so the cleanup sits here and not in each branch of
// eventFilter(). With the timer stopped, ticks no longer call source_.
void statsTip::hideEvent(QHideEvent* event) {
  refresh_.stop();
  qApp->removeEventFilter(this);
  QWidget::hideEvent(event);
}

}  // namespace hopvane::shell
