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

std::vector<int> scanContactsByName(RecordStore &store, const QStringList &names, FieldSet fields,
                                    const std::function<void(int slot, Contact &&contact)> &found) {
    const qsizetype count = names.size();
    // Each distinct name once: entries that repeat a name share its slot, and so its contact.
    std::vector<int> slotOfEntry(static_cast<std::size_t>(count));
    QHash<QString, int> slotOfName;
    slotOfName.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        auto it = slotOfName.constFind(names[i]);
        if (it == slotOfName.constEnd())
            it = slotOfName.insert(names[i], static_cast<int>(slotOfName.size()));
        slotOfEntry[static_cast<std::size_t>(i)] = *it;
    }
    std::vector<bool> read(static_cast<std::size_t>(slotOfName.size()));
    qsizetype missing = slotOfName.size();
    if (missing == 0)
        return slotOfEntry;
    const ContactReader reader(store.codePage());
    std::optional<int> failure;
    try {
        store.ScanRecords(static_cast<int>(count), [&](int, const TAddressRecord &record) {
            QString name = reader.read(record.Name);
            const auto it = slotOfName.constFind(name);
            // The lowest position wins, as in a scan from the start of the file.
            if (it != slotOfName.constEnd() && !read[static_cast<std::size_t>(*it)]) {
                read[static_cast<std::size_t>(*it)] = true;
                --missing;
                found(*it, reader.contact(record, std::move(name), fields));
            }
            return missing > 0;
        });
    } catch (const StoreError &error) {
        failure = error.code();
    }
    // An entry whose record lies beyond the failure would be missing from the list unnoticed.
    if (failure && missing > 0)
        throw StoreError(*failure);
    return slotOfEntry;
}

ContactsByName findContactsByName(RecordStore &store, const QStringList &names, FieldSet fields) {
    ContactsByName found(names.size());
    // Room for every name at once: growing would copy the contacts read so far.
    found.contacts_.reserve(static_cast<std::size_t>(names.size()));
    std::vector<int> slotContact(static_cast<std::size_t>(names.size()), -1); // slot -> contact
    const std::vector<int> slotOfEntry =
        scanContactsByName(store, names, fields, [&](int slot, Contact &&contact) {
            slotContact[static_cast<std::size_t>(slot)] = found.keep(std::move(contact));
        });
    for (std::size_t i = 0; i < slotOfEntry.size(); ++i)
        found.entryContact_[i] = slotContact[static_cast<std::size_t>(slotOfEntry[i])];
    return found;
}

std::vector<int> readContactsByName(const QString &dataPath, const CodePage &codePage,
                                    const QStringList &names,
                                    const std::function<void(int slot, Contact &&contact)> &found) {
    RecordStore store(codePage, dataPath, QString());
    store.OpenRecordFile();
    store.CountRecords();
    return scanContactsByName(store, names, FieldSet::all(), found);
}

} // namespace kartolino
