#include "core/list_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "core/whole_file.h"

namespace hopvane::shell {

namespace {

const QByteArray kByteOrderMark("\xEF\xBB\xBF");
const QByteArray kEncodedReplacement("\xEF\xBF\xBD");

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

listText refused(const QString& why) { return {std::nullopt, why}; }

}  // namespace

listText decodeList(const QByteArray& bytes, const QString& name) {
  QByteArray body = bytes;
  if (body.startsWith(kByteOrderMark)) body.remove(0, kByteOrderMark.size());
  if (body.contains('\0'))
    return refused(
        QStringLiteral("%1 is not opened: it is not a text file (it holds NUL bytes).").arg(name));
  QString text = QString::fromUtf8(body);
  // Each invalid sequence decodes to a replacement character; those the file
  // spelt out itself are no fault.
  const qsizetype invalid =
      text.count(QChar::ReplacementCharacter) - body.count(kEncodedReplacement);
  const qsizetype allowed = std::max<qsizetype>(kInvalidAtLeast, body.size() / kInvalidPerBytes);
  if (invalid > allowed)
    return refused(QStringLiteral("%1 is not opened: it is not UTF-8 text.").arg(name));
  return {std::move(text), QString()};
}

listText readList(const QString& path) {
  const QFileInfo info(path);
  const QString name = shown(path);
  if (!info.exists()) return refused(QStringLiteral("%1 no longer exists.").arg(name));
  // A folder, a pipe or a device: nothing a list is kept in, and a pipe
  // would hold the window until its writer ends.
  if (!info.isFile())
    return refused(QStringLiteral("%1 is not opened: it is not a file.").arg(name));
  const QString tooLarge =
      QStringLiteral("%1 is not opened: it is larger than 4 MiB, the most a list may hold.")
          .arg(name);
  if (info.size() > kListMaxBytes) return refused(tooLarge);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return refused(QStringLiteral("%1 cannot be read: %2.").arg(name, file.errorString()));
  // Read one byte past the bound: the file may have grown since, and some
  // files say they are empty until they are read.
  const QByteArray bytes = file.read(kListMaxBytes + 1);
  if (file.error() != QFileDevice::NoError)
    return refused(QStringLiteral("%1 cannot be read: %2.").arg(name, file.errorString()));
  if (bytes.size() > kListMaxBytes) return refused(tooLarge);
  return decodeList(bytes, name);
}

QString writeList(const QString& path, const QString& text) {
  const QString failure = writeWholeFile(path, text.toUtf8());
  if (failure.isEmpty()) return failure;
  return QStringLiteral("%1 is not saved: %2.").arg(shown(path), failure);
}

}  // namespace hopvane::shell
