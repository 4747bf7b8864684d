#pragma once
// An import file as read, before it becomes a plan: its format and encoding, its cards, the cards
// it had to leave out, and for a table the column mapping the user may change.

#include "interchange/card.h"
#include "interchange/csv.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kartolino {

struct ImportSource {
    QString path;
    bool vcard = false;
    QString format;   // "vCard", "CSV (Outlook (deutsch))"
    QString encoding; // as detected
    QList<interchange::Card> cards;
    QStringList messages;           // the cards or rows left out, German
    interchange::CsvReadResult csv; // a table: its cells and the mapping found
    QString error;                  // German; set when nothing can be imported
};

// The format as interchange::detectImportFormat decides it (a file beginning with BEGIN:VCARD or
// named .vcf/.vcard is read as vCards, any other as a table; binary input is refused).
ImportSource readImportSource(const QString &path);

} // namespace kartolino
