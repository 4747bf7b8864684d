#include "interchange/import_source.h"

#include "interchange/file_format.h"
#include "interchange/import_input.h"
#include "store/system_error.h"

#include <QDir>
#include <QFile>
#include <cerrno>

namespace kartolino::interchange {

ImportSource readImportSource(QIODevice &device, const QString &path, const FileFormat *forced) {
    ImportSource source;
    source.path = path;
    // The same look at the file's start for the window and the command line: binary or oversized
    // input is refused before a reader keeps anything of it.
    const ImportFormatGuess guess = detectImportFormat(device, path);
    if (!guess.error.isEmpty()) {
        source.error = guess.error;
        return source;
    }
    source.fileFormat = forced ? forced : guess.format;
    source.fileFormat->read(device, source);
    return source;
}

ImportSource readImportSource(const QString &path) {
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        const int err = errno;
        ImportSource source;
        source.path = path;
        source.error = QStringLiteral("Die Datei \u201E%1\u201C kann nicht gelesen werden: %2")
                           .arg(QDir::toNativeSeparators(path), fileErrorText(file, path, err));
        return source;
    }
    return readImportSource(file, path);
}

} // namespace kartolino::interchange
