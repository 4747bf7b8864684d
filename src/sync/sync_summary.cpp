/*
 * Builds the one-line German result of a sync by collecting a phrase for each count that isn't
 * zero, in a fixed order, and joining them with commas.
 */
#include "sync/sync_summary.h"

namespace kartolino::sync {

QString SyncSummary::text() const {
    QStringList parts;
    if (received)
        parts << QStringLiteral("%1 empfangen").arg(received);
    if (sent)
        parts << QStringLiteral("%1 gesendet").arg(sent);
    if (deletedHere)
        parts << QStringLiteral("%1 hier gelöscht").arg(deletedHere);
    if (deletedThere)
        parts << QStringLiteral("%1 auf dem Server gelöscht").arg(deletedThere);
    // Only this phrase has a noun that changes with the count.
    if (merged)
        parts << (merged == 1 ? QStringLiteral("1 Konflikt zusammengeführt")
                              : QStringLiteral("%1 Konflikte zusammengeführt").arg(merged));
    if (parts.isEmpty())
        return QStringLiteral("Nichts zu tun");
    return parts.join(QStringLiteral(", "));
}

} // namespace kartolino::sync
