#pragma once
// An import file as read, before it becomes a plan: its format and encoding, its cards, the cards
// it had to leave out, and for a table the column mapping the user may change.

#include "interchange/card.h"
#include "interchange/csv.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

namespace kartolino::interchange {

struct FileFormat;

struct ImportSource {
    QString path;
    const FileFormat *fileFormat = nullptr; // the format it was read as
    QString format;                         // as shown: "vCard", "CSV (Outlook (deutsch))"
    QString encoding;                       // as detected
    QList<Card> cards;
    QStringList messages; // the cards or rows left out, German
    bool isTable = false; // csv holds its cells and the mapping found, which the user may change
    CsvReadResult csv;
    QString error; // German; set when nothing can be imported as read

    // Whether the preview can be shown all the same: a readable table whose columns give no name
    // yet, since the user may map a column to the name.
    bool previewable() const {
        return error.isEmpty() || (isTable && !csv.table.rows.isEmpty() && csv.table.error.isEmpty());
    }
};

// The file at path, in the format decideFormat gives it (binary or oversized input is refused
// before a reader keeps anything of it). Errors, an unreadable file's too, are in source.error.
ImportSource readImportSource(const QString &path);

// The same for an open device; `forced` reads it as that format whatever it looks like (the
// command line's --format), after the same refusal of binary or oversized input.
ImportSource readImportSource(QIODevice &device, const QString &path, const FileFormat *forced = nullptr);

} // namespace kartolino::interchange
