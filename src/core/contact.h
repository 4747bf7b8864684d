#pragma once
// A contact: the nine texts of one record, and the one table that says which fields there are,
// how many bytes each holds in the file and what the windows call it.

#include <QString>
#include <array>
#include <cstddef>

namespace kartolino {

class CodePage;
struct TAddressRecord;

enum class Field { Name, Anschrift, Telefon, Fax, Handy, Firmentelefon, EMail, URL, Bemerkung };

struct Contact {
    QString Name, Anschrift, Telefon, Fax, Handy, Firmentelefon, EMail, URL, Bemerkung;

    QString &operator[](Field field);
    const QString &operator[](Field field) const;
    bool operator==(const Contact &) const = default;
};

struct FieldInfo {
    Field field;
    QString Contact::*member;
    std::size_t capacity;    // bytes in the record, in the code page
    const char16_t *caption; // as the main window labels it
    const char *key;         // plain ASCII name for files and the command line
};

// In record order.
inline constexpr std::array<FieldInfo, 9> contactFields{{
    {Field::Name, &Contact::Name, 40, u"Name", "name"},
    {Field::Anschrift, &Contact::Anschrift, 150, u"Anschrift", "anschrift"},
    {Field::Telefon, &Contact::Telefon, 20, u"Telefon", "telefon"},
    {Field::Fax, &Contact::Fax, 20, u"Fax", "fax"},
    {Field::Handy, &Contact::Handy, 20, u"Handy", "handy"},
    {Field::Firmentelefon, &Contact::Firmentelefon, 20, u"Firmentelefon", "firmentelefon"},
    {Field::EMail, &Contact::EMail, 200, u"Email", "email"},
    {Field::URL, &Contact::URL, 200, u"URL", "url"},
    {Field::Bemerkung, &Contact::Bemerkung, 200, u"Bemerkung", "bemerkung"},
}};

inline const FieldInfo &fieldInfo(Field field) {
    return contactFields[static_cast<std::size_t>(field)];
}

// A text in composed form (NFC): "Mu\u0308ller", as macOS and some phones write it, becomes
// "Müller", which the code page can hold; otherwise the mark would be stored on its own ("Mu¨ller").
// Plain ASCII and texts already composed come back at once.
QString composedText(const QString &text);
void composeTexts(Contact &contact);

// The record's texts in the code page.
Contact readContact(const TAddressRecord &record, const CodePage &codePage);
// Stores the texts, composed, into the record's fields; the bytes after each text stay as they were.
void storeContact(TAddressRecord &record, const Contact &contact, const CodePage &codePage);

// A text as it reads back from its field: composed, cut at the field's capacity in bytes, with the
// characters the code page cannot hold replaced as the file would store them.
QString storedText(Field field, const QString &text, const CodePage &codePage);
// Every field as it reads back from a record.
Contact storedForm(const Contact &contact, const CodePage &codePage);

} // namespace kartolino
