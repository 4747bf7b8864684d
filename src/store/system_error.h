#pragma once
// The system's reasons in German. strerror() and Qt's QFileDevice::errorString() speak English
// ("Permission denied", "file to open is a directory", "Unknown error"); every message of this
// program names its cause in German, from here.

#include <QString>

class QFileDevice;

namespace kartolino {

// "Zugriff verweigert (keine Berechtigung)" for EACCES; empty for a number without a text here.
QString knownErrnoText(int err);
// As knownErrnoText, else "Fehler N des Betriebssystems".
QString errnoText(int err);

// Why an operation on `file` (opened by `path`) failed: a folder is named as one, else the errno
// saved right after the failing call (0 when none), else the kind of Qt's error.
QString fileErrorText(const QFileDevice &file, const QString &path, int savedErrno);

} // namespace kartolino
