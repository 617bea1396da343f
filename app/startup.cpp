#include "startup.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QKeySequence>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

#include "commands/command_table.h"
#include "commands/commands.h"
#include "core/entry_lists.h"
#include "core/keyboard_menu.h"
#include "core/metadata.h"
#include "core/poster.h"
#include "core/shell_state.h"
#include "core/theme.h"
#include "core/theme_style.h"
#include "core/width_ticker.h"
#include "views/stats_export.h"
#include "views/views.h"
#include "widgets/bar_button.h"
#include "widgets/tappable_entry.h"
#include "widgets/vbox_center.h"

namespace hopvane::shell {

namespace {

QByteArray readAsset(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The handler reaches every other button through s when it runs. The
// button's own shortcut, not a separate one, so that screen readers hear it
// as the key of the button's action.
QPushButton* makeButton(shellState& s, const commandEntry& command) {
  auto* button = new barButton(QString::fromUtf8(command.label), s.parking);
  button->setShortcut(QKeySequence(QString::fromLatin1(command.shortcut)));
  button->setToolTip(commandTip(command));
  button->setAccessibleDescription(commandTip(command));
  if (auto* handler = command.handler)
    QObject::connect(button, &QPushButton::clicked, button, [&s, handler] { handler(s); });
  return button;
}

std::vector<QPushButton*>& barOf(shellState& s, commandBar bar) {
  switch (bar) {
    case commandBar::kMainLeft:
      return s.bars.mainLeft;
    case commandBar::kMainRight:
      return s.bars.mainRight;
    case commandBar::kResult:
      break;
  }
  return s.bars.result;
}

}  // namespace

std::unique_ptr<shellState> buildShell(QApplication& app) {
  auto state = std::make_unique<shellState>();
  shellState& s = *state;
  s.app = &app;
  // Before every repaint of a widget Qt looks through all of its later
  // siblings for opaque ones that cover it; a ping view's content has
  // thousands of siblings that never overlap, and that search took most of
  // the window's time at ten thousand targets. Qt reads the switch at the
  // first repaint.
  if (!qEnvironmentVariableIsSet("QT_NO_SUBTRACTOPAQUESIBLINGS"))
    qputenv("QT_NO_SUBTRACTOPAQUESIBLINGS", "1");
  app.setStyle(new themeStyle);
  app.setWindowIcon(QIcon(QString::fromLatin1(appMetadata().icon)));
  guiPoster::instance();  // created here, on the GUI thread

  s.window = new QWidget;
  s.window->setWindowTitle(QStringLiteral("Hopvane v1.0.2"));
  s.windowLayout = new QVBoxLayout(s.window);
  s.windowLayout->setContentsMargins(0, 0, 0, 0);
  s.parking = new QWidget(s.window);
  s.parking->hide();

  const QString welcome =
      QString::fromUtf8(readAsset(QStringLiteral(":/assets/fonts/Welcome.txt")));
  s.licenseText = QString::fromUtf8(readAsset(QStringLiteral(":/assets/fonts/License.txt")));

  s.theme = std::make_unique<myTheme>(
      readAsset(QStringLiteral(":/assets/fonts/LiberationSans-Regular.ttf")), 12.0f,
      defaultDarkColors(), defaultLightColors());

  // Both must be set before the first entry is made: it reads them.
  placeHolderText1 = QStringLiteral("Please enter up to 30 text lines:");
  minRowVisible = 31;

  s.theme->install(app);

  s.inputEntry = newTappableEntry(welcome);
  offerLists(s.inputEntry);

  s.content = newContent(s.parking);

  for (const commandEntry& command : commandTable()) {
    QPushButton* button = makeButton(s, command);
    s.buttons.*command.button = button;
    barOf(s, command.bar).push_back(button);
  }
  s.running->store(false);
  s.ticker = new widthTicker(s, s.window);
  installExportKeys(s);
  installKeyboardMenus(app);

  addToContent(s, s.inputEntry);
  buildMainToolbar(s);
  setRoot(s, s.content);
  resizeWindow(s);
  darkHandler(s);
  s.inputEntry->setFocus();  // typing goes to the entry from the start
  return state;
}

}  // namespace hopvane::shell
