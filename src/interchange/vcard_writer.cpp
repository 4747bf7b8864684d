// Writing contacts as vCard 2.1, 3.0 or 4.0.

#include "interchange/vcard.h"

#include <algorithm>
#include <cstring>

namespace kartolino::interchange {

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
