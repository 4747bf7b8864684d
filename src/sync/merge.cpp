/*
 * Turns a server's card into a contact in stored form and merges such contacts with the local
 * ones, field by field over contactFields. Reading goes through the import's own code, so a synced
 * card looks like an imported one; two things are then set right for the way back: the address as
 * typed, and the part of Bemerkung that the import appended. That part is handed out as noteTail,
 * and noteText takes it off again before a note is written. The functions keep no state and work
 * on copies.
 */
#include "sync/merge.h"

#include "interchange/card.h"
#include "interchange/import_plan.h"
#include "interchange/vcard.h"

#include <QBuffer>

namespace kartolino::sync {

namespace {

// The first card of the bytes, as the import reads it; nullopt when it has none.
std::optional<interchange::Card> firstCard(const QByteArray &card, interchange::VCardReadResult *result) {
    // QBuffer wants a pointer to an array it may change, so it gets a copy, declared before it and
    // therefore outliving it.
    QByteArray bytes = card;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    *result = interchange::readVCards(buffer);
    if (result->cards.isEmpty())
        return std::nullopt;
    return result->cards.front();
}

// The card without its ADR lines (each with its folded continuation), and whether it had both
// an ADR and a LABEL.
QByteArray withoutAdr(const QByteArray &card, bool *adrAndLabel) {
    QByteArray out;
    out.reserve(card.size());
    bool dropping = false, adr = false, label = false;
    for (qsizetype at = 0; at < card.size();) {
        // The line break stays part of its line, so the kept lines leave with the endings they
        // had; a last line without one runs to the end of the card.
        qsizetype end = card.indexOf('\n', at);
        end = end < 0 ? card.size() : end + 1;
        const QByteArray line = card.mid(at, end - at);
        at = end;
        // A folded line shares the fate of the line it continues; otherwise the rest of a dropped
        // ADR would attach itself to the line before.
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            if (!dropping)
                out += line;
            continue;
        }
        qsizetype nameEnd = 0;
        while (nameEnd < line.size() && line[nameEnd] != ';' && line[nameEnd] != ':')
            ++nameEnd;
        // Upper case and without a group: "item1.adr;TYPE=home:" gives "ADR". Without a dot
        // lastIndexOf returns -1, and the whole name stays.
        QByteArray name = line.left(nameEnd).toUpper();
        name = name.mid(name.lastIndexOf('.') + 1);
        dropping = name == "ADR";
        adr |= dropping;
        label |= name == "LABEL";
        if (!dropping)
            out += line;
    }
    *adrAndLabel = adr && label;
    return out;
}

} // namespace

QString typedAddress(const QByteArray &card, const QString &fromAdr, const CodePage &codePage) {
    using namespace interchange;
    bool both = false;
    const QByteArray labelOnly = withoutAdr(card, &both);
    if (!both)
        return {};
    VCardReadResult read;
    const std::optional<Card> c = firstCard(labelOnly, &read);
    if (!c || c->addresses.isEmpty())
        return {};
    const QString label = addressText(c->addresses.front());
    // Equal texts mean the LABEL adds nothing. If the LABEL, split and put together again, does
    // not give fromAdr, the two name different addresses and the ADR stands.
    if (label == fromAdr || addressText(splitAddress(label)) != fromAdr)
        return {};
    return storedText(Field::Anschrift, label, codePage);
}

RemoteContact readRemoteCard(const QByteArray &card, const CodePage &codePage) {
    using namespace interchange;
    RemoteContact remote;
    VCardReadResult read;
    // An unreadable card comes back with readable false and the reason in notes, so callers have
    // to look at readable before using contact.
    if (!firstCard(card, &read)) {
        remote.notes << (read.error.isEmpty() ? read.messages.join(u' ') : read.error);
        return remote;
    }
    const ImportPlan plan =
        ImportPlan::build({read.cards.front()}, {}, codePage, NameForm::FullName, DuplicateRule::KeepBoth);
    // The plan was built from exactly one card, so its front entry is this card's.
    const PlannedContact &entry = plan.entries().front();
    remote.contact = entry.contact;
    remote.notes = entry.notes;
    remote.readable = true;
    // What the import appended to the note: the stored note itself is where Bemerkung starts.
    const MappedContact mapped = mapCard(read.cards.front(), NameForm::FullName);
    const QString note = storedText(Field::Bemerkung, mapped.contact.Bemerkung, codePage);
    // With the note "Hallo" and Bemerkung "Hallo\r\nDetails" the tail is "\r\nDetails". For an
    // empty note the whole Bemerkung is the tail.
    if (remote.contact.Bemerkung.startsWith(note) && remote.contact.Bemerkung.size() > note.size())
        remote.noteTail = remote.contact.Bemerkung.mid(note.size());
    if (const QString typed = typedAddress(card, mapped.contact.Anschrift, codePage); !typed.isEmpty())
        remote.contact.Anschrift = typed;
    return remote;
}

QString noteText(const QString &bemerkung, const QString &noteTail) {
    if (noteTail.isEmpty())
        return bemerkung;
    // Bemerkung "Hallo\r\nDetails" with the tail "\r\nDetails" gives back "Hallo". If the details
    // were edited here, neither test matches and the text goes out whole.
    if (bemerkung.endsWith(noteTail))
        return bemerkung.left(bemerkung.size() - noteTail.size());
    // Without a note of its own the details start Bemerkung, without the line break before them.
    if (noteTail.startsWith(QStringLiteral("\r\n")) && bemerkung == noteTail.mid(2))
        return QString();
    return bemerkung;
}

Merged mergeChanges(const Contact &base, const Contact &local, const Contact &server) {
    Merged m;
    bool localChanged = false, serverChanged = false;
    for (const FieldInfo &info : contactFields) {
        const QString &l = local.*info.member, &s = server.*info.member, &b = base.*info.member;
        // A field changed on both sides keeps the local text: base "A", local "B", server "C"
        // gives "B". The server's change to it is then not counted in serverChanged.
        if (l != b) {
            localChanged = true;
            m.contact.*info.member = l;
        } else {
            if (s != b)
                serverChanged = true;
            m.contact.*info.member = s;
        }
    }
    // Changes on both sides alone are no conflict: if the result equals one side's version, that
    // version is simply taken.
    m.conflict = localChanged && serverChanged && m.contact != local && m.contact != server;
    return m;
}

Merged mergeUnrelated(const Contact &local, const Contact &server) {
    Merged m;
    for (const FieldInfo &info : contactFields) {
        const QString &l = local.*info.member;
        // Where both sides have text and differ, the server's is dropped. If the server alone also
        // has a Bemerkung, the result matches neither side and counts as a conflict.
        m.contact.*info.member = l.isEmpty() ? server.*info.member : l;
    }
    m.conflict = m.contact != local && m.contact != server;
    return m;
}

QList<Field> differingFields(const Contact &a, const Contact &b) {
    QList<Field> fields;
    for (const FieldInfo &info : contactFields)
        if (a.*info.member != b.*info.member)
            fields << info.field;
    return fields;
}

bool sameButName(const Contact &a, const Contact &b) {
    // Works on copies with both names emptied, so the comparison covers whatever else Contact
    // compares. Two equal contacts also give true.
    Contact x = a, y = b;
    x.Name.clear();
    y.Name.clear();
    return x == y;
}

} // namespace kartolino::sync
