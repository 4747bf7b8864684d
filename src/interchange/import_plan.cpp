#include "interchange/import_plan.h"

#include "store/codepage.h"

#include <QHash>
#include <QSet>

namespace kartolino::interchange {

namespace {

qsizetype encodedSize(const QString &text, const CodePage &codePage) {
    return static_cast<qsizetype>(
        codePage.encode(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), text.size()))
            .size());
}

bool fitsWhole(Field field, const QString &text, const CodePage &codePage) {
    return encodedSize(text, codePage) <= static_cast<qsizetype>(fieldInfo(field).capacity);
}

QString quoted(const QString &text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral(" ⏎ "));
    return QStringLiteral("„%1“").arg(shown);
}

// The longest start of the text that takes at most the given bytes in the code page, so that a
// suffix fits behind it; never half a character.
QString cutToBytes(const QString &text, qsizetype bytes, const CodePage &codePage) {
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const qsizetype size = encodedSize(text.mid(i, units), codePage);
        if (used + size > bytes)
            break;
        used += size;
        i += units;
    }
    return text.left(i);
}

// What storing does to one field, in German; nothing when it arrives as it is.
void noteStoring(Field field, const QString &given, const QString &stored, const CodePage &codePage,
                 QStringList &notes) {
    if (given == stored)
        return;
    const FieldInfo &info = fieldInfo(field);
    const QString caption = QString::fromUtf16(info.caption);
    if (!fitsWhole(field, given, codePage))
        notes << QStringLiteral("%1 wird auf %2 Bytes gekürzt: %3")
                     .arg(caption)
                     .arg(info.capacity)
                     .arg(quoted(stored));
    else
        notes << QStringLiteral("%1: Zeichen, die die Codepage %2 nicht kennt, werden ersetzt: %3")
                     .arg(caption)
                     .arg(codePage.number())
                     .arg(quoted(stored));
}

// "Name (2)", "Name (3)", … for a name that is taken: the first whose number is free. Names only
// ever become taken while a plan is built, so a number found taken stays taken: each run of
// taken numbers is remembered and jumped over next time, and a thousand cards of one name cost
// a thousand looks, not half a million. A run belongs to the name as cut to make room for the
// suffix (long names that differ only in what is cut share their numbers) and to the suffix's
// length in bytes, which decides that cut.
class NameNumbering {
public:
    explicit NameNumbering(const CodePage &codePage) : codePage_(codePage) {}

    template <typename Taken> QString freeName(const QString &name, const Taken &taken) {
        const qsizetype capacity = static_cast<qsizetype>(fieldInfo(Field::Name).capacity);
        for (int n = 2;;) {
            const QString suffix = QStringLiteral(" (%1)").arg(n);
            const qsizetype suffixBytes = encodedSize(suffix, codePage_);
            const QString base = cutToBytes(name, capacity - suffixBytes, codePage_).trimmed();
            Run &run = runs_[{base, suffixBytes}];
            if (run.from <= n && n < run.to) {
                n = run.to;
                continue;
            }
            const QString candidate = storedText(Field::Name, base + suffix, codePage_);
            if (!taken(candidate))
                return candidate;
            if (run.to != n)
                run.from = n;
            run.to = ++n;
        }
    }

private:
    struct Run {
        int from = 0, to = 0; // every number in [from, to) is taken
    };
    const CodePage &codePage_;
    QHash<std::pair<QString, qsizetype>, Run> runs_;
};
} // namespace

QString duplicateRuleLabel(DuplicateRule rule) {
    switch (rule) {
    case DuplicateRule::Skip:
        return QStringLiteral("überspringen");
    case DuplicateRule::Replace:
        return QStringLiteral("ersetzen");
    case DuplicateRule::KeepBoth:
        return QStringLiteral("beide behalten");
    }
    return QString();
}

ImportPlan ImportPlan::build(const QList<Card> &cards, const QStringList &existingNames,
                             const CodePage &codePage, NameForm nameForm, DuplicateRule rule) {
    ImportPlan plan;
    plan.entries_.reserve(cards.size());
    const QSet<QString> existing(existingNames.begin(), existingNames.end());
    // Names the plan has given out so far: the entry that holds each.
    QHash<QString, qsizetype> planned;
    planned.reserve(cards.size());
    NameNumbering numbering(codePage);

    for (const Card &card : cards) {
        PlannedContact entry;
        entry.origin = card.origin;
        MappedContact mapped = mapCard(card, nameForm);
        Contact &c = mapped.contact;

        // Details without a field of their own go into Bemerkung while it holds them whole.
        for (const QString &extra : std::as_const(mapped.extras)) {
            const QString longer =
                c.Bemerkung.isEmpty() ? extra : c.Bemerkung + QStringLiteral("\r\n") + extra;
            if (fitsWhole(Field::Bemerkung, longer, codePage)) {
                c.Bemerkung = longer;
                entry.notes << QStringLiteral("in die Bemerkung: %1").arg(quoted(extra));
            } else {
                entry.notes << QStringLiteral("ausgelassen (kein Platz mehr in der Bemerkung): %1")
                                   .arg(quoted(extra));
            }
        }

        Contact stored = storedForm(c, codePage);
        for (const FieldInfo &info : contactFields)
            noteStoring(info.field, c[info.field], stored[info.field], codePage, entry.notes);
        entry.altered = !entry.notes.isEmpty();

        const bool taken = existing.contains(stored.Name) || planned.contains(stored.Name);
        if (taken) {
            switch (rule) {
            case DuplicateRule::Skip:
                entry.action = PlannedContact::Action::Skip;
                entry.notes.prepend(
                    QStringLiteral("übersprungen: den Namen %1 gibt es schon").arg(quoted(stored.Name)));
                break;
            case DuplicateRule::Replace: {
                const auto earlier = planned.find(stored.Name);
                if (earlier != planned.end()) {
                    // Two imported contacts with one name: the later one wins.
                    PlannedContact &first = plan.entries_[*earlier];
                    first.notes.prepend(QStringLiteral("übersprungen: %1 ersetzt ihn").arg(entry.origin));
                    entry.action = first.action == PlannedContact::Action::Replace
                                       ? PlannedContact::Action::Replace
                                       : PlannedContact::Action::Append;
                    first.action = PlannedContact::Action::Skip;
                    entry.notes.prepend(QStringLiteral("ersetzt den Kontakt aus %1").arg(first.origin));
                } else {
                    entry.action = PlannedContact::Action::Replace;
                    entry.notes.prepend(
                        QStringLiteral("ersetzt den vorhandenen Kontakt %1").arg(quoted(stored.Name)));
                }
                if (entry.action == PlannedContact::Action::Replace)
                    entry.replaces = stored.Name;
                break;
            }
            case DuplicateRule::KeepBoth: {
                const QString name = numbering.freeName(stored.Name, [&](const QString &candidate) {
                    return existing.contains(candidate) || planned.contains(candidate);
                });
                entry.notes.prepend(QStringLiteral("umbenannt in %1: den Namen %2 gibt es schon")
                                        .arg(quoted(name), quoted(stored.Name)));
                stored.Name = name;
                break;
            }
            }
        }
        if (entry.action != PlannedContact::Action::Skip)
            planned.insert(stored.Name, plan.entries_.size());
        entry.contact = std::move(stored);
        plan.entries_ << std::move(entry);
    }

    for (const PlannedContact &entry : std::as_const(plan.entries_)) {
        switch (entry.action) {
        case PlannedContact::Action::Append:
            ++plan.counts_.appended;
            break;
        case PlannedContact::Action::Replace:
            ++plan.counts_.replaced;
            break;
        case PlannedContact::Action::Skip:
            ++plan.counts_.skipped;
            break;
        }
        if (!entry.notes.isEmpty() && entry.notes.front().startsWith(u"umbenannt"))
            ++plan.counts_.renamed;
        if (entry.action != PlannedContact::Action::Skip && entry.altered)
            ++plan.counts_.changed;
    }
    return plan;
}

QList<Contact> ImportPlan::contactsToAppend() const {
    QList<Contact> contacts;
    contacts.reserve(counts_.appended);
    for (const PlannedContact &entry : entries_) {
        if (entry.action == PlannedContact::Action::Append)
            contacts << entry.contact;
    }
    return contacts;
}

QList<Contact> ImportPlan::contactsToReplace() const {
    QList<Contact> contacts;
    contacts.reserve(counts_.replaced);
    for (const PlannedContact &entry : entries_) {
        if (entry.action == PlannedContact::Action::Replace)
            contacts << entry.contact;
    }
    return contacts;
}

QStringList ImportPlan::skippedNames() const {
    QStringList names;
    for (const PlannedContact &entry : entries_) {
        if (entry.action == PlannedContact::Action::Skip)
            names << entry.contact.Name;
    }
    return names;
}

QStringList ImportPlan::report() const {
    QStringList lines;
    for (const PlannedContact &entry : entries_) {
        if (entry.notes.isEmpty())
            continue;
        lines << QStringLiteral("%1, %2: %3")
                     .arg(entry.origin, quoted(entry.contact.Name), entry.notes.join(QStringLiteral("; ")));
    }
    return lines;
}

QString ImportPlan::summary() const {
    return QStringLiteral("%1 neu, %2 ersetzt, %3 übersprungen, %4 umbenannt, %5 mit Änderungen")
        .arg(counts_.appended)
        .arg(counts_.replaced)
        .arg(counts_.skipped)
        .arg(counts_.renamed)
        .arg(counts_.changed);
}

} // namespace kartolino::interchange
