#pragma once
// vCard files: reading versions 2.1, 3.0 and 4.0 into cards, writing contacts as 2.1, 3.0 or 4.0.

#include "core/contact.h"
#include "interchange/card.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace kartolino::interchange {

// The longest property (unfolded) the import keeps; a longer one refuses its card, so that a broken
// or hostile file cannot take minutes or all memory. Properties the import does not use (PHOTO,
// SOUND, KEY, LOGO, X-...) are passed over whatever their length.
inline constexpr qsizetype vCardLineLimit = 1024 * 1024;

struct VCardReadResult {
    QList<Card> cards;    // the cards that can be imported, in file order
    QStringList messages; // German, one per card left out, naming the card, its line and why
    QString error;        // German; set when nothing can be imported (cards is empty then)
    QString encoding;     // as detected, for the user ("UTF-8", "Windows-1252", ...)
};

// Reads every card of the device from its current position to its end, holding only the lines of
// the properties it uses. A card that cannot be read (no END, no name, a used property over
// lineLimit bytes) is left out with a message and the others are kept; a file that is empty,
// binary, has no card or goes beyond the limits of import_input.h yields an error and no cards.
VCardReadResult readVCards(QIODevice &device, qsizetype lineLimit = vCardLineLimit);

enum class VCardVersion {
    V2_1, // for Outlook: non-ASCII texts and line breaks quoted-printable with CHARSET=UTF-8
    V3_0, // the default
    V4_0
};

// "2.1 (Outlook)", "3.0", "4.0", for a choice in a dialog or on the command line.
QString vCardVersionLabel(VCardVersion version);

// The UID a contact gets in every export: a name-based UUID (version 5) of its Name, so the same
// contact keeps its UID from one export to the next.
QUuid contactUid(const Contact &contact);

// A text value as 3.0 and 4.0 write it: backslash, comma and semicolon escaped, every line break
// (CR LF or LF) as \n.
QString escapedText(const QString &text);

// Appends the line to `out` folded at 75 octets (lineEnd and a space), never inside a UTF-8
// sequence, and ends it with lineEnd.
void appendFolded(QByteArray &out, const QByteArray &line,
                  const QByteArray &lineEnd = QByteArrayLiteral("\r\n"));

// A parameter value as 4.0 writes it (RFC 6868): ^ as ^^, " as ^', every line break as ^n.
QString caretEncoded(const QString &text);

// The contacts as vCards: lines of at most 75 octets (folded, never inside a character), CR LF.
QByteArray vCardBytes(const QList<Contact> &contacts, VCardVersion version = VCardVersion::V3_0);

// Writes vCardBytes to the device; on failure the German reason goes to *error.
bool writeVCards(QIODevice &device, const QList<Contact> &contacts, VCardVersion version = VCardVersion::V3_0,
                 QString *error = nullptr);

} // namespace kartolino::interchange
