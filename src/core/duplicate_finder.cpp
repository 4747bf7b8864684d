#include "core/duplicate_finder.h"

#include "core/contact_search.h"

#include <QHash>
#include <algorithm>

namespace kartolino {

namespace {

// Up to this many contacts under one key are paired each with each; beyond it each is paired
// with the first, or a number shared by a whole company would give millions of pairs.
constexpr std::size_t AllPairsUpTo = 16;

// How many contacts (or groups) pass between two progress reports.
constexpr int ReportEvery = 4096;

constexpr Field PhoneFields[] = {Field::Telefon, Field::Fax, Field::Handy, Field::Firmentelefon};

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// A name that the import or the window made unique: "Anna Müller (2)" → "Anna Müller".
QStringView withoutNumberSuffix(QStringView name) {
    name = name.trimmed();
    const qsizetype end = name.size();
    if (end < 3 || name[end - 1] != u')')
        return name;
    qsizetype i = end - 2;
    while (i >= 0 && isAsciiDigit(name[i]))
        --i;
    if (i < 0 || i == end - 2 || name[i] != u'(')
        return name;
    return name.left(i).trimmed();
}

} // namespace

QString duplicateNameKey(const QString &name) {
    QString folded = searchFolded(withoutNumberSuffix(name).toString());
    // "Mueller" is how "Müller" is written without umlauts; folding made the umlaut a plain "u".
    folded.replace(QStringLiteral("ae"), QStringLiteral("a"));
    folded.replace(QStringLiteral("oe"), QStringLiteral("o"));
    folded.replace(QStringLiteral("ue"), QStringLiteral("u"));
    // Words of letters and digits, in one order: commas, hyphens and the order of first and last
    // name do not count.
    QStringList words;
    QString word;
    for (const QChar c : folded) {
        if (c.isLetterOrNumber()) {
            word += c;
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        words << word;
    words.sort();
    return words.join(u' ');
}

QString duplicatePhoneKey(const QString &number) {
    QString digits;
    digits.reserve(number.size());
    bool international = false;
    for (const QChar c : number) {
        if (isAsciiDigit(c))
            digits += c;
        else if (c == u'+' && digits.isEmpty())
            international = true;
    }
    if (!international && digits.startsWith(QStringLiteral("00"))) {
        international = true;
        digits.remove(0, 2);
    }
    QString key;
    if (!international) {
        key = digits;
    } else if (digits.startsWith(QStringLiteral("49"))) {
        // "+49 (0)30 …": the national 0 written in brackets after the country code.
        QStringView rest = QStringView(digits).mid(2);
        if (rest.startsWith(u'0'))
            rest = rest.mid(1);
        key = u'0' + rest.toString();
    } else {
        key = QStringLiteral("00") + digits;
    }
    return key.size() < 6 ? QString() : key;
}

QString duplicateEMailKey(const QString &address) {
    QString key = address.trimmed();
    if (key.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
        key = key.mid(7).trimmed();
    key = key.toCaseFolded();
    const qsizetype at = key.indexOf(u'@');
    if (at <= 0 || at == key.size() - 1)
        return QString();
    return key;
}

QStringList duplicateReasonTexts(unsigned reasons) {
    QStringList texts;
    if (reasons & SameName)
        texts << QStringLiteral("gleicher Name");
    if (reasons & SamePhone)
        texts << QStringLiteral("gleiche Telefonnummer");
    if (reasons & SameEMail)
        texts << QStringLiteral("gleiche E-Mail-Adresse");
    return texts;
}

std::optional<std::vector<DuplicatePair>> findDuplicates(const std::vector<Contact> &contacts,
                                                         const std::function<bool(int)> &progress) {
    const auto report = [&](int percent) { return !progress || progress(percent); };
    if (!report(0))
        return std::nullopt;

    // One key kind per hash; each group holds its contacts in ascending order, each once.
    struct Groups {
        DuplicateReason reason;
        QHash<QString, std::vector<int>> members;
    };
    Groups groups[] = {{SameName, {}}, {SamePhone, {}}, {SameEMail, {}}};
    const auto join = [](Groups &g, const QString &key, int index) {
        if (key.isEmpty())
            return;
        std::vector<int> &members = g.members[key];
        if (members.empty() || members.back() != index)
            members.push_back(index);
    };
    const int n = int(contacts.size());
    for (int i = 0; i < n; ++i) {
        if (i % ReportEvery == 0 && i > 0 && !report(int(qint64(i) * 80 / n)))
            return std::nullopt;
        const Contact &contact = contacts[std::size_t(i)];
        join(groups[0], duplicateNameKey(contact.Name), i);
        for (const Field field : PhoneFields)
            if (!contact[field].isEmpty())
                join(groups[1], duplicatePhoneKey(contact[field]), i);
        if (!contact.EMail.isEmpty())
            join(groups[2], duplicateEMailKey(contact.EMail), i);
    }
    if (!report(80))
        return std::nullopt;

    // Each pair once per reason, as one number; sorted, the reasons of one pair come together.
    std::vector<std::pair<quint64, unsigned>> found;
    const auto pair = [&](int a, int b, unsigned reason) {
        found.emplace_back((quint64(quint32(a)) << 32) | quint32(b), reason);
    };
    qint64 visited = 0, total = 0;
    for (const Groups &g : groups)
        total += g.members.size();
    for (Groups &g : groups) {
        for (auto it = g.members.cbegin(); it != g.members.cend(); ++it) {
            if (++visited % ReportEvery == 0 && !report(int(80 + visited * 10 / total)))
                return std::nullopt;
            const std::vector<int> &members = it.value();
            if (members.size() < 2)
                continue;
            if (members.size() <= AllPairsUpTo) {
                for (std::size_t a = 0; a + 1 < members.size(); ++a)
                    for (std::size_t b = a + 1; b < members.size(); ++b)
                        pair(members[a], members[b], g.reason);
            } else {
                for (std::size_t b = 1; b < members.size(); ++b)
                    pair(members.front(), members[b], g.reason);
            }
        }
    }
    if (!report(90))
        return std::nullopt;
    std::sort(found.begin(), found.end());

    std::vector<DuplicatePair> pairs;
    for (const auto &[key, reason] : found) {
        const int a = int(key >> 32), b = int(key & 0xffffffffu);
        if (!pairs.empty() && pairs.back().first == a && pairs.back().second == b)
            pairs.back().reasons |= reason;
        else
            pairs.push_back(DuplicatePair{a, b, reason});
    }
    if (!report(100))
        return std::nullopt;
    return pairs;
}

} // namespace kartolino
