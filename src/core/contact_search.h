#pragma once
// Finding contacts by any of their texts — a phone number to a name, a street to its people.
// The comparison ignores case and accents: "müller" finds "MÜLLER" and "Muller", "strasse" finds
// "Straße".

#include "core/contact.h"
#include "core/name_index.h"

#include <QList>
#include <QLocale>
#include <QString>

namespace kartolino {

class NameIndex;
class RecordStore;

// The text as the search compares it: case folded, accents and other combining marks taken off
// (compatibility decomposition), ß as "ss".
QString searchFolded(const QString &text);

struct ContactHit {
    int position = -1; // in the file
    Contact contact;
    QList<Field> fields; // those that contain the text, in record order
};

// Every record with a name, among the store's first recordCount(), of which a field contains
// `text` (case and accents ignored), in file order; one scan of the open file in blocks, each
// record folded once (RecordFolder). An empty text (once folded) finds nothing. Throws StoreError
// when the file cannot be read.
QList<ContactHit> searchAllFields(RecordStore &store, const QString &text);

// The hits in the order of the name list made from the same file: the window's order; records
// of one name keep their file order. Hits whose name the list lacks come last.
QList<ContactHit> inListOrder(QList<ContactHit> hits, const NameIndex &names);
// The same order without the whole list: the hits sorted by their names as the list sorts them
// (the collation of `locale`, case ignored), equal names in file order.
QList<ContactHit> inNameOrder(QList<ContactHit> hits, const QLocale &locale,
                              ListOrder order = ListOrder::Dictionary);

} // namespace kartolino
