/*
 * Collects the probe results that were not sent or maybe dropped and paints a text about them in a
 * framed box. A counted result goes through note into trouble_; refreshAt asks that record for the
 * text, and the timer repeats this until the text comes back empty, which stops the timer and
 * hides the widget. Size hints and painting work from the same text_, so the height asked for fits
 * the lines drawn.
 */
#include "views/trouble_notice.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace hopvane::shell {

namespace {

constexpr int kPadding = 4;

}  // namespace

troubleNotice::troubleNotice(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("troubleNotice"));
  setAccessibleDescription(
      QStringLiteral("this computer's own trouble, counted apart from network loss"));
  // As wide as the view, never wider: a long text is cut, not the view widened.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  refresh_.setInterval(kRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, [this] { refreshAt(localTrouble::clock::now()); });
  hide();
}

void troubleNotice::note(probe::Fate fate, int error) {
  if (fate != probe::Fate::kNotSent && fate != probe::Fate::kMaybeDropped) return;
  const auto now = localTrouble::clock::now();
  trouble_.note(now, fate, error);
  // The first of a spell shows at once; the rest wait for the next refresh.
  if (!refresh_.isActive()) {
    // Started before the refresh, because refreshAt stops the timer again when there is no text to
    // show.
    refresh_.start();
    refreshAt(now);
  }
}

void troubleNotice::refreshAt(localTrouble::clock::time_point now) {
  const QString text = localTroubleText(trouble_.within(now));
  // Comes before the comparison: an empty text that was already empty returns on the next line,
  // and the timer would run on.
  if (text.isEmpty()) refresh_.stop();
  if (text == text_) return;
  // Taken while text_ still holds the old text, since lineCount reads it.
  const int linesBefore = lineCount();
  text_ = text;
  setAccessibleName(text_);
  if (text_.isEmpty()) {
    hide();
    return;
  }
  if (lineCount() != linesBefore) updateGeometry();
  if (isHidden()) show();
  update();
}

int troubleNotice::lineCount() const {
  return text_.isEmpty() ? 0 : static_cast<int>(text_.count(QLatin1Char('\n'))) + 1;
}

QColor troubleNotice::textColor() const { return palette().color(QPalette::Text); }

QColor troubleNotice::backgroundColor() const { return palette().color(QPalette::Base); }

QSize troubleNotice::sizeHint() const {
  const QFontMetrics fm(font());
  int width = 0;
  for (const QString& line : text_.split(QLatin1Char('\n')))
    width = std::max(width, fm.horizontalAdvance(line));
  return {width + 2 * kPadding, minimumSizeHint().height()};
}

QSize troubleNotice::minimumSizeHint() const {
  const QFontMetrics fm(font());
  // Two lines at a spacing of 15 ask for 2 * 15 + 2 * 4 = 38; an empty text still counts as one
  // line.
  return {0, std::max(1, lineCount()) * fm.lineSpacing() + 2 * kPadding};
}

void troubleNotice::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The input's colours: set off from the blocks, and switched with the theme.
  painter.fillRect(rect(), backgroundColor());
  painter.setPen(palette().color(QPalette::WindowText));
  // The outline is drawn one pixel past a rectangle's right and bottom, so it is shrunk to stay
  // inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.setPen(textColor());
  const QFontMetrics fm(font());
  const int width = this->width() - 2 * kPadding;
  int y = kPadding;
  for (const QString& line : text_.split(QLatin1Char('\n'))) {
    painter.drawText(QRect(kPadding, y, width, fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(line, Qt::ElideRight, width));
    y += fm.lineSpacing();
  }
}

void troubleNotice::changeEvent(QEvent* event) {
  // Another font changes the height the lines need.
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

}  // namespace hopvane::shell
