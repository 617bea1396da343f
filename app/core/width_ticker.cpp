#include "core/width_ticker.h"

#include <QLabel>
#include <QLayout>
#include <QWidget>

#include "core/handler_wait.h"
#include "core/shell_state.h"

namespace hopvane::shell {

namespace {
constexpr const char* kRulerProperty = "hopvaneRuler";
}  // namespace

QLabel* newRulerLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setProperty(kRulerProperty, true);
  return label;
}

long long rulerLength(float w) {
  const float n = w * 0.125f;
  return n >= 0 ? static_cast<long long>(n) : 0;
}

void relengthenRulers(QWidget* content, float w) {
  const QString ruler(static_cast<qsizetype>(rulerLength(w)), QLatin1Char('#'));
  QLayout* layout = content->layout();
  // Direct children only: labels nested in containers, text cells and entries are not rulers.
  for (int i = 0; i < layout->count(); ++i) {
    auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget());
    if (label && label->property(kRulerProperty).toBool()) label->setText(ruler);
  }
}

widthTicker::widthTicker(shellState& s, QObject* parent) : QObject(parent), s_(s) {
  // The timer fires on the GUI thread, between handlers, never inside one.
  connect(&timer_, &QTimer::timeout, this, &widthTicker::check);
  timer_.start(kPeriodMs);
}

void widthTicker::check() {
  // A handler waiting for resolution may be halfway through refilling content.
  if (handlerIsWaiting()) return;
  const float w = static_cast<float>(s_.window->width());
  if (w == lastWidth_) return;
  relengthenRulers(s_.content, w);
  lastWidth_ = w;
}

}  // namespace hopvane::shell
