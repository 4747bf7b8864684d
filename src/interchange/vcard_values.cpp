/*
 * Turns raw property values into texts: quoted-printable into bytes and then characters, backslash
 * escapes into what they stand for, and structured values into their parts. components splits at
 * the semicolons first and unescapes each part afterwards; the other way round, an escaped
 * semicolon would split its part. No state is kept between calls.
 */
#include "interchange/vcard_values.h"

#include "interchange/card.h"
#include "interchange/text_decoding.h"

namespace kartolino::interchange::vcard {

namespace {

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

} // namespace

QString quotedPrintableDecoded(QStringView value, const QString &charset) {
    QByteArray bytes;
    bytes.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // "=C3=A9" gives the bytes C3 and A9, decoded together only at the end, as one character
        // may span several escapes. An "=" without two hex digits after it stays as text.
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

QString unescaped(QStringView text, bool version21) {
    if (!text.contains(u'\\'))
        return text.toString();
    // Written in place: every escape is two characters and stands for at most two.
    QString out(text.size(), Qt::Uninitialized);
    QChar *to = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            // In 2.1 only \\, \; and \, are escapes, so the backslash in "C:\neu" stays.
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

QStringList components(QStringView text, bool version21) {
    QStringList parts;
    parts.reserve(7); // an ADR's parts
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Steps over the escaped character, so "a\;b;c" gives "a;b" and "c". An empty text gives
        // one empty part.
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

} // namespace kartolino::interchange::vcard
