#pragma once
// Contacts that may be the same person twice: an import that added a card again, a name typed
// once as "Müller, Anna" and once as "Anna Mueller (2)". The search groups the contacts by keys
// (a folded name, a phone number in one form, an e-mail address) and pairs the members of each
// group, so it grows with the number of contacts, never with the number of pairs.

#include "core/contact.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace kartolino {

// Why two contacts were paired; several may hold.
enum DuplicateReason : unsigned {
    SameName = 1u << 0,
    SamePhone = 1u << 1,
    SameEMail = 1u << 2,
};

struct DuplicatePair {
    int first = -1; // indexes into the searched contacts, first < second
    int second = -1;
    unsigned reasons = 0;
    bool operator==(const DuplicatePair &) const = default;
};

// The keys two contacts share when they count as duplicates; empty where a text gives none.
// The name without case, accents, a " (2)" suffix, "ue" for "ü" and with its words in one order,
// so that "Müller, Anna", "anna muller" and "Anna Mueller (2)" meet.
QString duplicateNameKey(const QString &name);
// The digits of a number, German numbers in their national form: "+49 (0)30 / 12-34" and
// "030 1234" give "0301234"; other countries keep their code as "00…". Fewer than six digits
// give none (an extension, "110").
QString duplicatePhoneKey(const QString &number);
// The address without case and surrounding blanks (and without "mailto:"); none without an "@".
QString duplicateEMailKey(const QString &address);

// The reasons as the user reads them: "gleicher Name, gleiche Telefonnummer".
QStringList duplicateReasonTexts(unsigned reasons);

// Every pair of contacts sharing a key, ordered by first and second. `progress` is called with
// 0 … 100 now and then; when it returns false the search stops and gives nothing. A key shared by
// very many contacts (a company's switchboard number) pairs each of them with its first only,
// so that the pairs stay as many as the contacts at most times a small number.
std::optional<std::vector<DuplicatePair>> findDuplicates(const std::vector<Contact> &contacts,
                                                         const std::function<bool(int)> &progress = {});

} // namespace kartolino
