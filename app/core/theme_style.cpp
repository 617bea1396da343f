#include "core/theme_style.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace hopvane::shell {

namespace {

// `from` moved `percent` of the way towards `to`.
QColor blend(const QColor& from, const QColor& to, int percent) {
  auto mix = [&](int a, int b) { return a + (b - a) * percent / 100; };
  return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                mix(from.blue(), to.blue()));
}

void drawButtonFace(const QStyleOption& option, QPainter& painter) {
  const QColor face = option.palette.color(QPalette::Button);
  const QColor text = option.palette.color(QPalette::ButtonText);
  const bool pressed = option.state & (QStyle::State_Sunken | QStyle::State_On);
  painter.fillRect(option.rect, pressed ? blend(face, text, 20) : face);
  // Fusion, too, outlines only a focus that came from the keyboard.
  if ((option.state & QStyle::State_HasFocus) &&
      (option.state & QStyle::State_KeyboardFocusChange)) {
    painter.save();
    painter.setPen(option.palette.color(QPalette::Highlight));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter.restore();
  }
}

void drawMenuPanel(const QStyleOption& option, QPainter& painter) {
  const QColor background = option.palette.color(QPalette::Window);
  painter.fillRect(option.rect, background);
  // A faint edge keeps the menu apart from a window of the same colour.
  painter.save();
  painter.setPen(blend(background, option.palette.color(QPalette::WindowText), 25));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(option.rect.adjusted(0, 0, -1, -1));
  painter.restore();
}

}  // namespace

themeStyle::themeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void themeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
  switch (element) {
    case PE_PanelButtonCommand:
      drawButtonFace(*option, *painter);
      return;
    case PE_PanelMenu:
      drawMenuPanel(*option, *painter);
      return;
    default:
      QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
}

int themeStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const {
  // Etched text draws a disabled entry brighter than an enabled one on a dark menu.
  if (hint == SH_EtchDisabledText) return 0;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace hopvane::shell
