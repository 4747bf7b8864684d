#pragma once
// One change of the book as it can be taken back: for each record touched, its bytes before and
// after (none before: it was added; none after: it was deleted). Records are found again by their
// exact 879 bytes, not by their place, which a delete moves: a record that no longer has the bytes
// the change left was changed by someone since, and the step is refused.

#include "store/record.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace kartolino {

class CodePage;

struct RecordChange {
    std::optional<TAddressRecord> before;
    std::optional<TAddressRecord> after;
};

struct UndoStep {
    QString label; // what the user did, as the menu names it ("Löschen von „Anna“")
    std::vector<RecordChange> changes;

    bool isEmpty() const { return changes.empty(); }
    // The step that takes this one back.
    UndoStep inverse() const;
    // The step followed by `later`, as one.
    void append(const UndoStep &later);

    // A compact binary form for the command line's last change; nothing for bytes that are not
    // one (a damaged or foreign file).
    QByteArray toBytes() const;
    static std::optional<UndoStep> fromBytes(const QByteArray &bytes);
};

// "Speichern von „Anna“" and the like, from the names of the records involved.
QString undoLabel(const QString &action, const std::vector<RecordChange> &changes, const CodePage &codePage);

} // namespace kartolino
