#pragma once
// What one sync did, in counts and in German notes.

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace kartolino::sync {

struct SyncSummary {
    int received = 0, sent = 0, deletedHere = 0, deletedThere = 0, merged = 0;
    QStringList notes; // German: every detail that could not be kept, which contact and what

    // "12 empfangen, 3 gesendet, 1 Konflikt zusammengeführt"; parts with 0 are left out,
    // "Nichts zu tun" when every count is 0.
    QString text() const;
};

} // namespace kartolino::sync

Q_DECLARE_METATYPE(kartolino::sync::SyncSummary)
