#pragma once
// The file formats of import and export in one table: what the command line's --format accepts,
// what the file dialogs offer and filter, which dropped files the window takes, how a file's
// format is decided and which reader and writers serve it. A new format is a reader and one row.

#include "core/contact.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace kartolino::interchange {

struct ImportSource;

// One way of writing a format's files.
struct FormatWriter {
    QString id;    // the command line's export --format: "vcard3"
    QString label; // German, for the export dialog: "vCard 3.0"
    QByteArray (*write)(const QList<Contact> &contacts);
};

struct FileFormat {
    QString id;           // the command line's import --format: "vcard"
    QString label;        // German: "vCard"
    QStringList suffixes; // lower case, without the dot; the first one names a new file
    // Whether the start of a file (decoded, blank lines and byte order mark still there) is surely
    // this format, whatever the file is called.
    bool (*recognizes)(QStringView head);
    // Reads the device to its end into the source: cards, messages, encoding, the format as the
    // user sees it, the error when nothing can be imported.
    void (*read)(QIODevice &device, ImportSource &source);
    QList<FormatWriter> writers;

    // "vCard (*.vcf *.vcard)"
    QString filter() const;
};

// In the order the dialogs offer them and the content checks run (the more particular ones
// first); the first writer of the first format is the export's default.
const QList<FileFormat> &fileFormats();
// The format read when neither the content nor the name decides: the last one, a table.
const FileFormat &fallbackFormat();
const FileFormat *fileFormatById(QStringView id);
const FileFormat *fileFormatBySuffix(const QString &fileName);

// The format of a file: the one whose content check recognizes the start of it; else the one its
// suffix names; else the fallback. Content wins, so a table named .vcf is read as a table.
const FileFormat &decideFormat(QStringView head, const QString &fileName);

// The import file dialog's filters: each format's, then "Alle Dateien (*)".
QString importFilters();
// The export file dialog's filters for a format: its own, then "Alle Dateien (*)".
QString exportFilters(const FileFormat &format);
// Whether a dropped file is taken for import: the names the import dialog's format filters show.
bool offeredForImport(const QString &fileName);

struct FoundWriter {
    const FileFormat *format = nullptr;
    const FormatWriter *writer = nullptr;
};
// The writer of that id (and its format); both null when none has it.
FoundWriter writerById(QStringView id);

// "vcard, csv" and "vcard3, vcard4, ...": the ids for a usage message or a help text.
QStringList formatIds();
QStringList writerIds();

} // namespace kartolino::interchange
