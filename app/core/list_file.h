// Target lists on disk: plain UTF-8 text read into the entry and written
// back from it, byte for byte.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace hopvane::shell {

// The largest list opened. Ten thousand targets with a label each take well
// under 1 MiB; the largest paste the tests carry through every command is
// about 4 MiB. A bigger file is a log or a dump, not a list, and would hold
// the entry for seconds.
inline constexpr qint64 kListMaxBytes = 4 * 1024 * 1024;

// A file saved in Latin-1 or a legacy code page still opens, with a few
// replacement characters; more invalid UTF-8 than this (one sequence in 100
// bytes, and never fewer than 4) means the file is not text.
inline constexpr int kInvalidPerBytes = 100;
inline constexpr int kInvalidAtLeast = 4;

// The file's text, or why it is refused: one of them is set.
struct listText {
  std::optional<QString> text;
  QString refusal;
};

// The bytes of a list as text: the UTF-8 byte order mark dropped, refused
// with a NUL byte or too much invalid UTF-8. name says which file in the
// refusal.
listText decodeList(const QByteArray& bytes, const QString& name);

// Reads a regular file of at most kListMaxBytes and decodes it.
listText readList(const QString& path);

// Writes text as UTF-8 through a temporary file that replaces path only once
// it is complete; empty on success, else the message to show.
QString writeList(const QString& path, const QString& text);

}  // namespace hopvane::shell
