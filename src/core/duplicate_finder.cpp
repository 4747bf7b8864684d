#include "core/duplicate_finder.h"

#include "core/contact_search.h"

#include <QHashFunctions>
#include <QVarLengthArray>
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
    QVarLengthArray<QStringView, 8> words;
    qsizetype begin = -1;
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        const bool inWord = i < folded.size() && folded[i].isLetterOrNumber();
        if (inWord && begin < 0)
            begin = i;
        else if (!inWord && begin >= 0) {
            words.append(QStringView(folded).mid(begin, i - begin));
            begin = -1;
        }
    }
    std::sort(words.begin(), words.end());
    QString key;
    key.reserve(folded.size());
    for (const QStringView word : words) {
        if (!key.isEmpty())
            key += u' ';
        key += word;
    }
    return key;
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

    // Every key as one entry (its hash, its kind, its contact); sorted, the contacts sharing a key
    // come together, without a map of lists to build.
    struct Entry {
        std::size_t hash;
        unsigned reason;
        int contact;
        QString key;
    };
    std::vector<Entry> entries;
    const int n = int(contacts.size());
    entries.reserve(std::size_t(n) * 3);
    const auto add = [&](unsigned reason, QString key, int index) {
        if (!key.isEmpty())
            entries.push_back(Entry{qHash(key, reason), reason, index, std::move(key)});
    };
    for (int i = 0; i < n; ++i) {
        if (i % ReportEvery == 0 && i > 0 && !report(int(qint64(i) * 70 / n)))
            return std::nullopt;
        const Contact &contact = contacts[std::size_t(i)];
        add(SameName, duplicateNameKey(contact.Name), i);
        for (const Field field : PhoneFields)
            if (!contact[field].isEmpty())
                add(SamePhone, duplicatePhoneKey(contact[field]), i);
        if (!contact.EMail.isEmpty())
            add(SameEMail, duplicateEMailKey(contact.EMail), i);
    }
    if (!report(70))
        return std::nullopt;
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.hash != b.hash)
            return a.hash < b.hash;
        if (a.reason != b.reason)
            return a.reason < b.reason;
        if (a.key != b.key)
            return a.key < b.key; // two keys of one hash stay apart
        return a.contact < b.contact;
    });
    if (!report(80))
        return std::nullopt;

    // Each pair once per reason, as one number; sorted, the reasons of one pair come together.
    std::vector<std::pair<quint64, unsigned>> found;
    const auto pair = [&](int a, int b, unsigned reason) {
        found.emplace_back((quint64(quint32(a)) << 32) | quint32(b), reason);
    };
    std::vector<int> members;
    for (std::size_t at = 0; at < entries.size();) {
        if (at % ReportEvery == 0 && at > 0 && !report(int(80 + qint64(at) * 10 / qint64(entries.size()))))
            return std::nullopt;
        const Entry &head = entries[at];
        members.clear();
        std::size_t end = at;
        for (; end < entries.size() && entries[end].hash == head.hash && entries[end].reason == head.reason &&
               entries[end].key == head.key;
             ++end) {
            // One contact with a number in two fields is one member.
            if (members.empty() || members.back() != entries[end].contact)
                members.push_back(entries[end].contact);
        }
        at = end;
        if (members.size() < 2)
            continue;
        if (members.size() <= AllPairsUpTo) {
            for (std::size_t a = 0; a + 1 < members.size(); ++a)
                for (std::size_t b = a + 1; b < members.size(); ++b)
                    pair(members[a], members[b], head.reason);
        } else {
            for (std::size_t b = 1; b < members.size(); ++b)
                pair(members.front(), members[b], head.reason);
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
