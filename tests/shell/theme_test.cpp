// The theme as drawn: the pixels of a toolbar button, the entry's context menu
// and a tool tip, in both palettes.
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/theme.h"
#include "shell_fixture.h"
#include "widgets/tappable_entry.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

namespace {

// How far a pixel stands out from the background: the largest channel difference.
int contrast(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

// The strongest ink in `area` of `image`, measured against `background`.
int strongestInk(const QImage& image, const QRect& area, const QColor& background) {
  int strongest = 0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      strongest = std::max(strongest, contrast(image.pixelColor(x, y), background));
  return strongest;
}

// Pixels of the image's outer `band` rows and columns that are not `colour`.
int offBorder(const QImage& image, int band, const QColor& colour) {
  int off = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const bool border =
          x < band || y < band || x >= image.width() - band || y >= image.height() - band;
      if (border && image.pixelColor(x, y) != colour) ++off;
    }
  return off;
}

double share(const QImage& image, const QColor& colour) {
  int same = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == colour) ++same;
  return double(same) / (image.width() * image.height());
}

QAction* actionNamed(QMenu& menu, const QString& prefix) {
  for (QAction* action : menu.actions())
    if (action->text().remove('&').startsWith(prefix)) return action;
  return nullptr;
}

}  // namespace

class ThemeTest : public QObject {
  Q_OBJECT
  std::unique_ptr<shellState> s;

  QColor color(const char* name) const { return *s->theme->Color(name); }

  // Switches to the row's palette and waits until the button shows it.
  void usePalette(bool dark) {
    tap(dark ? s->buttons.dark : s->buttons.light);
    QTRY_COMPARE(s->buttons.parser->palette().color(QPalette::Button), color("button"));
  }

  static void palettes() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
  }

 private slots:
  void init() {
    s = startShell();
    QVERIFY(s);
  }
  void cleanup() { s.reset(); }

  void buttonFaceIsFlatInTheButtonColour_data() { palettes(); }
  void buttonFaceIsFlatInTheButtonColour() {
    QFETCH(bool, dark);
    usePalette(dark);
    QPushButton* button = s->buttons.parser;
    const QImage face = button->grab().toImage();
    // No gradient and no outline: the whole rim is the button colour, and so
    // is most of the face around the label.
    QCOMPARE(offBorder(face, 3, color("button")), 0);
    QVERIFY2(share(face, color("button")) > 0.6,
             qPrintable(QString::number(share(face, color("button")))));
    QCOMPARE(strongestInk(face, face.rect(), color("button")),
             contrast(color("foreground"), color("button")));
  }

  void pressedAndFocusedButtonsShowIt_data() { palettes(); }
  void pressedAndFocusedButtonsShowIt() {
    QFETCH(bool, dark);
    usePalette(dark);
    QPushButton* button = s->buttons.license;
    const QPoint corner(2, 2);

    button->setDown(true);
    const QColor pressed = button->grab().toImage().pixelColor(corner);
    button->setDown(false);
    QVERIFY2(contrast(pressed, color("button")) >= 20, qPrintable(pressed.name()));
    QCOMPARE(button->grab().toImage().pixelColor(corner), color("button"));

    // Focus reached from the keyboard is outlined.
    s->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s->window));
    s->window->setAttribute(Qt::WA_KeyboardFocusChange);
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasFocus());
    const QImage focused = button->grab().toImage();
    QCOMPARE(focused.pixelColor(0, focused.height() / 2),
             button->palette().color(QPalette::Highlight));
    QCOMPARE(focused.pixelColor(corner), color("button"));
  }

  void contextMenuInMenuColours_data() { palettes(); }
  void contextMenuInMenuColours() {
    QFETCH(bool, dark);
    usePalette(dark);
    QGuiApplication::clipboard()->setText(QStringLiteral("192.0.2.1"));
    s->inputEntry->setPlainText(QStringLiteral("198.51.100.7"));
    // The menu Qt shows on a right click in the entry; nothing selected, no undo.
    std::unique_ptr<QMenu> menu(s->inputEntry->createStandardContextMenu());
    menu->popup(s->inputEntry->mapToGlobal(QPoint(40, 40)));
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    const QImage image = menu->grab().toImage();

    const QColor background = color("menuBackground");
    QVERIFY2(share(image, background) > 0.7, qPrintable(QString::number(share(image, background))));
    QAction* paste = actionNamed(*menu, QStringLiteral("Paste"));
    QAction* copy = actionNamed(*menu, QStringLiteral("Copy"));
    QVERIFY(paste && copy);
    QVERIFY(paste->isEnabled());
    QVERIFY(!copy->isEnabled());
    // Enabled text in the foreground colour, disabled text clearly dimmer.
    const int full = contrast(color("foreground"), background);
    const int enabled = strongestInk(image, menu->actionGeometry(paste), background);
    const int disabled = strongestInk(image, menu->actionGeometry(copy), background);
    QCOMPARE(enabled, full);
    QVERIFY2(disabled > 0 && disabled < full * 3 / 4,
             qPrintable(QStringLiteral("%1 of %2").arg(disabled).arg(full)));
    menu->close();
  }

  void toolTipInMenuColours_data() { palettes(); }
  void toolTipInMenuColours() {
    QFETCH(bool, dark);
    usePalette(dark);
    QToolTip::showText(s->buttons.parser->mapToGlobal(QPoint(4, 4)), QStringLiteral("Parse"),
                       s->buttons.parser);
    QWidget* tip = nullptr;
    QTRY_VERIFY((tip = [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) return w;
      return static_cast<QWidget*>(nullptr);
    }()));
    const QImage image = tip->grab().toImage();
    const QColor background = color("menuBackground");
    const QRect inside = image.rect().adjusted(2, 2, -2, -2);
    QCOMPARE(image.pixelColor(inside.topLeft()), background);
    QCOMPARE(strongestInk(image, inside, background), contrast(color("foreground"), background));
    QToolTip::hideText();
  }
};

QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
