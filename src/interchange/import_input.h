#pragma once
// What every import file must pass before a reader keeps anything of it: its format decided from
// a bounded prefix, binary input refused at once, and the limits that keep an import's time and
// memory bounded whatever the file holds (a pipe that never ends, a sparse file of zeros).

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringView>

namespace kartolino::interchange {

// The most bytes an import reads from its file; a photo skipped as it streams by counts too.
inline constexpr qint64 importReadLimit = qint64(1024) * 1024 * 1024;
// The most text a reader keeps of a file (a vCard without its photos and other properties the
// import does not use, a CSV file whole): the text is held once as bytes and once decoded, beside
// the contacts made of it.
inline constexpr qsizetype importTextLimit = qsizetype(40) * 1024 * 1024;
// The most contacts one import file may hold (cards of a vCard file, rows of a table): the import
// plan beside them needs about a kilobyte each.
inline constexpr qsizetype importContactLimit = 100000;
// The most memory the details read from one file may take, estimated as they are read (a short
// value costs more as a string than in the file: "TEL:1" 7 bytes there, some 70 here).
inline constexpr qsizetype importDetailMemoryLimit = qsizetype(96) * 1024 * 1024;
inline constexpr qsizetype detailCost(qsizetype characters) {
    return 64 + 2 * characters;
}
// How much of the start of a file decides its format.
inline constexpr qsizetype importPrefixSize = 64 * 1024;

struct FileFormat;

struct ImportFormatGuess {
    const FileFormat *format = nullptr; // set unless the file is refused
    QString error;                      // German; set when the file is refused before any reader runs
};

// Decides from the first importPrefixSize bytes (peeked, nothing consumed) and the file's name, by
// decideFormat of file_format.h: a file beginning with BEGIN:VCARD (after a byte order mark or
// blank lines) is a vCard, a header line with separators a table, whatever the name; else the
// suffix decides (.vcf, .vcard a vCard), and anything else is a table. Binary bytes (NUL, many
// control characters) refuse the file, as does a file larger than importReadLimit.
ImportFormatGuess detectImportFormat(QIODevice &device, const QString &fileName);

// The device's rest, read in blocks up to `limit` bytes; a longer input stops the reading at the
// limit and sets *error (German), without keeping more than the limit.
QByteArray readLimited(QIODevice &device, qsizetype limit, QString *error);

// German: "Die Datei ist größer als 1024 MB ..." and the like, for the limits above.
QString tooLargeMessage(qint64 limit);
QString tooMuchTextMessage(qsizetype limit);
QString tooManyContactsMessage(qsizetype limit);
QString tooManyDetailsMessage(qsizetype limit);

// Whether these bytes look binary: a NUL or more than one control character in a hundred.
bool looksBinary(QByteArrayView bytes);
// The same for decoded text (tab, line breaks and form feed are text).
bool looksBinaryText(QStringView text);

} // namespace kartolino::interchange
