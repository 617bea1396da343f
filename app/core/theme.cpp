/*
 * Turns named colours, one font and a text size into Qt palettes and applies them to the
 * application. Color picks the dark or light map by the flag that SetDark stores, palette maps
 * those names onto roles, menuPalette builds on that result, and install applies both together
 * with the font. SetDark changes only the flag, so install has to run again before widgets take
 * the other colours.
 */
#include "core/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyle>
#include <QToolTip>

#include "widgets/tappable_entry.h"

namespace hopvane::shell {

colorMap defaultDarkColors() {
  return {{"background", QColor(0x00, 0x00, 0x00)},  {"foreground", QColor(0xFF, 0xFF, 0xFF)},
          {"button", QColor(0x19, 0x19, 0x19)},      {"inputBackground", QColor(0x19, 0x19, 0x19)},
          {"inputBorder", QColor(0x23, 0x23, 0x23)}, {"menuBackground", QColor(0x00, 0x00, 0x00)}};
}

colorMap defaultLightColors() {
  return {{"background", QColor(0xFF, 0xFF, 0xFF)},  {"foreground", QColor(0x00, 0x00, 0x00)},
          {"button", QColor(0xF0, 0xF0, 0xF0)},      {"inputBackground", QColor(0xF0, 0xF0, 0xF0)},
          {"inputBorder", QColor(0xF0, 0xF0, 0xF0)}, {"menuBackground", QColor(0xFF, 0xFF, 0xFF)}};
}

myTheme::myTheme(const QByteArray& fontData, float fontSize, colorMap darkColors,
                 colorMap lightColors)
    : fontSize_(fontSize),
      darkColors_(std::move(darkColors)),
      lightColors_(std::move(lightColors)) {
  // A face Qt cannot load gives id -1 and no families, so family_ stays empty and Font relies on
  // its sans-serif hint.
  const int id = QFontDatabase::addApplicationFontFromData(fontData);
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (!families.isEmpty()) family_ = families.front();
}

std::optional<QColor> myTheme::Color(const std::string& name) const {
  const colorMap& colors = isDark() ? darkColors_ : lightColors_;
  if (auto it = colors.find(name); it != colors.end()) return it->second;
  return std::nullopt;
}

QFont myTheme::Font(const QFont&) const {
  QFont font(family_);
  // The cast truncates, so 13.9 becomes 13 pixels; a size below 1 would become 0, which Qt does
  // not accept.
  font.setPixelSize(static_cast<int>(Size("text", fontSize_)));
  font.setStyleHint(QFont::SansSerif);
  return font;
}

float myTheme::Size(const std::string& name, float defaultSize) const {
  return name == "text" ? fontSize_ : defaultSize;
}

QPalette myTheme::palette(const QPalette& stylePalette) const {
  QPalette p = stylePalette;
  // A name missing from the active map leaves its roles as the style set them.
  auto set = [&](const char* name, std::initializer_list<QPalette::ColorRole> roles) {
    if (auto c = Color(name))
      for (QPalette::ColorRole role : roles) p.setColor(QPalette::All, role, *c);
  };
  set("background", {QPalette::Window});
  set("foreground", {QPalette::WindowText, QPalette::Text, QPalette::ButtonText});
  set("button", {QPalette::Button});
  set("inputBackground", {QPalette::Base});
  set("menuBackground", {QPalette::ToolTipBase});
  // The style's placeholder grey is unreadable on a dark input: dim the text colour instead.
  if (auto fg = Color("foreground")) {
    QColor placeholder = *fg;
    // 160 of 255 leaves the text about 63% opaque, so it mixes with the input's background in
    // either palette.
    placeholder.setAlpha(160);
    p.setColor(QPalette::All, QPalette::PlaceholderText, placeholder);
  }
  return p;
}

QPalette myTheme::menuPalette(const QPalette& stylePalette) const {
  QPalette p = palette(stylePalette);
  const auto background = Color("menuBackground");
  const auto foreground = Color("foreground");
  // With either colour missing there is no pair to blend, so menus get the ordinary palette.
  if (!background || !foreground) return p;
  for (QPalette::ColorRole role :
       {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::ToolTipBase})
    p.setColor(QPalette::All, role, *background);
  // Half way to the background: dimmer than enabled text in either palette.
  const QColor dimmed = QColor::fromRgbF((foreground->redF() + background->redF()) / 2,
                                         (foreground->greenF() + background->greenF()) / 2,
                                         (foreground->blueF() + background->blueF()) / 2);
  for (QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText}) {
    // All covers the Disabled group too, so the dimmed colour has to be set after it or it would
    // be overwritten.
    p.setColor(QPalette::All, role, *foreground);
    p.setColor(QPalette::Disabled, role, dimmed);
  }
  return p;
}

void myTheme::install(QApplication& app) const {
  app.setFont(Font());
  // Starts from the style's own palette, not the application's current one, so colours from an
  // earlier install do not carry over.
  const QPalette standard = app.style()->standardPalette();
  app.setPalette(palette(standard));
  // Menus are windows of their own: a class palette reaches every one,
  // including the entry's context menu that Qt builds at each right click.
  const QPalette menus = menuPalette(standard);
  app.setPalette(menus, "QMenu");
  QToolTip::setPalette(menus);
  tappableEntry::setBorderColor(Color("inputBorder").value_or(QColor()));
}

}  // namespace hopvane::shell
