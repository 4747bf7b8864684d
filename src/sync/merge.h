#pragma once
// The merge rules of a sync and how a server's card reads as a contact here.

#include "core/contact.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kartolino {
class CodePage;
}

namespace kartolino::sync {

// A card as the import would store it, with what the import had to change.
struct RemoteContact {
    Contact contact;   // stored form, Bemerkung with the details appended that have no field here
    QString noteTail;  // that appended part of Bemerkung (with its leading line break), or empty
    QStringList notes; // German, what does not arrive as it was
    bool readable = false;
};
RemoteContact readRemoteCard(const QByteArray &card, const CodePage &codePage);

// A card that carries the address as typed (LABEL, as this program writes it) beside an ADR that
// says the same as `fromAdr` (the ADR as the import reads it): the text as typed, with the own
// country the import leaves out, in stored form. Empty when the card has no such LABEL.
QString typedAddress(const QByteArray &card, const QString &fromAdr, const CodePage &codePage);

// The NOTE text for a Bemerkung: without the details the card carries elsewhere already.
QString noteText(const QString &bemerkung, const QString &noteTail);

struct Merged {
    Contact contact;
    bool conflict = false; // both sides changed, and neither's version is taken whole
};
// Field by field against what both last agreed on: a field changed here keeps the change here,
// one changed only on the server takes the server's.
Merged mergeChanges(const Contact &base, const Contact &local, const Contact &server);

// Without a common past (first sync, same name on both sides): the text here where it has one,
// the server's where it is empty here.
Merged mergeUnrelated(const Contact &local, const Contact &server);

QList<Field> differingFields(const Contact &a, const Contact &b);

// A contact renamed here: all fields but the name as last synced.
bool sameButName(const Contact &a, const Contact &b);

} // namespace kartolino::sync
