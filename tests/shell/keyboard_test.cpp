// The window without a mouse: shortcuts, Escape, Tab order, keyboard menus,
// and what screen readers are told of the buttons. No network: the commands
// that look up or probe get text without targets, so they end at once.
#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include "commands/command_table.h"
#include "core/job.h"
#include "shell_fixture.h"
#include "views/views.h"
#include "widgets/tappable_entry.h"
#include "widgets/text_table.h"

using namespace hopvane::shell;
using namespace hopvane::shell::testing;

namespace {

// Text in which the parser finds no target.
const QString kNoTargets = QStringLiteral(",,, ;;;");

// What became of the context menu a key opened: its actions' texts. The
// menu is closed again, whether it runs its own loop or not.
QStringList menuOpenedBy(QWidget* target, const QKeySequence& keys) {
  QStringList actions;
  QTimer::singleShot(0, [&actions] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* a : menu->actions())
        if (!a->isSeparator()) actions << a->text();
      menu->close();
    }
  });
  QTest::keySequence(target, keys);
  QTest::qWait(0);  // the timer runs here when the menu did not block
  return actions;
}

}  // namespace

class KeyboardTest : public QObject {
  Q_OBJECT
  std::unique_ptr<shellState> s;

  bool activate() {
    QApplication::setActiveWindow(s->window);
    return QTest::qWaitForWindowActive(s->window);
  }

 private slots:
  void init() {
    s = startShell();
    QVERIFY(s);
    QVERIFY(activate());
  }
  void cleanup() {
    stopJobsAndRunning(*s);
    s.reset();
  }

  void typingGoesToTheEntryFromTheStart() {
    QCOMPARE(QApplication::focusWidget(), s->inputEntry);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("192.0.2.1"));
    QCOMPARE(s->inputEntry->toPlainText(), QStringLiteral("192.0.2.1"));
  }

  // Each key presses its own button and no other, from the entry, where
  // the user types.
  void shortcutsPressTheirButtons_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QKeySequence>("keys");
    const auto row = [](const char* label, const char* keys) {
      QTest::newRow(label) << QString::fromUtf8(label) << QKeySequence(QString::fromLatin1(keys));
    };
    row("DOMAIN/IP PARSER", "Ctrl+1");
    row("DNS/PTR", "Ctrl+2");
    row("DNS/PTR to IP", "Ctrl+3");
    row("∞ PING", "Ctrl+4");
    row("TRACE", "Ctrl+5");
    row("HOPVANE", "Ctrl+6");
    row("∞ TRACE", "Ctrl+7");
    row("IP CONFIG", "Ctrl+8");
    row("CLEAR", "Ctrl+9");
    row("LICENSE", "Ctrl+0");
    row("DARK", "Ctrl+Shift+D");
    row("LIGHT", "Ctrl+Shift+L");
  }
  void shortcutsPressTheirButtons() {
    QFETCH(QString, label);
    QFETCH(QKeySequence, keys);
    s->inputEntry->setPlainText(kNoTargets);
    s->inputEntry->setFocus();
    std::vector<std::unique_ptr<QSignalSpy>> others;
    std::unique_ptr<QSignalSpy> pressed;
    for (QPushButton* b : s->allButtons()) {
      auto spy = std::make_unique<QSignalSpy>(b, &QPushButton::clicked);
      (b->text() == label ? pressed : others.emplace_back()) = std::move(spy);
    }
    QVERIFY(pressed);
    QTest::keySequence(s->window, keys);
    QTRY_COMPARE(pressed->count(), 1);
    for (const auto& other : others) QCOMPARE(other->count(), 0);
  }

  void tooltipsAndReadersNameTheShortcut() {
    for (const commandEntry& command : commandTable()) {
      QPushButton* b = s->buttons.*command.button;
      const QString keys = b->shortcut().toString(QKeySequence::NativeText);
      QVERIFY2(!keys.isEmpty(), command.label);
      QVERIFY2(b->toolTip().contains(keys), qPrintable(b->toolTip()));
      QAccessibleInterface* access = QAccessible::queryAccessibleInterface(b);
      QVERIFY(access);
      QCOMPARE(access->text(QAccessible::Name), QString::fromUtf8(command.label));
      QVERIFY2(access->text(QAccessible::Description).contains(keys),
               qPrintable(access->text(QAccessible::Description)));
    }
  }

  // No command takes a key the entry edits or moves with, on this platform.
  void noShortcutIsAnEditingKey() {
    QList<QKeySequence> taken;
    for (QPushButton* b : s->allButtons()) taken << b->shortcut();
    for (int k = QKeySequence::HelpContents; k <= QKeySequence::Cancel; ++k) {
      // Escape is Cancel: the entry does nothing with it, the result bar goes back.
      if (k == QKeySequence::Cancel) continue;
      for (const QKeySequence& binding :
           QKeySequence::keyBindings(static_cast<QKeySequence::StandardKey>(k)))
        QVERIFY2(!taken.contains(binding), qPrintable(binding.toString()));
    }
    for (const char* plain : {"Tab", "Shift+Tab", "Return", "Space", "Backspace", "Del"})
      QVERIFY2(!taken.contains(QKeySequence(QString::fromLatin1(plain))), plain);
  }

  void escapeGoesBackFromEveryResultBar() {
    const QString typed = QStringLiteral("a.example 192.0.2.1");
    s->inputEntry->setPlainText(typed);
    QTest::keySequence(s->window, QKeySequence(QStringLiteral("Ctrl+1")));
    QTRY_COMPARE(barObjects(s->toolbar), kBackBar);
    QTest::keyClick(s->window, Qt::Key_Escape);
    QTRY_COMPARE(barObjects(s->toolbar), kMainToolbar);
    QCOMPARE(s->inputEntry->toPlainText(), typed);
    QTRY_COMPARE(QApplication::focusWidget(), s->inputEntry);

    // STOP/BACK: a continuous command's view, its job cancelled by the key.
    s->inputEntry->setPlainText(kNoTargets);
    const jobHandle job = newJob(*s);
    buildResultBar(*s, s->buttons.stopBack);
    setRoot(*s, s->content);
    s->lastInput = typed;
    QTRY_VERIFY(s->buttons.stopBack->isVisible());  // shown when the loop runs
    QTest::keyClick(s->window, Qt::Key_Escape);
    QTRY_COMPARE(barObjects(s->toolbar), kMainToolbar);
    QVERIFY(job.stop.stop_requested());
    QCOMPARE(s->inputEntry->toPlainText(), typed);
  }

  // Tab from the entry visits the twelve buttons in the toolbar's order and
  // comes back; Shift+Tab walks the other way.
  void tabWalksTheToolbarInOrder() {
    QList<QWidget*> expected;
    for (const commandEntry& command : commandTable())
      if (command.bar != commandBar::kResult) expected << s->buttons.*command.button;
    expected << s->inputEntry;
    s->inputEntry->setFocus();
    QList<QWidget*> forward;
    for (int i = 0; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      forward << QApplication::focusWidget();
    }
    QCOMPARE(forward, expected);
    QList<QWidget*> backward;
    for (int i = 0; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      backward << QApplication::focusWidget();
    }
    QList<QWidget*> reversed(expected.rbegin() + 1, expected.rend());
    reversed << s->inputEntry;
    QCOMPARE(backward, reversed);
  }

  void shiftF10OpensTheEntrysMenu() {
    s->inputEntry->setPlainText(QStringLiteral("192.0.2.1"));
    s->inputEntry->setFocus();
    const QStringList actions =
        menuOpenedBy(s->inputEntry, QKeySequence(QStringLiteral("Shift+F10")));
    QVERIFY2(actions.join('|').contains(QStringLiteral("Paste")), qPrintable(actions.join('|')));
  }

  // In the light palette a reply's green and a loss's red are drawn darker,
  // readable on the light background; in the dark one they stay as they are.
  void cellColoursAreReadableInBothPalettes() {
    auto* table = createTable(2, 14);
    s->content->layout()->addWidget(table);
    const QColor reply(0, 255, 0), loss(255, 0, 0);
    for (QPushButton* palette : {s->buttons.light, s->buttons.dark}) {
      tap(palette);
      const bool dark = palette == s->buttons.dark;
      QTRY_COMPARE(table->palette().color(table->backgroundRole()).lightnessF() < 0.5, dark);
      const QColor background = table->palette().color(table->backgroundRole());
      for (const QColor& color : {reply, loss}) {
        const QColor drawn = table->drawnColor(color);
        QVERIFY2(contrastRatio(drawn, background) >= 4.5, qPrintable(drawn.name()));
        if (dark) QCOMPARE(drawn, color);
        if (!dark) QCOMPARE(drawn.hue(), color.hue());
      }
    }
  }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
