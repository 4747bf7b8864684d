#include "core/contact.h"

#include "store/codepage.h"
#include "store/record.h"

#include <algorithm>
#include <cstring>

namespace kartolino {

namespace {

// The record's fields with the table's names; their capacities are checked against the table.
template <typename Visit> void forEachRecordField(TAddressRecord &record, Visit &&visit) {
    visit(Field::Name, record.Name);
    visit(Field::Anschrift, record.Anschrift);
    visit(Field::Telefon, record.Telefon);
    visit(Field::Fax, record.Fax);
    visit(Field::Handy, record.Handy);
    visit(Field::Firmentelefon, record.Firmentelefon);
    visit(Field::EMail, record.EMail);
    visit(Field::URL, record.URL);
    visit(Field::Bemerkung, record.Bemerkung);
}

static_assert(contactFields[0].capacity == decltype(TAddressRecord::Name)::capacity);
static_assert(contactFields[1].capacity == decltype(TAddressRecord::Anschrift)::capacity);
static_assert(contactFields[2].capacity == decltype(TAddressRecord::Telefon)::capacity);
static_assert(contactFields[3].capacity == decltype(TAddressRecord::Fax)::capacity);
static_assert(contactFields[4].capacity == decltype(TAddressRecord::Handy)::capacity);
static_assert(contactFields[5].capacity == decltype(TAddressRecord::Firmentelefon)::capacity);
static_assert(contactFields[6].capacity == decltype(TAddressRecord::EMail)::capacity);
static_assert(contactFields[7].capacity == decltype(TAddressRecord::URL)::capacity);
static_assert(contactFields[8].capacity == decltype(TAddressRecord::Bemerkung)::capacity);

} // namespace

QString &Contact::operator[](Field field) {
    return this->*fieldInfo(field).member;
}

const QString &Contact::operator[](Field field) const {
    return this->*fieldInfo(field).member;
}

QString composedText(const QString &text) {
    // normalized() itself returns early for ASCII and for text that is already composed.
    return text.normalized(QString::NormalizationForm_C);
}

void composeTexts(Contact &contact) {
    for (const FieldInfo &info : contactFields) {
        QString &text = contact[info.field];
        text = composedText(text);
    }
}

Contact readContact(const TAddressRecord &record, const CodePage &codePage) {
    Contact contact;
    forEachRecordField(const_cast<TAddressRecord &>(record),
                       [&](Field field, const auto &bytes) { contact[field] = readField(bytes, codePage); });
    return contact;
}

void storeContact(TAddressRecord &record, const Contact &contact, const CodePage &codePage) {
    forEachRecordField(
        record, [&](Field field, auto &bytes) { storeField(bytes, composedText(contact[field]), codePage); });
}

QString storedText(Field field, const QString &text, const CodePage &codePage) {
    // Plain ASCII that fits comes back as it is: no need to convert it there and back (an import
    // asks this for every field of every contact).
    const std::size_t capacity = fieldInfo(field).capacity;
    if (codePage.isAsciiIdentity() && std::size_t(text.size()) <= capacity &&
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return text;
    // Room for the longest field; what lay after the text does not matter for the text read back.
    std::uint8_t length = 0;
    char bytes[256];
    storeFieldBytes(length, bytes, capacity, composedText(text), codePage);
    return readFieldBytes(length, bytes, capacity, codePage);
}

Contact storedForm(const Contact &contact, const CodePage &codePage) {
    Contact stored;
    for (const FieldInfo &info : contactFields)
        stored[info.field] = storedText(info.field, contact[info.field], codePage);
    return stored;
}

} // namespace kartolino
