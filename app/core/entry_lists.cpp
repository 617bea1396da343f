#include "core/entry_lists.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QString>

#include "core/entry_text.h"
#include "core/list_file.h"
#include "core/recent_lists.h"
#include "widgets/tappable_entry.h"

namespace hopvane::shell {

namespace {

const QString kFilter = QStringLiteral("Text files (*.txt);;All files (*)");

void showListMessage(tappableEntry* entry, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Hopvane"), text,
                              QMessageBox::Ok, entry->window());
  box->setObjectName(QLatin1String(kListMessageName));
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The menu or the drop that led here returns at once; the box stays until read.
  box->open();
}

// Where the last list was; the home folder before the first.
QString startFolder() {
  const QStringList recent = recentLists();
  return recent.isEmpty() ? QDir::homePath() : QFileInfo(recent.front()).absolutePath();
}

// Qt's own dialogs: the same on every desktop, and the real-window check can drive them.
void chooseAndOpen(tappableEntry* entry) {
  const QString path =
      QFileDialog::getOpenFileName(entry->window(), QStringLiteral("Open list"), startFolder(),
                                   kFilter, nullptr, QFileDialog::DontUseNativeDialog);
  if (!path.isEmpty()) openList(entry, path);
}

void chooseAndSave(tappableEntry* entry) {
  QFileDialog dialog(entry->window(), QStringLiteral("Save list"), startFolder(), kFilter);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  saveList(entry, dialog.selectedFiles().front());
}

void addListItems(QMenu& menu, tappableEntry* entry) {
  QObject::connect(menu.addAction(QStringLiteral("&Open list…")), &QAction::triggered, entry,
                   [entry] { chooseAndOpen(entry); });
  QObject::connect(menu.addAction(QStringLiteral("&Save list…")), &QAction::triggered, entry,
                   [entry] { chooseAndSave(entry); });
  QMenu* recent = menu.addMenu(QStringLiteral("Recent &lists"));
  const QStringList paths = recentLists();
  recent->setEnabled(!paths.isEmpty());
  // Whether each file is still there is asked when it is chosen, not here: a
  // folder on a sleeping network share would hold the menu up.
  for (const QString& path : paths) {
    QString label = QDir::toNativeSeparators(path);
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));  // a path's "&" is no shortcut
    QObject::connect(recent->addAction(label), &QAction::triggered, entry,
                     [entry, path] { openRecentList(entry, path); });
  }
}

}  // namespace

void offerLists(tappableEntry* entry) {
  entry->setMenuAdditions([entry](QMenu& menu) { addListItems(menu, entry); });
  entry->setFileDrop([entry](const QString& path) { openList(entry, path); });
}

bool openList(tappableEntry* entry, const QString& path) {
  const listText read = readList(path);
  if (!read.text) {
    showListMessage(entry, read.refusal);
    return false;
  }
  entry->pasteText(*read.text);
  rememberList(path);
  return true;
}

bool saveList(tappableEntry* entry, const QString& path) {
  const QString failure = writeList(path, entryText(entry));
  if (!failure.isEmpty()) {
    showListMessage(entry, failure);
    return false;
  }
  rememberList(path);
  return true;
}

bool openRecentList(tappableEntry* entry, const QString& path) {
  if (!QFileInfo::exists(path)) {
    forgetList(path);
    showListMessage(entry, QStringLiteral("%1 no longer exists; it is taken off the recent lists.")
                               .arg(QDir::toNativeSeparators(path)));
    return false;
  }
  return openList(entry, path);
}

}  // namespace hopvane::shell
