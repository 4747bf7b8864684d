/*
 * Turns a contact and the typed letter texts into finished strings. fillFields, unknownFields and
 * salutationFor find fields with the same pattern and look them up through fieldValue, so they
 * agree on what counts as a field. That lookup keeps an unknown field (no value) apart from a
 * known one that is empty: the first stays as typed and can be reported, the second is replaced by
 * nothing or, in a salutation, brings the default. Names are split or turned only at a single
 * comma.
 */
#include "print/letter_text.h"

#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <optional>

namespace kartolino {

namespace {

// Neither braces nor white space may stand inside, so "{{Name}}" matches only its inner pair and
// keeps the outer braces as text.
const QRegularExpression &fieldPattern() {
    // A field is a short word in braces; anything else in braces is text.
    static const QRegularExpression pattern(QStringLiteral("\\{([^{}\\s]{1,40})\\}"));
    return pattern;
}

// The pair has to go first: replacing "\r" alone would turn each "\r\n" into two breaks.
QString normalisedBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// The value of field `key` (case ignored), or nothing when there is no such field.
std::optional<QString> fieldValue(const QString &key, const Contact &contact, NameOrder order) {
    const QString wanted = key.toCaseFolded();
    if (wanted == u"name")
        return letterName(contact.Name, order);
    if (wanted == u"vorname")
        return nameParts(contact.Name).vorname;
    if (wanted == u"nachname")
        return nameParts(contact.Name).nachname;
    for (const FieldInfo &info : contactFields)
        if (info.field != Field::Name && QString::fromUtf16(info.caption).toCaseFolded() == wanted)
            return normalisedBreaks(contact.*info.member).trimmed();
    return std::nullopt;
}

} // namespace

// Only the two ends are trimmed when the name is not turned; "Muster," with FirstLast has an empty
// right side and gives "Muster".
QString letterName(const QString &stored, NameOrder order) {
    const QString name = stored.trimmed();
    if (order == NameOrder::AsStored || name.count(u',') != 1)
        return name;
    const qsizetype comma = name.indexOf(u',');
    const QString last = name.left(comma).simplified();
    const QString first = name.mid(comma + 1).simplified();
    if (first.isEmpty())
        return last;
    if (last.isEmpty())
        return first;
    return first + u' ' + last;
}

// The result is filled in member order, so the part after the comma comes first.
NameParts nameParts(const QString &stored) {
    const QString name = stored.trimmed();
    if (name.count(u',') != 1)
        return {QString(), name};
    const qsizetype comma = name.indexOf(u',');
    return {name.mid(comma + 1).simplified(), name.left(comma).simplified()};
}

QStringList letterFieldNames() {
    QStringList names{QStringLiteral("Name"), QStringLiteral("Vorname"), QStringLiteral("Nachname")};
    for (const FieldInfo &info : contactFields)
        if (info.field != Field::Name)
            names << QString::fromUtf16(info.caption);
    return names;
}

// `from` marks the end of the text already copied. In "Hallo {X} {Vorname}!" the unknown {X}
// leaves it at 0, so "Hallo {X} " is copied when {Vorname} is met at 10; then `from` is 19 and the
// "!" follows last. Inserted values are not searched again, so braces in a contact's data stay
// text.
QString fillFields(const QString &text, const Contact &contact, NameOrder order) {
    QString out;
    out.reserve(text.size() + 64);
    qsizetype from = 0;
    for (const QRegularExpressionMatch &m : fieldPattern().globalMatch(text)) {
        const std::optional<QString> value = fieldValue(m.captured(1), contact, order);
        if (!value)
            continue;
        out += QStringView(text).mid(from, m.capturedStart() - from);
        out += *value;
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return normalisedBreaks(out);
}

// An empty contact is enough, because a known field gives an empty value and not none. Spellings
// that differ in case are listed separately.
QStringList unknownFields(const QString &text) {
    QStringList unknown;
    for (const QRegularExpressionMatch &m : fieldPattern().globalMatch(text))
        if (!fieldValue(m.captured(1), Contact{}, NameOrder::AsStored) && !unknown.contains(m.captured(0)))
            unknown << m.captured(0);
    return unknown;
}

QString salutationFor(const QString &rule, const Contact &contact, NameOrder order) {
    const QString trimmed = rule.trimmed();
    if (trimmed.isEmpty())
        return QString::fromUtf16(DefaultSalutation);
    // Looked at before filling, when an empty value can still be noticed. "Hallo {Vorname}," for a
    // name without a comma gives the default; an unknown field does not.
    for (const QRegularExpressionMatch &m : fieldPattern().globalMatch(trimmed)) {
        const std::optional<QString> value = fieldValue(m.captured(1), contact, order);
        if (value && value->isEmpty())
            return QString::fromUtf16(DefaultSalutation);
    }
    // A salutation is one line.
    return fillFields(trimmed, contact, order).replace(u'\n', u' ');
}

QString dateLine(const QString &place, const QDate &given) {
    const QDate date = given.isValid() ? given : QDate::currentDate();
    static const std::array<const char16_t *, 12> months{u"Januar",    u"Februar", u"März",     u"April",
                                                         u"Mai",       u"Juni",    u"Juli",     u"August",
                                                         u"September", u"Oktober", u"November", u"Dezember"};
    // Months count from 1 and the table from 0: December is entry 11.
    const QString day = QStringLiteral("%1. %2 %3")
                            .arg(date.day())
                            .arg(QString::fromUtf16(months[std::size_t(date.month() - 1)]))
                            .arg(date.year());
    const QString where = place.trimmed();
    return where.isEmpty() ? day : where + QStringLiteral(", ") + day;
}

// The locale is named outright, so the separators do not follow the system's settings.
QString germanNumber(qint64 value) {
    return QLocale(QLocale::German, QLocale::Germany).toString(value);
}

QString unknownFieldsProblem(const QString &text) {
    const QStringList unknown = unknownFields(text);
    if (unknown.isEmpty())
        return {};
    QStringList known;
    for (const QString &field : letterFieldNames())
        known << u'{' + field + u'}';
    // Both texts go into one arg call, which replaces in a single pass: a typed "{%2}" is shown as
    // it is and not taken for a placeholder.
    return QStringLiteral("Unbekannte Felder: %1\nM\u00F6glich sind: %2")
        .arg(unknown.join(QStringLiteral(", ")), known.join(QStringLiteral(", ")));
}

} // namespace kartolino
