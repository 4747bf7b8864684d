#include "interchange/vcard.h"

#include "interchange/import_input.h"
#include "interchange/phone_kind.h"
#include "interchange/text_decoding.h"

#include <QStringDecoder>
#include <QStringView>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace kartolino::interchange {

namespace {

// ---------------------------------------------------------------- reading

// The properties the reader acts on; every other name is Other.
enum class Property {
    Other,
    Begin,
    End,
    Version,
    FN,
    N,
    Adr,
    Label,
    Tel,
    Email,
    Url,
    Note,
    BDay,
    Org,
    Title,
    Photo,
    Logo,
    Sound,
    Key
};

struct Head {
    Property name = Property::Other; // without group, case ignored
    int types = 0;                   // PhoneType bits
    bool preferred = false;
    bool quotedPrintable = false;
    bool binary = false;
    QString charset;
    QString label; // 4.0 ADR;LABEL=
};

bool isSpace(QChar c) {
    return c == u' ' || c == u'\t';
}

// RFC 6868: ^n line break, ^' double quote, ^^ caret.
QString caretDecoded(QStringView value) {
    if (!value.contains(u'^'))
        return value.toString();
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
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

QString unquoted(QStringView value) {
    value = value.trimmed();
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
        value = value.mid(1, value.size() - 2);
    return caretDecoded(value);
}

// The part before the first colon outside quotes; -1 when the line has no colon.
qsizetype valueColon(QStringView line) {
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'"')
            quoted = !quoted;
        else if (line[i] == u':' && !quoted)
            return i;
    }
    return -1;
}

// Case ignored as QStringView::compare ignores it. Texts of different lengths never match, and
// ASCII texts are compared here: this runs for every parameter of every property.
bool sameText(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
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

constexpr PropertyName propertyNames[] = {
    {u"BEGIN", Property::Begin}, {u"END", Property::End},     {u"VERSION", Property::Version},
    {u"FN", Property::FN},       {u"N", Property::N},         {u"ADR", Property::Adr},
    {u"LABEL", Property::Label}, {u"TEL", Property::Tel},     {u"EMAIL", Property::Email},
    {u"URL", Property::Url},     {u"NOTE", Property::Note},   {u"BDAY", Property::BDay},
    {u"ORG", Property::Org},     {u"TITLE", Property::Title}, {u"PHOTO", Property::Photo},
    {u"LOGO", Property::Logo},   {u"SOUND", Property::Sound}, {u"KEY", Property::Key},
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

// Calls f for each part after the first separator, splitting outside double quotes when asked.
template <typename F> void forEachAfterFirst(QStringView text, QChar separator, bool quotes, F &&f) {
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

// Parsed without a heap allocation for the common heads ("TEL;TYPE=HOME,VOICE"): this runs for
// every property of every card.
Head parseHead(QStringView head) {
    Head h;
    qsizetype semicolon = head.indexOf(u';');
    QStringView name = (semicolon < 0 ? head : head.left(semicolon)).trimmed();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name = name.mid(dot + 1);
    h.name = propertyOf(name);
    if (semicolon < 0)
        return h;
    forEachAfterFirst(head, u';', head.contains(u'"'), [&h](QStringView part) {
        const QStringView param = part.trimmed();
        const qsizetype eq = param.indexOf(u'=');
        const QStringView key = eq < 0 ? QStringView() : param.left(eq).trimmed();
        const QStringView values = eq < 0 ? param : param.mid(eq + 1);
        if (sameText(key, u"CHARSET")) {
            h.charset = unquoted(values);
        } else if (sameText(key, u"LABEL")) {
            h.label = unquoted(values);
        } else if (sameText(key, u"PREF")) {
            h.preferred = h.preferred || unquoted(values) == u"1";
        } else if (key.isEmpty() || sameText(key, u"TYPE") || sameText(key, u"ENCODING")) {
            // TYPE="work,voice" as well as TYPE=work,voice and TYPE=work;TYPE=voice.
            const bool encodingOnly = sameText(key, u"ENCODING");
            if (values.contains(u'"') || values.contains(u'^')) {
                const QString list = unquoted(values);
                for (const QStringView value : QStringView(list).split(u','))
                    addType(h, value, encodingOnly);
            } else {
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

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

QString quotedPrintableDecoded(QStringView value, const QString &charset) {
    QByteArray bytes;
    bytes.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'=' && i + 2 < value.size() + 0 && hexDigit(value[i + 1]) >= 0 &&
            hexDigit(value[i + 2]) >= 0) {
            bytes += static_cast<char>(hexDigit(value[i + 1]) * 16 + hexDigit(value[i + 2]));
            i += 2;
        } else if (c == u'=' && i + 1 == value.size()) {
            break; // a soft break at the very end
        } else if (c.unicode() < 0x80) {
            bytes += static_cast<char>(c.unicode());
        } else {
            bytes += QString(c).toUtf8();
        }
    }
    return decodeCharset(bytes, charset);
}

// Backslash escapes. 3.0 and 4.0: \n \N \, \; \\ (any other escaped character stands for itself). 2.1: \; \,
// and a doubled backslash only (line breaks come quoted-printable there); any other backslash stays.
QString unescaped(QStringView text, bool version21) {
    if (!text.contains(u'\\'))
        return text.toString();
    // Written in place: every escape is two characters and stands for at most two.
    QString out(text.size(), Qt::Uninitialized);
    QChar *to = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (!version21 && (next == u'n' || next == u'N')) {
                *to++ = u'\r';
                *to++ = u'\n';
                ++i;
                continue;
            }
            // 3.0 and 4.0 writers also escape characters that need none (\: \"): the character.
            if (next == u'\\' || next == u';' || next == u',' || !version21) {
                *to++ = next;
                ++i;
                continue;
            }
        }
        *to++ = text[i];
    }
    out.truncate(to - out.constData());
    return out;
}

// Components of a structured value (N, ADR, ORG), split at the semicolons that are not escaped.
QStringList components(QStringView text, bool version21) {
    QStringList parts;
    parts.reserve(7); // an ADR's parts
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\') {
            ++i;
        } else if (text[i] == u';') {
            parts << crlfLines(unescaped(text.mid(start, i - start), version21));
            start = i + 1;
        }
    }
    parts << crlfLines(unescaped(text.mid(start), version21));
    return parts;
}

QString part(const QStringList &parts, qsizetype index) {
    return index < parts.size() ? parts[index] : QString();
}

bool isBinaryProperty(Property name) {
    return name == Property::Photo || name == Property::Logo || name == Property::Sound ||
           name == Property::Key;
}

struct CardBuilder {
    Card card;
    bool version21 = false;
    QStringList labels;
    int number = 0;
    qsizetype firstLine = 0;

    qsizetype cost = 0; // the estimated memory of what the card holds

    void add(const Head &head, QStringView rawValue) {
        if (head.binary || isBinaryProperty(head.name))
            return;
        cost += detailCost(rawValue.size());
        QString quoted;
        QStringView decoded = rawValue;
        if (head.quotedPrintable) {
            quoted = quotedPrintableDecoded(rawValue, head.charset);
            decoded = quoted;
        }
        switch (head.name) {
        case Property::Version:
            version21 = decoded.trimmed() == u"2.1";
            break;
        case Property::FN:
            if (card.formattedName.isEmpty())
                card.formattedName = crlfLines(unescaped(decoded, version21)).trimmed();
            break;
        case Property::N:
            if (card.family.isEmpty() && card.given.isEmpty()) {
                const QStringList p = components(decoded, version21);
                card.family = part(p, 0).trimmed();
                card.given = part(p, 1).trimmed();
                card.additional = part(p, 2).trimmed();
            }
            break;
        case Property::Adr: {
            const QStringList p = components(decoded, version21);
            CardAddress address;
            address.poBox = part(p, 0);
            address.extended = part(p, 1);
            address.street = part(p, 2);
            address.city = part(p, 3).trimmed();
            address.region = part(p, 4).trimmed();
            address.postalCode = part(p, 5).trimmed();
            address.country = part(p, 6).trimmed();
            address.label = crlfLines(head.label);
            card.addresses << std::move(address);
            break;
        }
        case Property::Label:
            labels << crlfLines(unescaped(decoded, version21));
            break;
        case Property::Tel: {
            QString number = unescaped(decoded, version21).trimmed();
            if (number.startsWith(u"tel:", Qt::CaseInsensitive))
                number = number.mid(4);
            card.phones << CardPhone{std::move(number), phoneKind(head.types), head.preferred};
            break;
        }
        case Property::Email:
            card.emails << CardEmail{unescaped(decoded, version21).trimmed(), head.preferred};
            break;
        case Property::Url:
            card.urls << unescaped(decoded, version21).trimmed();
            break;
        case Property::Note:
            card.notes << crlfLines(unescaped(decoded, version21));
            break;
        case Property::BDay:
            card.birthday = unescaped(decoded, version21).trimmed();
            break;
        case Property::Org: {
            QStringList p = components(decoded, version21);
            for (QString &s : p)
                s = s.trimmed();
            p.removeAll(QString());
            card.organization = p.join(QStringLiteral(", "));
            break;
        }
        case Property::Title:
            card.title = unescaped(decoded, version21).trimmed();
            break;
        default:
            break;
        }
    }

    Card finish() {
        // A LABEL stands for the address when the card has no ADR.
        if (card.addresses.isEmpty() && !labels.isEmpty()) {
            CardAddress address;
            address.label = labels.front();
            card.addresses << address;
        }
        return std::move(card);
    }
};

QString cardOrigin(int number, qsizetype line) {
    // Joined in one go: this runs for every card.
    QString origin;
    origin.reserve(32);
    origin += QLatin1StringView("Karte ");
    origin += QString::number(number);
    origin += QLatin1StringView(" (Zeile ");
    origin += QString::number(line);
    origin += u')';
    return origin;
}

QString megabytes(qsizetype bytes) {
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'g', 3);
}

// The physical lines of a text (LF or CR LF), one after the other, as views into it: as many as
// the text has line feeds, and one more.
class Lines {
public:
    explicit Lines(QStringView text) : text_(text) { take(); }

    bool atEnd() const { return done_; }
    // The line at hand (atEnd() false) and its index, from 0.
    QStringView current() const { return line_; }
    qsizetype index() const { return index_; }
    void next() {
        ++index_;
        take();
    }

private:
    void take() {
        if (start_ > text_.size()) {
            done_ = true;
            line_ = {};
            return;
        }
        qsizetype nl = text_.indexOf(u'\n', start_);
        if (nl < 0)
            nl = text_.size();
        line_ = text_.mid(start_, nl - start_);
        if (line_.endsWith(u'\r'))
            line_.chop(1);
        start_ = nl + 1;
    }

    QStringView text_;
    QStringView line_;
    qsizetype start_ = 0;
    qsizetype index_ = 0;
    bool done_ = false;
};

// The part of a property line before the value's colon, found once however often the line grows
// by continuation lines: each call looks only at what was added since the last.
class ColonSearch {
public:
    qsizetype colon(QStringView line) {
        for (; colon_ < 0 && scanned_ < line.size(); ++scanned_) {
            if (line[scanned_] == u'"')
                quoted_ = !quoted_;
            else if (line[scanned_] == u':' && !quoted_)
                colon_ = scanned_;
        }
        return colon_;
    }

private:
    qsizetype scanned_ = 0;
    qsizetype colon_ = -1;
    bool quoted_ = false;
};

// The properties whose values the import uses; every other one (PHOTO, LOGO, SOUND, KEY, UID,
// X-..., the bare lines of 2.1 base64) is dropped while the file streams by.
bool isKeptName(QByteArrayView name) {
    static constexpr const char *kept[] = {"BEGIN", "END",   "VERSION", "FN",   "N",    "ADR", "LABEL",
                                           "TEL",   "EMAIL", "URL",     "NOTE", "BDAY", "ORG", "TITLE"};
    if (name.isEmpty() || name.size() > 7)
        return false;
    const char first = char(name[0] & ~0x20); // upper case of a letter
    for (const char *k : kept) {
        if (k[0] == first && qsizetype(std::strlen(k)) == name.size() &&
            name.compare(QByteArrayView(k), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The lines of a vCard file the reader keeps, gathered block by block: a property the import does
// not use is dropped with its continuation lines whatever its length, so a 5 MB photo costs
// nothing; a kept property longer than the limit is cut to one empty line whose index is noted,
// so that only its card is refused. Works on UTF-8 or single-byte text (UTF-16 comes converted);
// the decisions look at ASCII only, as the reader's line rules do.
class KeptLines {
public:
    explicit KeptLines(qsizetype propertyLimit) : limit_(propertyLimit) {}

    QByteArray bytes;
    QList<qsizetype> overLong; // kept line indexes standing for a property cut for its length

    void feed(const char *data, qsizetype size) {
        qsizetype i = 0;
        while (i < size) {
            if (state_ == Start)
                startLine(data[i]);
            if (state_ == Head) {
                // The plain run up to the next byte that matters is taken at once.
                qsizetype end = i;
                const qsizetype stop = std::min(size, i + headLimit - qsizetype(head_.size()));
                while (end < stop && data[end] != ':' && data[end] != '"' && data[end] != '\n')
                    ++end;
                if (end > i) {
                    head_.append(data + i, end - i);
                    for (qsizetype k = std::max(i, end - 2); k < end; ++k)
                        note(data[k]);
                    i = end;
                    if (qsizetype(head_.size()) >= headLimit)
                        decide();
                    continue;
                }
                const char c = data[i++];
                if (c == '\n') {
                    endLine();
                    continue;
                }
                head_ += c;
                note(c);
                if (c == '"')
                    headQuoted_ = !headQuoted_;
                if ((c == ':' && !headQuoted_) || qsizetype(head_.size()) >= headLimit)
                    decide();
                continue;
            }
            const void *nl = std::memchr(data + i, '\n', static_cast<std::size_t>(size - i));
            const qsizetype contentEnd = nl ? static_cast<const char *>(nl) - data : size;
            for (qsizetype k = std::max(i, contentEnd - 2); k < contentEnd; ++k)
                note(data[k]);
            if (state_ == Keep)
                keep(data + i, contentEnd - i);
            i = contentEnd;
            if (nl) {
                ++i;
                endLine();
            }
        }
    }

    // The last line, when the file does not end in a line break.
    void finish() {
        if (state_ == Head)
            decide();
    }

    // The line of the file (from 0) a kept line stands at.
    qsizetype fileLine(qsizetype keptLine) const {
        auto it = std::upper_bound(
            jumps_.begin(), jumps_.end(), keptLine,
            [](qsizetype k, const std::pair<qsizetype, qsizetype> &jump) { return k < jump.first; });
        if (it == jumps_.begin())
            return keptLine;
        --it;
        return it->second + (keptLine - it->first);
    }

private:
    enum State { Start, Head, Keep, Skip };
    static constexpr qsizetype headLimit = 4096;

    void startLine(char first) {
        last_ = beforeLast_ = 0;
        // A quoted-printable value ending in "=" goes on in the next line, whatever it begins with.
        const bool softBreak = propQuotedPrintable_ && previousEndsInEquals_;
        if (softBreak || first == ' ' || first == '\t') {
            state_ = propKept_ ? Keep : Skip;
            return;
        }
        state_ = Head;
        head_.clear();
        headQuoted_ = false;
    }

    // The name (without its group) decides; a name that is not ASCII goes to the reader, which
    // knows its upper case.
    void decide() {
        const QByteArrayView head(head_.data(), qsizetype(head_.size()));
        QByteArrayView name = head;
        for (qsizetype k = 0; k < name.size(); ++k) {
            if (name[k] == ';' || name[k] == ':') {
                name.truncate(k);
                break;
            }
        }
        name = name.trimmed();
        const qsizetype dot = name.lastIndexOf('.');
        if (dot >= 0)
            name = name.sliced(dot + 1);
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
        propKept_ = !name.isEmpty() && (!ascii || isKeptName(name));
        propQuotedPrintable_ = false;
        const QByteArrayView qp("QUOTED-PRINTABLE");
        for (qsizetype k = 0; k + qp.size() <= head.size() && !propQuotedPrintable_; ++k)
            propQuotedPrintable_ = (head[k] == 'Q' || head[k] == 'q') &&
                                   head.sliced(k, qp.size()).compare(qp, Qt::CaseInsensitive) == 0;
        if (!propKept_) {
            state_ = Skip;
            return;
        }
        propStart_ = bytes.size();
        propStartLine_ = keptLine_;
        propBytes_ = 0;
        state_ = Keep;
        keep(head_.data(), qsizetype(head_.size()));
    }

    void keep(const char *data, qsizetype size) {
        if (size == 0)
            return;
        if (!lineOpen_) {
            lineOpen_ = true;
            if (fileLine_ - keptLine_ != offset_) {
                offset_ = fileLine_ - keptLine_;
                jumps_.append({keptLine_, fileLine_});
            }
        }
        propBytes_ += size;
        if (propBytes_ > limit_) {
            // One empty line in the property's place; the rest of it is dropped.
            bytes.truncate(propStart_);
            bytes += '\n';
            overLong << propStartLine_;
            keptLine_ = propStartLine_ + 1;
            lineOpen_ = false;
            propKept_ = false;
            state_ = Skip;
            return;
        }
        // Written in place: append() goes through a general insert, for every line.
        const qsizetype at = bytes.size();
        bytes.resize(at + size);
        std::memcpy(bytes.data() + at, data, std::size_t(size));
    }

    void note(char c) {
        beforeLast_ = last_;
        last_ = c;
    }

    void endLine() {
        if (state_ == Head)
            decide(); // a line without a colon
        if (state_ == Keep) {
            keep("\n", 1);
            if (state_ == Keep)
                ++keptLine_;
        }
        lineOpen_ = false;
        previousEndsInEquals_ = last_ == '=' || (last_ == '\r' && beforeLast_ == '=');
        ++fileLine_;
        state_ = Start;
    }

    qsizetype limit_;
    State state_ = Start;
    std::string head_;
    bool headQuoted_ = false;
    bool propKept_ = false;
    bool propQuotedPrintable_ = false;
    bool previousEndsInEquals_ = false;
    bool lineOpen_ = false;
    char last_ = 0, beforeLast_ = 0;
    qsizetype propStart_ = 0, propStartLine_ = 0, propBytes_ = 0;
    qsizetype fileLine_ = 0, keptLine_ = 0, offset_ = 0;
    QList<std::pair<qsizetype, qsizetype>> jumps_; // (kept line, file line) from where they differ anew
};

} // namespace

VCardReadResult readVCards(QIODevice &device, qsizetype lineLimit) {
    VCardReadResult result;

    // Read in blocks; only the lines of the properties the import uses are kept, so that neither a
    // photo nor an endless file is ever held whole.
    constexpr qsizetype blockSize = 64 * 1024;
    KeptLines kept(lineLimit);
    std::optional<QStringDecoder> utf16; // UTF-16 goes on as UTF-8, for the line rules
    const QByteArray bom = device.peek(2);
    if (bom == "\xFF\xFE") {
        utf16.emplace(QStringDecoder::Utf16LE);
        result.encoding = QStringLiteral("UTF-16LE");
    } else if (bom == "\xFE\xFF") {
        utf16.emplace(QStringDecoder::Utf16BE);
        result.encoding = QStringLiteral("UTF-16BE");
    }
    QByteArray block(blockSize, Qt::Uninitialized);
    qint64 total = 0;
    bool blank = true;
    for (;;) {
        const qint64 got = device.read(block.data(), blockSize);
        if (got <= 0)
            break;
        const QByteArrayView view(block.constData(), got);
        if (total == 0 && !utf16 && looksBinary(view)) {
            result.error = QStringLiteral("Die Datei enthält Binärdaten und ist keine vCard-Datei.");
            return result;
        }
        total += got;
        if (total > importReadLimit) {
            result.error = tooLargeMessage(importReadLimit);
            return result;
        }
        blank = blank && view.trimmed().isEmpty();
        if (utf16) {
            const QByteArray utf8 = QString((*utf16)(view)).toUtf8();
            kept.feed(utf8.constData(), utf8.size());
        } else {
            kept.feed(view.data(), view.size());
        }
        if (kept.bytes.size() > importTextLimit) {
            result.error = tooMuchTextMessage(importTextLimit);
            return result;
        }
    }
    kept.finish();
    block = QByteArray();
    if (blank) {
        result.error = QStringLiteral("Die Datei ist leer.");
        return result;
    }

    DecodedText decoded;
    if (utf16)
        decoded = {QString::fromUtf8(kept.bytes), result.encoding};
    else
        decoded = decodeText(kept.bytes);
    kept.bytes = QByteArray();
    result.encoding = decoded.encoding;
    const QString &text = decoded.text;
    if (looksBinaryText(text)) {
        result.error = QStringLiteral("Die Datei enthält Binärdaten und ist keine vCard-Datei.");
        return result;
    }

    // Cards are counted first so that the list is made once.
    qsizetype begins = 0;
    for (Lines lines(text); !lines.atEnd(); lines.next()) {
        if (lines.current().startsWith(u"BEGIN:", Qt::CaseInsensitive))
            ++begins;
    }
    if (begins > importContactLimit) {
        result.error = tooManyContactsMessage(importContactLimit);
        return result;
    }
    result.cards.reserve(begins);

    bool sawBegin = false;
    bool inCard = false;
    int cardNumber = 0;
    CardBuilder builder;
    QString refusal; // why the card at hand cannot be imported, once a property of it is too long
    QString logical; // a folded property, unfolded; kept from one to the next for its capacity
    auto truncated = [&] {
        result.messages << (refusal.isEmpty()
                                ? QStringLiteral(
                                      "%1 übersprungen: „END:VCARD“ fehlt, die Karte ist unvollständig.")
                                      .arg(cardOrigin(builder.number, builder.firstLine))
                                : refusal);
    };
    auto tooLong = [&](qsizetype start) {
        if (inCard && refusal.isEmpty())
            refusal = QStringLiteral("%1 übersprungen: die Eigenschaft in Zeile %2 ist länger als %3 MB.")
                          .arg(cardOrigin(builder.number, builder.firstLine))
                          .arg(kept.fileLine(start) + 1)
                          .arg(megabytes(lineLimit));
    };
    qsizetype nextOverLong = 0; // in kept.overLong
    qsizetype detailMemory = 0; // of the cards kept
    auto isContinuation = [](QStringView line) { return !line.isEmpty() && isSpace(line.front()); };

    Lines lines(text);
    while (!lines.atEnd()) {
        const qsizetype start = lines.index();
        const QStringView first = lines.current();
        lines.next();
        while (nextOverLong < kept.overLong.size() && kept.overLong[nextOverLong] < start)
            ++nextOverLong;
        if (nextOverLong < kept.overLong.size() && kept.overLong[nextOverLong] == start) {
            tooLong(start); // the empty line in place of a property cut for its length
            continue;
        }
        if (first.trimmed().isEmpty() || isSpace(first.front()))
            continue; // blank, or the rest of something already left out

        // Most properties are one line: they are read where they lie, unfolded only when folded.
        // The colon and the head's encoding are looked for once, not again for each line added.
        QStringView property = first;
        bool unfolded = false;
        bool cut = false;
        ColonSearch search;
        int softBreaks = -1; // whether the head says quoted-printable; -1 not yet known
        auto quotedPrintable = [&] {
            if (softBreaks < 0) {
                const qsizetype colon = search.colon(property);
                if (colon < 0)
                    return false;
                softBreaks = parseHead(property.left(colon)).quotedPrintable ? 1 : 0;
            }
            return softBreaks == 1;
        };
        auto append = [&](QStringView line, bool chopEquals) {
            if (!unfolded) {
                logical.resize(0);
                logical.append(first);
                unfolded = true;
            }
            if (chopEquals)
                logical.chop(1);
            logical += line;
            property = logical;
            // The reading already cut every kept property to the limit; this holds all the same.
            if (logical.size() > lineLimit) {
                tooLong(start);
                cut = true;
            }
        };
        while (!cut && !lines.atEnd() && isContinuation(lines.current()) &&
               !(property.endsWith(u'=') && quotedPrintable())) {
            append(lines.current().mid(1), false);
            lines.next();
        }
        if (cut)
            continue;
        const qsizetype colon = search.colon(property);
        if (colon < 0)
            continue; // not a property: left out
        const Head head = parseHead(property.left(colon));

        if (head.quotedPrintable) {
            // 2.1 soft line breaks: a value ending in '=' goes on in the next line.
            while (!cut && property.endsWith(u'=') && !lines.atEnd()) {
                append(lines.current(), true);
                lines.next();
            }
            if (cut)
                continue;
        }
        if (head.binary) {
            // 2.1 base64 runs on in lines without a property name and ends with a blank line.
            while (!lines.atEnd() && (lines.current().trimmed().isEmpty() ||
                                      isSpace(lines.current().front()) || valueColon(lines.current()) < 0))
                lines.next();
        }

        const QStringView value = property.mid(colon + 1);
        if (head.name == Property::Begin && value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            if (inCard)
                truncated();
            sawBegin = true;
            inCard = true;
            refusal.clear();
            builder = CardBuilder();
            builder.number = ++cardNumber;
            builder.firstLine = kept.fileLine(start) + 1;
            continue;
        }
        if (!inCard)
            continue;
        if (head.name == Property::End && value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            inCard = false;
            if (!refusal.isEmpty()) {
                result.messages << refusal;
                continue;
            }
            Card card = builder.finish();
            card.origin = cardOrigin(builder.number, builder.firstLine);
            if (card.hasName()) {
                detailMemory += builder.cost;
                result.cards.append(std::move(card));
            } else
                result.messages << QStringLiteral(
                                       "%1 übersprungen: die Karte hat keinen Namen (weder FN noch N).")
                                       .arg(card.origin);
            continue;
        }
        builder.add(head, value);
        if (detailMemory + builder.cost > importDetailMemoryLimit) {
            result.cards.clear();
            result.messages.clear();
            result.error = tooManyDetailsMessage(importDetailMemoryLimit);
            return result;
        }
    }
    if (inCard)
        truncated();

    if (!sawBegin)
        result.error = QStringLiteral("Die Datei enthält keine vCard (keine Zeile „BEGIN:VCARD“).");
    else if (result.cards.isEmpty())
        result.error = QStringLiteral("Keine Karte kann eingelesen werden.\n") + result.messages.join(u'\n');
    return result;
}

// ---------------------------------------------------------------- writing

QString escapedText(const QString &text) {
    const bool plain = std::none_of(text.begin(), text.end(), [](QChar c) {
        return c == u'\\' || c == u',' || c == u';' || c == u'\r' || c == u'\n';
    });
    if (plain)
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u',':
            out += QStringLiteral("\\,");
            break;
        case u';':
            out += QStringLiteral("\\;");
            break;
        case u'\r':
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += QStringLiteral("\\n");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        default:
            out += c;
        }
    }
    return out;
}

void appendFolded(QByteArray &out, const QByteArray &line, const QByteArray &lineEnd) {
    constexpr qsizetype limit = 75;
    qsizetype pos = 0;
    qsizetype room = limit;
    while (line.size() - pos > room) {
        qsizetype cut = pos + room;
        while (cut > pos && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        // No character starts within the room (a run of stray continuation bytes): cut between
        // bytes, or nothing would be taken and the loop would never end.
        if (cut == pos)
            cut = pos + room;
        out.append(line.constData() + pos, cut - pos);
        out.append(lineEnd);
        out.append(' ');
        pos = cut;
        room = limit - 1;
    }
    out.append(line.constData() + pos, line.size() - pos);
    out.append(lineEnd);
}

QString caretEncoded(const QString &text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'^')
            out += QStringLiteral("^^");
        else if (c == u'"')
            out += QStringLiteral("^'");
        else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += QStringLiteral("^n");
        } else
            out += c;
    }
    return out;
}

namespace {

// 2.1: line breaks go quoted-printable; the semicolon and the comma are escaped, as readers that
// treat 2.1 text like 3.0 split at a bare comma.
QString escaped21(const QString &text) {
    QString out = text;
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u';', QStringLiteral("\\;"));
    out.replace(u',', QStringLiteral("\\,"));
    return out;
}

bool isPlainAscii(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x7F || c.unicode() < 0x20)
            return false;
    }
    return true;
}

// 2.1: a property whose value is not plain ASCII (or would need folding) goes quoted-printable
// with soft line breaks at 76 characters, never inside an =XX.
void append21(QByteArray &out, const QByteArray &head, const QString &value) {
    const QByteArray plain = head + ':' + value.toLatin1();
    if (isPlainAscii(value) && plain.size() <= 75) {
        out += plain + "\r\n";
        return;
    }
    QByteArray line = head;
    if (!isPlainAscii(QString(value).remove(u'\r').remove(u'\n')))
        line += ";CHARSET=UTF-8";
    line += ";ENCODING=QUOTED-PRINTABLE:";
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = value.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        char piece[4] = {};
        const bool literal = b >= 0x21 && b <= 0x7E && b != '=';
        const bool space = b == ' ' && i + 1 < bytes.size();
        if (literal || space) {
            piece[0] = static_cast<char>(b);
        } else {
            piece[0] = '=';
            piece[1] = hex[b >> 4];
            piece[2] = hex[b & 0xF];
        }
        const qsizetype pieceSize = static_cast<qsizetype>(std::strlen(piece));
        const qsizetype lineStart = line.lastIndexOf('\n') + 1;
        if (line.size() - lineStart + pieceSize > 74) { // room for the soft break's "="
            line += "=\r\n";
            // A space opening a line would read as folding.
            if (piece[0] == ' ') {
                line += "=20";
                continue;
            }
        }
        line += piece;
    }
    out += line + "\r\n";
}

} // namespace

QString vCardVersionLabel(VCardVersion version) {
    switch (version) {
    case VCardVersion::V2_1:
        return QStringLiteral("2.1 (Outlook)");
    case VCardVersion::V4_0:
        return QStringLiteral("4.0");
    case VCardVersion::V3_0:
        break;
    }
    return QStringLiteral("3.0");
}

QUuid contactUid(const Contact &contact) {
    // Fixed for Kartolino; never change it, or every contact gets a new UID.
    static const QUuid kartolinoNamespace(QStringLiteral("{6f1c2a4e-3b7d-4c59-9e2a-8d4b1f0c7a35}"));
    return QUuid::createUuidV5(kartolinoNamespace, contact.Name.toUtf8());
}

QByteArray vCardBytes(const QList<Contact> &contacts, VCardVersion version) {
    QByteArray out;
    // Room for all at once: growing a buffer of many megabytes copies it each time. Per contact the
    // lines' heads, UID and folds, its texts at up to three bytes a unit (escapes, UTF-8), and the
    // address once more for its label. Pages not written are never touched.
    qsizetype room = 0;
    for (const Contact &c : contacts) {
        qsizetype units = c.Anschrift.size();
        for (const FieldInfo &info : contactFields)
            units += c[info.field].size();
        room += 400 + 3 * units;
    }
    out.reserve(room);
    const bool v21 = version == VCardVersion::V2_1;
    const bool v4 = version == VCardVersion::V4_0;

    // The line goes straight into the output; only a line longer than a fold is taken out again
    // and folded.
    auto foldFrom = [&](qsizetype start) {
        if (out.size() - start <= 75)
            out += "\r\n";
        else {
            const QByteArray line = out.sliced(start);
            out.truncate(start);
            appendFolded(out, line);
        }
    };
    auto text = [&](const char *head, const QString &value) {
        if (v21) {
            append21(out, head, escaped21(value));
            return;
        }
        const qsizetype start = out.size();
        out += head;
        out += ':';
        out += escapedText(value).toUtf8();
        foldFrom(start);
    };
    auto structured = [&](const QByteArray &head, const QStringList &parts) {
        QStringList escapedParts;
        for (const QString &p : parts)
            escapedParts << (v21 ? escaped21(p) : escapedText(p));
        if (v21) {
            append21(out, head, escapedParts.join(u';'));
            return;
        }
        const qsizetype start = out.size();
        out += head;
        out += ':';
        out += escapedParts.join(u';').toUtf8();
        foldFrom(start);
    };

    for (const Contact &c : contacts) {
        out += "BEGIN:VCARD\r\n";
        out += v21 ? "VERSION:2.1\r\n" : v4 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n";
        const QString uid = contactUid(c).toString(QUuid::WithoutBraces);
        out += (v21 ? "UID:" + uid : "UID:urn:uuid:" + uid).toLatin1() + "\r\n";
        text("FN", c.Name);
        const PersonName name = splitName(c.Name);
        structured("N", {name.family, name.given, QString(), QString(), QString()});
        if (!c.Anschrift.isEmpty()) {
            const CardAddress a = splitAddress(c.Anschrift);
            const QStringList parts{QString(), QString(),    a.street, a.city,
                                    QString(), a.postalCode, a.country};
            if (v4) {
                structured("ADR;TYPE=home;LABEL=\"" + caretEncoded(c.Anschrift).toUtf8() + '"', parts);
            } else {
                structured(v21 ? "ADR;HOME" : "ADR;TYPE=HOME", parts);
                text(v21 ? "LABEL;HOME" : "LABEL;TYPE=HOME", c.Anschrift);
            }
        }
        if (!c.Telefon.isEmpty())
            text(v21 ? "TEL;HOME;VOICE" : v4 ? "TEL;TYPE=home,voice" : "TEL;TYPE=HOME,VOICE", c.Telefon);
        if (!c.Fax.isEmpty())
            text(v21 ? "TEL;HOME;FAX" : v4 ? "TEL;TYPE=home,fax" : "TEL;TYPE=HOME,FAX", c.Fax);
        if (!c.Handy.isEmpty())
            text(v21 ? "TEL;CELL;VOICE" : v4 ? "TEL;TYPE=cell,voice" : "TEL;TYPE=CELL,VOICE", c.Handy);
        if (!c.Firmentelefon.isEmpty())
            text(v21  ? "TEL;WORK;VOICE"
                 : v4 ? "TEL;TYPE=work,voice"
                      : "TEL;TYPE=WORK,VOICE",
                 c.Firmentelefon);
        if (!c.EMail.isEmpty())
            text(v21 ? "EMAIL;PREF;INTERNET" : v4 ? "EMAIL;PREF=1" : "EMAIL;TYPE=INTERNET,PREF", c.EMail);
        if (!c.URL.isEmpty())
            text("URL", c.URL);
        if (!c.Bemerkung.isEmpty())
            text("NOTE", c.Bemerkung);
        out += "END:VCARD\r\n";
    }
    return out;
}

bool writeVCards(QIODevice &device, const QList<Contact> &contacts, VCardVersion version, QString *error) {
    const QByteArray bytes = vCardBytes(contacts, version);
    if (device.write(bytes) != bytes.size()) {
        if (error)
            *error =
                QStringLiteral("Die vCard-Datei kann nicht geschrieben werden: %1").arg(device.errorString());
        return false;
    }
    return true;
}

} // namespace kartolino::interchange
