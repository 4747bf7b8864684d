#include "core/contact_lookup.h"

#include "store/codepage.h"
#include "store/record.h"
#include "store/record_store.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <optional>

namespace kartolino {

namespace {

// Reads a record's texts as readContact does, but for a single-byte code page straight into the
// QString through a table of the 256 characters: a long list converts many fields.
class ContactReader {
public:
    explicit ContactReader(const CodePage &codePage)
        : codePage_(codePage), singleByte_(!codePage.isDoubleByte()) {
        if (!singleByte_)
            return;
        for (int byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            characters_[static_cast<std::size_t>(byte)] = codePage.decode(std::string_view(&c, 1)).at(0);
        }
    }

    template <std::size_t N> QString read(const ShortString<N> &field) const {
        if (!singleByte_)
            return readField(field, codePage_);
        // A length byte beyond the field only comes from a damaged file; read the whole field then.
        const std::size_t used = std::min<std::size_t>(field.length, N);
        if (used == 0)
            return {};
        QString text(static_cast<qsizetype>(used), Qt::Uninitialized);
        QChar *out = text.data();
        for (std::size_t i = 0; i < used; ++i)
            out[i] = QChar(characters_[static_cast<unsigned char>(field.text[i])]);
        return text;
    }

    // The contact of `record`, whose name was read already: the fields asked for.
    Contact contact(const TAddressRecord &record, QString name, FieldSet fields) const {
        Contact c;
        c.Name = std::move(name);
        if (fields.has(Field::Anschrift))
            c.Anschrift = read(record.Anschrift);
        if (fields.has(Field::Telefon))
            c.Telefon = read(record.Telefon);
        if (fields.has(Field::Fax))
            c.Fax = read(record.Fax);
        if (fields.has(Field::Handy))
            c.Handy = read(record.Handy);
        if (fields.has(Field::Firmentelefon))
            c.Firmentelefon = read(record.Firmentelefon);
        if (fields.has(Field::EMail))
            c.EMail = read(record.EMail);
        if (fields.has(Field::URL))
            c.URL = read(record.URL);
        if (fields.has(Field::Bemerkung))
            c.Bemerkung = read(record.Bemerkung);
        return c;
    }

private:
    const CodePage &codePage_;
    bool singleByte_;
    std::array<char16_t, 256> characters_{};
};

} // namespace

QList<Contact> ContactsByName::inEntryOrder() const {
    QList<Contact> contacts;
    for (qsizetype i = 0; i < size(); ++i)
        if (const Contact *contact = at(i))
            contacts << *contact;
    return contacts;
}

QList<Contact> ContactsByName::named(const QStringList &entries, const QStringList &wanted) const {
    QHash<QString, const Contact *> byName;
    for (qsizetype i = 0; i < size() && i < entries.size(); ++i)
        if (const Contact *contact = at(i); contact && !byName.contains(entries[i]))
            byName.insert(entries[i], contact);
    QList<Contact> contacts;
    for (const QString &name : wanted)
        if (const Contact *contact = byName.value(name))
            contacts << *contact;
    return contacts;
}

int ContactsByName::keep(Contact contact) {
    contacts_.push_back(std::move(contact));
    return static_cast<int>(contacts_.size() - 1);
}

ContactsByName findContactsByName(RecordStore &store, const QStringList &names, FieldSet fields) {
    const qsizetype count = names.size();
    ContactsByName found(count);
    // Each distinct name once: entries that repeat a name share its slot, and so its contact.
    QHash<QString, int> slotOfName;
    slotOfName.reserve(count);
    std::vector<int> slotContact; // slot -> contact, or -1 while not found
    for (qsizetype i = 0; i < count; ++i) {
        auto it = slotOfName.constFind(names[i]);
        if (it == slotOfName.constEnd()) {
            it = slotOfName.insert(names[i], static_cast<int>(slotContact.size()));
            slotContact.push_back(-1);
        }
        found.entryContact_[static_cast<std::size_t>(i)] = *it;
    }
    std::size_t missing = slotContact.size();
    if (missing == 0)
        return found;
    // Room for every name at once: growing would copy the contacts read so far.
    found.contacts_.reserve(missing);
    const ContactReader reader(store.codePage());
    std::optional<int> failure;
    try {
        store.ScanRecords(static_cast<int>(count), [&](int, const TAddressRecord &record) {
            QString name = reader.read(record.Name);
            const auto it = slotOfName.constFind(name);
            if (it != slotOfName.constEnd()) {
                int &kept = slotContact[static_cast<std::size_t>(*it)];
                // The lowest position wins, as in a scan from the start of the file.
                if (kept < 0) {
                    kept = found.keep(reader.contact(record, std::move(name), fields));
                    --missing;
                }
            }
            return missing > 0;
        });
    } catch (const StoreError &error) {
        failure = error.code();
    }
    // An entry whose record lies beyond the failure would be missing from the list unnoticed.
    if (failure && missing > 0)
        throw StoreError(*failure);
    for (int &entry : found.entryContact_)
        entry = slotContact[static_cast<std::size_t>(entry)];
    return found;
}

ContactsByName readContactsByName(const QString &dataPath, const CodePage &codePage, const QStringList &names,
                                  FieldSet fields) {
    RecordStore store(codePage, dataPath, QString());
    store.OpenRecordFile();
    store.CountRecords();
    return findContactsByName(store, names, fields);
}

} // namespace kartolino
