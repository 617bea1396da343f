// The lists opened and saved last, most recent first, kept in the
// application's settings between runs.
#pragma once

#include <QString>
#include <QStringList>

namespace hopvane::shell {

inline constexpr int kRecentListsMax = 8;

QStringList recentLists();

// path moves to the front (once), the oldest beyond kRecentListsMax go.
void rememberList(const QString& path);

void forgetList(const QString& path);

}  // namespace hopvane::shell
