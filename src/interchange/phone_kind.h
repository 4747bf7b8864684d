#pragma once
// Which field a TEL fills, one rule for the import and for the sync's card patching: its TYPE
// values say fax, cell, pager or work (fax before cell before pager before work); any other
// number is the phone at home.

#include "core/contact.h"
#include "interchange/card.h"

#include <QStringView>
#include <optional>

namespace kartolino::interchange {

enum PhoneType { PhoneFax = 1, PhoneCell = 2, PhonePager = 4, PhoneWork = 8 };

// The bit one TYPE value adds (case-insensitive, trimmed); 0 for a value that says no kind.
int phoneTypeBit(QStringView type);
// The kind of a TEL whose TYPE values gave these bits.
PhoneKind phoneKind(int typeBits);
// The field a kind of number fills; none for a pager.
std::optional<Field> phoneField(PhoneKind kind);

} // namespace kartolino::interchange
