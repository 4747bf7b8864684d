/*
 * Turns the cause of a failed system call or Qt file operation into a German phrase that a caller
 * can put into a larger message. The lookups build on each other: a fixed table maps errno values
 * to phrases, a wrapper adds a numbered fallback, and the file variant tries the path, then the
 * saved errno, then Qt's own error kind. Nothing here reads the global errno or keeps state, so
 * the result depends on the arguments and, for a path, on what the disk holds at that moment.
 */
#include "store/system_error.h"

#include <QFileDevice>
#include <QFileInfo>
#include <cerrno>

namespace kartolino {

// The phrases carry no full stop because callers embed them: StoreError::textFor sets the ELOOP
// one after a colon and adds the stop itself.
QString knownErrnoText(int err) {
    switch (err) {
    case EPERM:
        return QStringLiteral("Vorgang nicht erlaubt");
    case ENOENT:
        return QStringLiteral("Datei oder Ordner nicht gefunden");
    case EIO:
        return QStringLiteral("Ein-/Ausgabefehler des Datenträgers");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("Gerät nicht vorhanden");
    case EAGAIN:
        return QStringLiteral("vorübergehend nicht möglich");
    case ENOMEM:
        return QStringLiteral("zu wenig Arbeitsspeicher");
    case EACCES:
        return QStringLiteral("Zugriff verweigert (keine Berechtigung)");
    case EBUSY:
        return QStringLiteral("Gerät oder Datei ist belegt");
    case EEXIST:
        return QStringLiteral("die Datei gibt es schon");
    case EXDEV:
        return QStringLiteral("nicht über die Grenze eines Dateisystems hinweg möglich");
    case ENOTDIR:
        return QStringLiteral("ein Teil des Pfads ist kein Ordner");
    case EISDIR:
        return QStringLiteral("das ist ein Ordner, keine Datei");
    case EINVAL:
        return QStringLiteral("ungültige Angabe");
    case ENFILE:
    case EMFILE:
        return QStringLiteral("zu viele geöffnete Dateien");
    case ETXTBSY:
        return QStringLiteral("die Datei wird gerade als Programm ausgeführt");
    case EFBIG:
        return QStringLiteral("die Datei wird zu groß");
    case ENOSPC:
        return QStringLiteral("kein Platz mehr auf dem Datenträger");
    case EROFS:
        return QStringLiteral("das Dateisystem ist schreibgeschützt");
    case EMLINK:
        return QStringLiteral("zu viele Verknüpfungen");
    case EPIPE:
        return QStringLiteral("die Gegenseite der Pipe ist geschlossen");
    case ENAMETOOLONG:
        return QStringLiteral("der Dateiname ist zu lang");
    case ELOOP:
        return QStringLiteral("zu viele symbolische Verknüpfungen hintereinander (eine zeigt wohl im Kreis)");
    case EDQUOT:
        return QStringLiteral("das Speicherkontingent (Quota) ist erschöpft");
    case ESTALE:
        return QStringLiteral("die Datei auf dem Netzlaufwerk ist nicht mehr gültig");
    case EINTR:
        return QStringLiteral("unterbrochen");
    case EOPNOTSUPP:
        return QStringLiteral("vom Dateisystem nicht unterstützt");
    case EILSEQ:
        return QStringLiteral("ungültige Zeichen im Namen");
    // The empty string is the signal errnoText tests for, so a phrase returned here would disable
    // its numbered fallback.
    default:
        return QString();
    }
}

// Never empty: a number missing from the table, such as 3 (ESRCH), gives "Fehler 3 des
// Betriebssystems".
QString errnoText(int err) {
    const QString known = knownErrnoText(err);
    return known.isEmpty() ? QStringLiteral("Fehler %1 des Betriebssystems").arg(err) : known;
}

// The errno comes in as a parameter because later calls, the folder check below included, may
// overwrite the global one. The file object must still hold the error of the failed operation,
// since its error() is the last source consulted.
QString fileErrorText(const QFileDevice &file, const QString &path, int savedErrno) {
    // Qt opens a folder for reading and refuses it with a text of its own, errno untouched.
    if (!path.isEmpty() && QFileInfo(path).isDir())
        return errnoText(EISDIR);
    // The errno is tried first as it is more precise: a failed write with ENOSPC names the full
    // disk, where Qt's WriteError would give only "Schreibfehler". Zero must not get through, or
    // it would read as "Fehler 0 des Betriebssystems".
    if (savedErrno != 0)
        return errnoText(savedErrno);
    // Without a default label, a compiler can warn when an enumerator has no case.
    switch (file.error()) {
    case QFileDevice::NoError:
        break;
    case QFileDevice::ReadError:
        return QStringLiteral("Lesefehler");
    case QFileDevice::WriteError:
        return QStringLiteral("Schreibfehler");
    case QFileDevice::FatalError:
        return QStringLiteral("schwerer Fehler beim Zugriff");
    case QFileDevice::ResourceError:
        return QStringLiteral("zu wenig Speicherplatz oder Systemmittel");
    case QFileDevice::OpenError:
        return QStringLiteral("die Datei lässt sich nicht öffnen");
    case QFileDevice::AbortError:
        return QStringLiteral("abgebrochen");
    case QFileDevice::TimeOutError:
        return QStringLiteral("Zeitüberschreitung");
    case QFileDevice::RemoveError:
        return QStringLiteral("die Datei lässt sich nicht löschen");
    case QFileDevice::RenameError:
        return QStringLiteral("die Datei lässt sich nicht umbenennen");
    case QFileDevice::PositionError:
        return QStringLiteral("Fehler beim Positionieren in der Datei");
    case QFileDevice::ResizeError:
        return QStringLiteral("die Größe der Datei lässt sich nicht ändern");
    case QFileDevice::PermissionsError:
        return QStringLiteral("Zugriff verweigert (keine Berechtigung)");
    case QFileDevice::CopyError:
        return QStringLiteral("die Datei lässt sich nicht kopieren");
    case QFileDevice::UnspecifiedError:
        break;
    }
    // Reached when neither errno nor Qt names a cause, so the caller still gets a text.
    return QStringLiteral("Ursache unbekannt");
}

} // namespace kartolino
