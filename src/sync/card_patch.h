#pragma once
// A contact's nine texts written into a vCard another program keeps: only the properties the
// texts stand for are replaced, added or removed; every other line stays as it was, byte for byte
// and in its place.

#include "core/contact.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace kartolino::sync {

// Which property of a card each field comes from, as the import reads it: FN (with N) for Name,
// the first ADR (else LABEL) for Anschrift, the TEL lines the import gives each phone field
// (preferred first, then in order; fax, cell, work, else home), the preferred or first EMAIL, the
// first URL, the NOTE lines for Bemerkung.
// Returns the card with the given fields set to the contact's texts; a field with an empty text
// loses its property. A field without a property gets one before END:VCARD.
QByteArray patchCard(const QByteArray &card, const Contact &contact, const QList<Field> &fields);

// A new card for a contact: vCard 3.0 with the contact's stable UID, or with `uid` when given.
QByteArray newCard(const Contact &contact, const QString &uid = QString());

// The UID of a card, without an "urn:uuid:" prefix; empty when it has none.
QString cardUid(const QByteArray &card);

} // namespace kartolino::sync
