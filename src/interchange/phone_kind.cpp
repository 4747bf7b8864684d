#include "interchange/phone_kind.h"

namespace kartolino::interchange {

namespace {

// `word` in upper-case ASCII; the import asks this for every TYPE value of every property, so a
// length check and a plain loop rather than Unicode case folding.
bool sameWord(QStringView text, QStringView word) {
    if (text.size() != word.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        if (c != word[i].unicode())
            return false;
    }
    return true;
}

} // namespace

int phoneTypeBit(QStringView type) {
    type = type.trimmed();
    const auto is = [&](QStringView word) { return sameWord(type, word); };
    if (is(u"FAX"))
        return PhoneFax;
    // Apple and Android name a mobile number in their own words.
    if (is(u"CELL") || is(u"MOBILE") || is(u"IPHONE"))
        return PhoneCell;
    if (is(u"PAGER"))
        return PhonePager;
    if (is(u"WORK"))
        return PhoneWork;
    return 0;
}

PhoneKind phoneKind(int typeBits) {
    if (typeBits & PhoneFax)
        return PhoneKind::Fax;
    if (typeBits & PhoneCell)
        return PhoneKind::Cell;
    if (typeBits & PhonePager)
        return PhoneKind::Other;
    if (typeBits & PhoneWork)
        return PhoneKind::Work;
    return PhoneKind::Home;
}

std::optional<Field> phoneField(PhoneKind kind) {
    switch (kind) {
    case PhoneKind::Home:
        return Field::Telefon;
    case PhoneKind::Work:
        return Field::Firmentelefon;
    case PhoneKind::Cell:
        return Field::Handy;
    case PhoneKind::Fax:
        return Field::Fax;
    case PhoneKind::Other:
        break;
    }
    return std::nullopt;
}

} // namespace kartolino::interchange
