// The program's own theme: two six-colour palettes, one embedded font and its size.
// Everything the theme does not name is left to the style's default palette.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <atomic>
#include <map>
#include <optional>
#include <string>

class QApplication;

namespace hopvane::shell {

using colorMap = std::map<std::string, QColor>;

// The six colour names, both palettes hold exactly these.
colorMap defaultDarkColors();
colorMap defaultLightColors();

class myTheme {
 public:
  // fontData: a TrueType face; it is registered with Qt's font database here.
  myTheme(const QByteArray& fontData, float fontSize, colorMap darkColors, colorMap lightColors);

  // The active palette's colour for one of the six names, or nothing: the
  // caller then keeps the style's default for that role.
  std::optional<QColor> Color(const std::string& name) const;
  // One regular face for every text style: bold and monospace included.
  QFont Font(const QFont& style = QFont()) const;
  float Size(const std::string& name, float defaultSize) const;
  void SetDark(bool value) { dark_.store(value); }
  bool isDark() const { return dark_.load(); }

  // The style's palette with the six names mapped onto Qt's roles.
  QPalette palette(const QPalette& stylePalette) const;
  // For menus and tool tips: their background is menuBackground, their text
  // the foreground, and disabled entries are drawn dimmer than enabled ones.
  QPalette menuPalette(const QPalette& stylePalette) const;
  // Applies font, palettes and entry border to the whole application.
  void install(QApplication& app) const;

  const QString& fontFamily() const { return family_; }

 private:
  QString family_;
  const float fontSize_;
  const colorMap darkColors_;
  const colorMap lightColors_;
  std::atomic<bool> dark_{false};
};

}  // namespace hopvane::shell
