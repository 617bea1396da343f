// Start-up, theme and the input entry's first tap, on the real shell.
#include <QFile>
#include <QPalette>
#include <QStyle>
#include <QTest>

#include "core/metadata.h"
#include "core/theme.h"
#include "shell_fixture.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

// Drives the real shell through its start-up state, theme switching and the input entry's
// placeholder handling. Qt Test calls init() and cleanup() around each test function and each data
// row, so a test starts from a new shell held in s and can't inherit another's theme or
// placeholder. Colours are read in two places: the application palette and the entry's style
// sheet. Values that reach widgets through the event loop are polled with QTRY_ macros, while
// application-wide state is compared at once.
class StartupTest : public QObject {
  Q_OBJECT
  std::unique_ptr<shellState> s;

  // Reads the application's palette, not a widget's, so the result doesn't depend on whether the
  // change has been delivered to the widgets yet.
  QColor role(QPalette::ColorRole r) const {
    return QApplication::palette().color(QPalette::Active, r);
  }

  // Takes the first '#' in the style sheet and the six digits after it, so the border colour must
  // be the first thing in the sheet written with a '#'. Without one the result is empty and the
  // comparisons fail. The result is text, so letter case counts: "#f0f0f0" does not equal
  // "#F0F0F0".
  QString entryBorder() const {
    const QString sheet = s->inputEntry->styleSheet();
    const int at = sheet.indexOf('#');
    return at < 0 ? QString() : sheet.mid(at, 7);
  }

 private slots:
  void init() {
    s = startShell();
    // A failure in init() makes Qt Test skip the test body, which is why the tests use s without
    // checking it.
    QVERIFY(s);
  }
  // Destroys the shell before the next init(). Left to the assignment there, the old shell would
  // still be alive while the new one starts.
  void cleanup() { s.reset(); }

  void windowComesUpAsSpecified() {
    QCOMPARE(s->window->windowTitle(), QStringLiteral("Hopvane v1.0.2"));
    QTRY_COMPARE(s->window->size(), QSize(980, 537));
    QCOMPARE(barObjects(s->toolbar), kMainToolbar);
    // DARK and LIGHT sit at the right edge, the stretch between.
    const QRect light = s->buttons.light->geometry();
    // QRect::right() is left + width - 1, so a button flush with the edge of a 980-pixel toolbar
    // reports 979; anything from 972 up passes.
    QVERIFY(light.right() >= s->toolbar->width() - 8);
    QVERIFY(s->buttons.dark->geometry().right() < light.left());
    QVERIFY(s->buttons.license->geometry().right() + 50 < s->buttons.dark->geometry().left());
    // Every toolbar button shows its whole label.
    for (QPushButton* b : s->allButtons())
      if (b->isVisible())
        QVERIFY2(b->width() > b->fontMetrics().horizontalAdvance(b->text()), qPrintable(b->text()));
  }

  void metadataAndIcon() {
    registerMetadata();
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Hopvane.1.0.2-linux-amd64"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.2"));
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.hopvane.Hopvane"));
    QCOMPARE(appMetadata().buildNumber, 2);
    QVERIFY(appMetadata().release);
    const QImage icon(QString::fromLatin1(appMetadata().icon));
    QCOMPARE(icon.size(), QSize(1024, 1024));
    QVERIFY(icon.hasAlphaChannel());
    QCOMPARE(icon.depth(), 32);  // 8 bits per channel, four channels
    QVERIFY(!QApplication::windowIcon().isNull());
  }

  void entryShowsWelcomeAndThirtyOneRows() {
    QFile welcome(":/assets/fonts/Welcome.txt");
    QVERIFY(welcome.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(welcome.readAll());
    QCOMPARE(text.count('\n'), 48);  // 49 lines, the last without a line feed
    // What a user does on their own machine, not a developer's build step.
    QVERIFY(text.contains(QStringLiteral("sudo setcap cap_net_raw+p \"$(command -v hopvane)\"")));
    QVERIFY(!text.contains(QStringLiteral("make ")));
    QVERIFY(
        text.contains(QStringLiteral("Repeats the trace endlessly, with 5 seconds between runs.")));
    QCOMPARE(s->inputEntry->placeholderText(), text);
    // The tap tests rely on this pair: a tap swaps the placeholder only while it still equals
    // originalText().
    QCOMPARE(s->inputEntry->originalText(), text);
    QVERIFY(s->inputEntry->toPlainText().isEmpty());
    QCOMPARE(s->inputEntry->visibleRows(), 31);
    QCOMPARE(contentWidgets(*s), QList<QWidget*>{s->inputEntry});
    // 31 whole rows fit in the entry's viewport, and the window did not grow for them.
    const int line = qCeil(QFontMetricsF(s->inputEntry->font()).height());
    // Rounding the line height up makes the check stricter: a height of 14.2 counts as 15 and asks
    // for 465 pixels.
    QTRY_VERIFY(s->inputEntry->viewport()->height() >= 31 * line);
    QCOMPARE(s->inputEntry->width(), s->window->width());
    QCOMPARE(s->inputEntry->y(), 0);
  }

  // The entry draws its placeholder itself (tabs expanded), in the theme's colour.
  void placeholderIsDrawnVisibly() {
    // Counts the pixels that differ from the entry's Base colour. Coordinates are pixels of the
    // grabbed image, so they match widget coordinates at a device pixel ratio of 1. An area must
    // stay inside the viewport, since a pixel outside the image reads as an invalid colour and
    // would count as ink.
    auto inkIn = [&](const QRect& area) {
      const QImage image = s->inputEntry->viewport()->grab().toImage();
      const QColor base = s->inputEntry->palette().color(QPalette::Base);
      int ink = 0;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
          if (image.pixelColor(x, y) != base) ++ink;
      return ink;
    };
    const QRect firstLine(0, 0, 300, 16);
    QVERIFY(inkIn(firstLine) > 50);
    // The welcome text's tab-indented lines start well to the right of the margin.
    const int line = qCeil(QFontMetricsF(s->inputEntry->font()).height());
    const QRect firstListItem(0, 12 * line, 30, line - 2);  // line 13: "\t3. Supports IPv4 only."
    QCOMPARE(inkIn(firstListItem), 0);
    QVERIFY(inkIn(QRect(30, 12 * line, 300, line - 2)) > 20);
    s->inputEntry->setPlainText("192.0.2.1");
    // Nine characters of a 12-pixel font end well before x = 200, so ink here could only come from
    // a placeholder still being drawn.
    QVERIFY(inkIn(QRect(200, 0, 100, 16)) == 0);  // typed text hides the placeholder
  }

  void opensDark() {
    QCOMPARE(role(QPalette::Window), QColor("#000000"));
    QCOMPARE(role(QPalette::WindowText), QColor("#FFFFFF"));
    QCOMPARE(role(QPalette::Text), QColor("#FFFFFF"));
    QCOMPARE(role(QPalette::ButtonText), QColor("#FFFFFF"));
    QCOMPARE(role(QPalette::Button), QColor("#191919"));
    QCOMPARE(role(QPalette::Base), QColor("#191919"));
    QCOMPARE(role(QPalette::ToolTipBase), QColor("#000000"));
    QCOMPARE(entryBorder(), QStringLiteral("#232323"));
    QTRY_COMPARE(s->window->palette().color(QPalette::Window), QColor("#000000"));
    QTRY_COMPARE(s->inputEntry->palette().color(QPalette::Base), QColor("#191919"));
  }

  void lightThenDark() {
    tap(s->buttons.light);
    // Waits until the new palette has reached the widgets; the application-wide values below then
    // need no polling.
    QTRY_COMPARE(s->window->palette().color(QPalette::Window), QColor("#FFFFFF"));
    QTRY_COMPARE(s->inputEntry->palette().color(QPalette::Text), QColor("#000000"));
    QTRY_COMPARE(s->buttons.parser->palette().color(QPalette::Button), QColor("#F0F0F0"));
    QCOMPARE(role(QPalette::Base), QColor("#F0F0F0"));
    QCOMPARE(role(QPalette::ToolTipBase), QColor("#FFFFFF"));
    QCOMPARE(entryBorder(), QStringLiteral("#f0f0f0"));
    QVERIFY(!s->theme->isDark());

    tap(s->buttons.dark);
    QTRY_COMPARE(s->window->palette().color(QPalette::Window), QColor("#000000"));
    QTRY_COMPARE(s->inputEntry->palette().color(QPalette::Text), QColor("#FFFFFF"));
    QCOMPARE(role(QPalette::Button), QColor("#191919"));
    QCOMPARE(entryBorder(), QStringLiteral("#232323"));

    // DARK while dark changes nothing.
    const QPalette before = QApplication::palette();
    tap(s->buttons.dark);
    QCOMPARE(QApplication::palette(), before);
  }

  // Each role becomes a row named after its enum key. It travels as an int, which needs no
  // metatype registration, and is cast back in the test.
  void coloursOutsideTheSixKeepTheStyleDefault_data() {
    QTest::addColumn<int>("role");
    for (auto r :
         {QPalette::Highlight, QPalette::HighlightedText, QPalette::Link, QPalette::LinkVisited,
          QPalette::AlternateBase, QPalette::BrightText, QPalette::Light, QPalette::Midlight,
          QPalette::Mid, QPalette::Dark, QPalette::Shadow, QPalette::ToolTipText})
      QTest::newRow(QMetaEnum::fromType<QPalette::ColorRole>().valueToKey(r)) << int(r);
  }
  void coloursOutsideTheSixKeepTheStyleDefault() {
    QFETCH(int, role);
    const QColor standard =
        QApplication::style()->standardPalette().color(QPalette::Active, QPalette::ColorRole(role));
    // The fetched local variable hides the method of the same name, hence this->.
    QCOMPARE(this->role(QPalette::ColorRole(role)), standard);
    tap(s->buttons.light);
    QCOMPARE(this->role(QPalette::ColorRole(role)), standard);
    tap(s->buttons.dark);
    QCOMPARE(this->role(QPalette::ColorRole(role)), standard);
  }

  void themeAnswersSizeAndFont() {
    const myTheme& theme = *s->theme;
    // Asking with 99 and getting 12 shows that the theme's own size wins over the second argument.
    QCOMPARE(theme.Size("text", 99), 12.0f);
    QCOMPARE(theme.Size("padding", 4), 4.0f);
    QFont bold;
    bold.setBold(true);
    QFont mono("monospace");
    mono.setStyleHint(QFont::Monospace);
    // Bold and monospace requests both get the theme's one font.
    QCOMPARE(theme.Font(bold), theme.Font());
    QCOMPARE(theme.Font(mono), theme.Font());
    QCOMPARE(theme.Font().pixelSize(), 12);
    QVERIFY(!theme.fontFamily().isEmpty());
    QCOMPARE(QApplication::font().family(), theme.fontFamily());
    QCOMPARE(theme.Color("selection"), std::nullopt);
  }

  void firstTapSwapsWelcomeForPrompt() {
    tappableEntry* entry = s->inputEntry;
    // Mouse events of a scroll area arrive at its viewport, so the click goes there and not to the
    // entry.
    QTest::mouseClick(entry->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
    QCOMPARE(entry->placeholderText(), QStringLiteral("Please enter up to 30 text lines:"));
    QVERIFY(entry->hasFocus());  // the same tap reached the entry itself
    // The prompt is no longer the original text, so a second tap must leave it alone.
    QTest::mouseClick(entry->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
    QCOMPARE(entry->placeholderText(), QStringLiteral("Please enter up to 30 text lines:"));
  }

  void tapLeavesAnyOtherPlaceholder() {
    tap(s->buttons.license);
    QCOMPARE(s->inputEntry->placeholderText(), s->licenseText);
    QTest::mouseClick(s->inputEntry->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
    QCOMPARE(s->inputEntry->placeholderText(), s->licenseText);

    // One byte off the original is not the original.
    s->inputEntry->setPlaceholderText(s->inputEntry->originalText() + " ");
    QTest::mouseClick(s->inputEntry->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
    QCOMPARE(s->inputEntry->placeholderText(), s->inputEntry->originalText() + " ");
  }

  void emptyEntryTapSetsPrompt() {
    // This entry lives outside the shell window and is owned by the test.
    std::unique_ptr<tappableEntry> entry(newTappableEntry(QString()));
    entry->resize(300, 200);
    entry->show();
    QCOMPARE(entry->placeholderText(), QString());
    QCOMPARE(entry->visibleRows(), 31);
    QTest::mouseClick(entry->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(entry->placeholderText(), QStringLiteral("Please enter up to 30 text lines:"));
  }
};

// Supplies main() with the application object. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(StartupTest)
#include "startup_test.moc"
