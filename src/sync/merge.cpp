#include "sync/merge.h"

#include "interchange/import_plan.h"
#include "interchange/vcard.h"

#include <QBuffer>

namespace kartolino::sync {

RemoteContact readRemoteCard(const QByteArray &card, const CodePage &codePage) {
    using namespace interchange;
    RemoteContact remote;
    QByteArray bytes = card;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const VCardReadResult read = readVCards(buffer);
    if (read.cards.isEmpty()) {
        remote.notes << (read.error.isEmpty() ? read.messages.join(u' ') : read.error);
        return remote;
    }
    const ImportPlan plan =
        ImportPlan::build({read.cards.front()}, {}, codePage, NameForm::FullName, DuplicateRule::KeepBoth);
    const PlannedContact &entry = plan.entries().front();
    remote.contact = entry.contact;
    remote.notes = entry.notes;
    remote.readable = true;
    // What the import appended to the note: the stored note itself is where Bemerkung starts.
    const MappedContact mapped = mapCard(read.cards.front(), NameForm::FullName);
    const QString note = storedText(Field::Bemerkung, mapped.contact.Bemerkung, codePage);
    if (remote.contact.Bemerkung.startsWith(note) && remote.contact.Bemerkung.size() > note.size())
        remote.noteTail = remote.contact.Bemerkung.mid(note.size());
    return remote;
}

QString noteText(const QString &bemerkung, const QString &noteTail) {
    if (noteTail.isEmpty())
        return bemerkung;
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
        if (l != b) {
            localChanged = true;
            m.contact.*info.member = l;
        } else {
            if (s != b)
                serverChanged = true;
            m.contact.*info.member = s;
        }
    }
    m.conflict = localChanged && serverChanged && m.contact != local && m.contact != server;
    return m;
}

Merged mergeUnrelated(const Contact &local, const Contact &server) {
    Merged m;
    for (const FieldInfo &info : contactFields) {
        const QString &l = local.*info.member;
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
    Contact x = a, y = b;
    x.Name.clear();
    y.Name.clear();
    return x == y;
}

} // namespace kartolino::sync
