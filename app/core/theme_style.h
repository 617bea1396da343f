// Fusion with the theme's flat faces: push buttons in the button colour and
// menus in their own background, instead of Fusion's gradients and the input
// background it lightens for menus.
#pragma once

#include <QProxyStyle>

namespace hopvane::shell {

class themeStyle : public QProxyStyle {
  Q_OBJECT
 public:
  themeStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
};

}  // namespace hopvane::shell
