#include "core/whole_file.h"

#include <QSaveFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hopvane::shell {

namespace {

QString failedWith(QSaveFile& file, const QString& why) {
  file.cancelWriting();
  return why.isEmpty() ? QStringLiteral("Unknown error") : why;
}

}  // namespace

QString writeWholeFile(const QString& path, QByteArrayView bytes) {
  QSaveFile file(path);
  // Unbuffered: each write reaches the disk at once and says why it failed.
  // Buffered, a text smaller than the buffer would meet the disk only as
  // commit() flushes it, where Qt 6.4 neither reports a failure nor keeps
  // the cut-off file from replacing the old one.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return file.errorString();
  // A write the disk takes only in part (full, or past the size a process
  // may write) reports no error; the next one does.
  qint64 written = 0;
  while (written < bytes.size()) {
    const qint64 n = file.write(bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += n;
  }
  if (written < bytes.size()) return failedWith(file, file.errorString());
  // Nothing may wait in a buffer for commit() to write it.
  if (!file.flush() || file.error() != QFileDevice::NoError)
    return failedWith(file, file.errorString());
  // Some file systems find they have no room only when asked to keep the
  // data: the old file must stay until the new one is on disk.
  if (::fsync(file.handle()) != 0) {
    const int error = errno;
    if (error != EINVAL && error != EROFS)  // no syncing here, nothing lost
      return failedWith(file, QString::fromLocal8Bit(std::strerror(error)));
  }
  if (!file.commit()) return file.errorString();
  return QString();
}

}  // namespace hopvane::shell
