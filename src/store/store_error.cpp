// The store's errors: its own numbers, the system's mapped to them, and their German texts.

#include "store/record_store.h"
#include "store/system_error.h"

#include <QFileInfo>
#include <cerrno>

namespace kartolino {

namespace {

// Windows' ERROR_IO_DEVICE. EIO's own number (5) would read as "access denied".
constexpr int ErrDeviceIo = 1117;
// Any other errno that carries one of our own numbers (ESRCH 3, EINTR 4, the network errors
// ENETDOWN to ECONNABORTED 100..103) would show that number's text, a lie such as "Versuch hinter
// dem Dateiende zu lesen": it is shown this much higher instead, so the errno can still be read.
constexpr int CollidingErrnoOffset = 10000;
bool folderMissing(const QString &path) {
    const QFileInfo folder(QFileInfo(path).absolutePath());
    return !folder.exists() || !folder.isDir();
}

bool isOwnNumber(int number) {
    switch (number) {
    case ErrFileNotFound:
    case ErrPathNotFound:
    case ErrTooManyOpenFiles:
    case ErrAccessDenied:
    case ErrReadPastEnd:
    case ErrDiskFull:
    case ErrNoPath:
    case ErrNotOpen:
    case ErrOutOfMemory:
    case ErrFileTooLarge:
        return true;
    default:
        return false;
    }
}

} // namespace

// The store's number for an errno; `path` tells a missing file from a missing folder.
int storeErrorNumber(int err, const QString &path) {
    switch (err) {
    case ENOENT:
        return (!path.isEmpty() && folderMissing(path)) ? ErrPathNotFound : ErrFileNotFound;
    case ENOTDIR:
        return ErrPathNotFound;
    case EMFILE:
    case ENFILE:
        return ErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ErrAccessDenied;
    case ENOSPC:
    case EDQUOT:
        return ErrDiskFull;
    case EIO:
        return ErrDeviceIo;
    default:
        return isOwnNumber(err) ? err + CollidingErrnoOffset : err;
    }
}

StoreError::StoreError(int code, bool fileMayDiffer)
    : UserError(textFor(code)), code_(code), fileMayDiffer_(fileMayDiffer) {}

QString StoreError::textFor(int code_) {
    QString text;
    switch (code_) {
    case ErrFileNotFound:
        text = QStringLiteral("Datei nicht gefunden");
        break;
    case ErrPathNotFound:
        text = QStringLiteral("Ungültiger Dateiname");
        break;
    case ErrTooManyOpenFiles:
        text = QStringLiteral("Zu viele geöffnete Dateien");
        break;
    case ErrAccessDenied:
        text = QStringLiteral("Dateizugriff verweigert");
        break;
    case ErrReadPastEnd:
        text = QStringLiteral("Versuch hinter dem Dateiende zu lesen");
        break;
    case ErrDiskFull:
        text = QStringLiteral("Zu wenig Speicherplatz");
        break;
    case ErrOutOfMemory:
        text = QStringLiteral("Zu wenig Arbeitsspeicher");
        break;
    case ErrFileTooLarge:
        text = QStringLiteral("Die Datendatei ist zu groß");
        break;
    case ELOOP: // a number of the system's, not of the file format's: said in words
        text = QStringLiteral("E/A-Fehler %1: %2").arg(code_).arg(knownErrnoText(ELOOP));
        break;
    default:
        text = QStringLiteral("E/A-Fehler %1").arg(code_);
        break;
    }
    return text + u'.';
}

} // namespace kartolino
