#include "ui/interchange/import_source.h"

#include "interchange/import_input.h"
#include "interchange/vcard.h"
#include "store/system_error.h"

#include <QDir>
#include <QFile>
#include <cerrno>

namespace kartolino {

using namespace interchange;

ImportSource readImportSource(const QString &path) {
    ImportSource source;
    source.path = path;
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        const int err = errno;
        source.error = QStringLiteral("Die Datei \u201E%1\u201C kann nicht gelesen werden: %2")
                           .arg(QDir::toNativeSeparators(path), fileErrorText(file, path, err));
        return source;
    }
    // The same look at the file's start as the command line's: binary or oversized input is
    // refused before a reader keeps anything of it.
    const ImportFormatGuess guess = detectImportFormat(file, path);
    if (!guess.error.isEmpty()) {
        source.error = guess.error;
        return source;
    }
    source.vcard = guess.format == ImportFormat::VCard;
    if (source.vcard) {
        VCardReadResult read = readVCards(file);
        source.format = QStringLiteral("vCard");
        source.encoding = read.encoding;
        source.cards = std::move(read.cards);
        source.messages = std::move(read.messages);
        source.error = read.error;
    } else {
        source.csv = readCsv(file);
        source.format = QStringLiteral("CSV (%1)").arg(csvLayoutLabel(source.csv.layout));
        source.encoding = source.csv.table.encoding;
        source.cards = source.csv.cards;
        source.messages = source.csv.messages;
        // A readable table whose columns give no name yet is shown all the same: the user may map
        // a column to the name.
        source.error = source.csv.table.rows.isEmpty() ? source.csv.error : source.csv.table.error;
    }
    return source;
}

} // namespace kartolino
