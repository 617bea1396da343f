/*
 * Keeps recent paths in QSettings, with no copy in memory: each change reads the stored list,
 * edits it and writes it back.
 */
#include "core/recent_lists.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace hopvane::shell {

namespace {

const QString kKey = QStringLiteral("lists/recent");

// Absolute and without "." or "..", so that one file is remembered once.
QString normalised(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void store(const QStringList& paths) { QSettings().setValue(kKey, paths); }

}  // namespace

QStringList recentLists() {
  QStringList paths = QSettings().value(kKey).toStringList();
  // Blank entries go before the cut, so they take no place among the eight.
  paths.removeAll(QString());
  if (paths.size() > kRecentListsMax) paths.resize(kRecentListsMax);
  return paths;
}

void rememberList(const QString& path) {
  const QString kept = normalised(path);
  QStringList paths = recentLists();
  // With 8 stored, a known path leaves 7 here, so prepending it pushes none out.
  paths.removeAll(kept);
  paths.prepend(kept);
  if (paths.size() > kRecentListsMax) paths.resize(kRecentListsMax);
  store(paths);
}

void forgetList(const QString& path) {
  QStringList paths = recentLists();
  if (paths.removeAll(normalised(path)) > 0) store(paths);
}

}  // namespace hopvane::shell
