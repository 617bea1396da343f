// The one way Hopvane writes a file: whole or not at all.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace hopvane::shell {

// Writes bytes to path through a temporary file in the same folder that
// replaces path only once every byte is on disk. On any failure the old
// file stays byte for byte and the temporary one is removed. Empty on
// success, else the system's reason ("No space left on device"). Any thread.
QString writeWholeFile(const QString& path, QByteArrayView bytes);

}  // namespace hopvane::shell
