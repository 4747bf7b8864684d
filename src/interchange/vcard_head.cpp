/*
 * Turns the part of a property before its colon into a Head in one pass. parseHead cuts the name
 * at the first semicolon, drops a group and has propertyOf look it up, then hands each later
 * parameter to a callback that writes into the same Head. TYPE, ENCODING and bare values go
 * through addType, which only sets flags and adds type bits, so repeated parameters add up. An
 * unknown name gives Other and an unknown parameter key is passed over; nothing is kept from one
 * call to the next.
 */
#include "interchange/vcard_head.h"

#include "interchange/phone_kind.h"

#include <algorithm>

namespace kartolino::interchange::vcard {

namespace {

// RFC 6868: ^n line break, ^' double quote, ^^ caret.
QString caretDecoded(QStringView value) {
    if (!value.contains(u'^'))
        return value.toString();
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A caret at the very end or before any other character stays as it stands. Stepping over
        // both characters of a pair matters: "^^n" becomes "^n", not a caret and a line break.
        if (value[i] == u'^' && i + 1 < value.size()) {
            const QChar next = value[i + 1];
            if (next == u'n' || next == u'N') {
                out += QStringLiteral("\r\n");
                ++i;
                continue;
            }
            if (next == u'\'') {
                out += u'"';
                ++i;
                continue;
            }
            if (next == u'^') {
                out += u'^';
                ++i;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

// Case ignored as QStringView::compare ignores it. Texts of different lengths never match, and
// ASCII texts are compared here: this runs for every parameter of every property.
bool sameText(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        // The first non-ASCII character hands the whole texts to Qt's comparison, so the loop
        // below folds A to Z only.
        if (x >= 0x80 || y >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + (u'a' - u'A'));
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + (u'a' - u'A'));
        if (x != y)
            return false;
    }
    return true;
}

// One TYPE value (or a bare 2.1 parameter), case-insensitive.
void addType(Head &h, QStringView value, bool encodingOnly) {
    value = value.trimmed();
    // The encodings are recognised under every key that leads here, as 2.1 writes them bare
    // ("NOTE;QUOTED-PRINTABLE"). With encodingOnly the rest is dropped, so that an ENCODING value
    // such as 8BIT is never looked up as a phone type.
    if (sameText(value, u"QUOTED-PRINTABLE"))
        h.quotedPrintable = true;
    else if (sameText(value, u"BASE64") || sameText(value, u"B"))
        h.binary = true;
    else if (encodingOnly)
        return;
    else if (sameText(value, u"PREF"))
        h.preferred = true;
    else
        h.types |= phoneTypeBit(value);
}

struct PropertyName {
    QStringView upper;
    Property property;
};

// The names must stand here in upper case: equalsAsciiUpper folds only the name it is given, not
// the entry.
constexpr PropertyName propertyNames[] = {
    {u"BEGIN", Property::Begin}, {u"END", Property::End},     {u"VERSION", Property::Version},
    {u"FN", Property::FN},       {u"N", Property::N},         {u"ADR", Property::Adr},
    {u"LABEL", Property::Label}, {u"TEL", Property::Tel},     {u"EMAIL", Property::Email},
    {u"URL", Property::Url},     {u"NOTE", Property::Note},   {u"BDAY", Property::BDay},
    {u"ORG", Property::Org},     {u"TITLE", Property::Title}, {u"PHOTO", Property::Photo},
    {u"LOGO", Property::Logo},   {u"SOUND", Property::Sound}, {u"KEY", Property::Key},
    {u"UID", Property::Uid},
};

bool equalsAsciiUpper(QStringView name, QStringView upper) {
    if (name.size() != upper.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char16_t c = name[i].unicode();
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - (u'a' - u'A'));
        if (c != upper[i].unicode())
            return false;
    }
    return true;
}

// Calls f for each part after the first separator, splitting outside double quotes when asked.
template <typename F> void forEachAfterFirst(QStringView text, QChar separator, bool quotes, F &&f) {
    // While start is -1 no separator has been seen, so the first part, the property's name, is
    // never passed to f. "TEL;HOME;WORK" gives HOME and WORK; a separator at the end gives an
    // empty last part.
    bool quoted = false;
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (quotes && text[i] == u'"') {
            quoted = !quoted;
        } else if (text[i] == separator && !quoted) {
            if (start >= 0)
                f(text.mid(start, i - start));
            start = i + 1;
        }
    }
    if (start >= 0)
        f(text.mid(start));
}

} // namespace

QString unquoted(QStringView value) {
    value = value.trimmed();
    // The size check keeps a lone quote from counting as both the opening and the closing one. The
    // quotes go before the carets are decoded, so a quote that comes from ^' is never taken for a
    // surrounding one.
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
        value = value.mid(1, value.size() - 2);
    return caretDecoded(value);
}

// The name as its upper case spells it: a name in ASCII is compared in place; any other goes
// through toUpper (where "ſ" or "ı" may turn into a known name).
Property propertyOf(QStringView name) {
    const bool ascii = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        const QString upper = name.toString().toUpper();
        for (const PropertyName &known : propertyNames) {
            if (upper == known.upper)
                return known.property;
        }
        return Property::Other;
    }
    for (const PropertyName &known : propertyNames) {
        if (equalsAsciiUpper(name, known.upper))
            return known.property;
    }
    return Property::Other;
}

// Parsed without a heap allocation for the common heads ("TEL;TYPE=HOME,VOICE"): this runs for
// every property of every card.
Head parseHead(QStringView head) {
    Head h;
    qsizetype semicolon = head.indexOf(u';');
    QStringView name = (semicolon < 0 ? head : head.left(semicolon)).trimmed();
    // Looked for in the name alone, already cut at the semicolon, so a dot in a parameter does no
    // harm: "item1.TEL;TYPE=x.y" gives TEL.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name = name.mid(dot + 1);
    h.name = propertyOf(name);
    if (semicolon < 0)
        return h;
    forEachAfterFirst(head, u';', head.contains(u'"'), [&h](QStringView part) {
        const QStringView param = part.trimmed();
        const qsizetype eq = param.indexOf(u'=');
        // A bare parameter such as HOME has an empty key and is its own value; it matches none of
        // the named keys and reaches the TYPE branch through key.isEmpty().
        const QStringView key = eq < 0 ? QStringView() : param.left(eq).trimmed();
        const QStringView values = eq < 0 ? param : param.mid(eq + 1);
        if (sameText(key, u"CHARSET")) {
            h.charset = unquoted(values);
        } else if (sameText(key, u"LABEL")) {
            h.label = unquoted(values);
        } else if (sameText(key, u"PREF")) {
            // Only the value 1 marks the property as preferred; PREF=2 sets nothing, nor does it
            // take back an earlier TYPE=PREF.
            h.preferred = h.preferred || unquoted(values) == u"1";
        } else if (key.isEmpty() || sameText(key, u"TYPE") || sameText(key, u"ENCODING")) {
            // TYPE="work,voice" as well as TYPE=work,voice and TYPE=work;TYPE=voice.
            const bool encodingOnly = sameText(key, u"ENCODING");
            // Only a list with quotes or carets needs a string of its own; it must live as long as
            // the loop, whose values are views into it.
            if (values.contains(u'"') || values.contains(u'^')) {
                const QString list = unquoted(values);
                for (const QStringView value : QStringView(list).split(u','))
                    addType(h, value, encodingOnly);
            } else {
                // For "HOME,VOICE" the loop adds HOME and sets from to 5; VOICE, after the last
                // comma, is added below the loop, as is a single value without a comma.
                qsizetype from = 0;
                for (qsizetype comma = values.indexOf(u','); comma >= 0; comma = values.indexOf(u',', from)) {
                    addType(h, values.mid(from, comma - from), encodingOnly);
                    from = comma + 1;
                }
                addType(h, values.mid(from), encodingOnly);
            }
        }
    });
    return h;
}

} // namespace kartolino::interchange::vcard
