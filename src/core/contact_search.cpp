/*
 * Folds texts into a comparable form, looks for a folded needle in the records and sorts the hits
 * for display. searchAllFields yields hits in file order; either ordering function then takes that
 * list by value and moves the contacts into a new one. The match is a plain byte comparison, so
 * needle and records must go through the same folding, searchFolded.
 */
#include "core/contact_search.h"

#include "core/full_text_index.h"
#include "core/name_index.h"
#include "store/record.h"
#include "store/record_store.h"

#include <QHash>
#include <deque>
#include <string.h>
#include <string>

namespace kartolino {

QString searchFolded(const QString &text) {
    // Most texts in an address book are plain ASCII: fold those without the decomposition.
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    // For pure ASCII, lower case equals case folding, so both paths give comparable texts.
    if (ascii)
        return text.toLower();

    // Splits "ü" into "u" and a combining mark, which the loop below drops.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        bare += c;
    }
    // Folding first turns the capital ẞ into ß, so one replacement covers both.
    QString folded = bare.toCaseFolded();
    // "Straße" becomes "strasse", one character longer: offsets in the folded text do not fit the
    // original.
    folded.replace(QChar(u'ß'), QStringLiteral("ss"));
    return folded;
}

QList<ContactHit> searchAllFields(RecordStore &store, const QString &text) {
    QList<ContactHit> hits;
    const QByteArray needleBytes = RecordFolder::needle(text);
    // memmem finds an empty needle everywhere, which would make each named record a hit.
    if (needleBytes.isEmpty() || store.recordCount() <= 0)
        return hits;
    const std::string_view needle(needleBytes.constData(), std::size_t(needleBytes.size()));
    const CodePage &codePage = store.codePage();
    const RecordFolder folder(codePage);
    std::string folded;
    store.ScanRecords(store.recordCount(), [&](int position, const TAddressRecord &record) {
        // A record without a name is a deleted one: the list never shows it.
        if (record.Name.length == 0)
            return true;
        folded.clear();
        folder.append(record, folded);
        // Searches the fields in one go. Each ends in a 0 byte, which the needle cannot contain,
        // so no match spans two fields.
        if (!memmem(folded.data(), folded.size(), needle.data(), needle.size()))
            return true;
        hits << ContactHit{position, readContact(record, codePage), RecordFolder::fieldsWith(folded, needle)};
        return true;
    });
    return hits;
}

QList<ContactHit> inNameOrder(QList<ContactHit> hits, const QLocale &locale, ListOrder order) {
    NameTable table;
    table.reserve(std::size_t(hits.size()), std::size_t(hits.size()) * 24);
    // The table gets the index into hits, not the file position, so that position() leads back to
    // the hit after sorting.
    for (qsizetype i = 0; i < hits.size(); ++i)
        table.append(hits[i].contact.Name, int(i));
    table.sort(locale, order);
    QList<ContactHit> ordered;
    ordered.reserve(hits.size());
    for (int i = 0; i < table.count(); ++i)
        ordered << std::move(hits[table.position(i)]);
    return ordered;
}

QList<ContactHit> inListOrder(QList<ContactHit> hits, const NameIndex &names) {
    QHash<QString, std::deque<qsizetype>> byName;
    for (qsizetype i = 0; i < hits.size(); ++i)
        byName[hits[i].contact.Name].push_back(i);
    QList<ContactHit> ordered;
    ordered.reserve(hits.size());
    std::vector<bool> taken(static_cast<std::size_t>(hits.size()), false);
    // Each list entry takes the next hit of its name: equal names are listed in file order too.
    for (int row = 0; row < names.count() && ordered.size() < hits.size(); ++row) {
        const auto it = byName.find(names.textAt(row));
        if (it == byName.end() || it->empty())
            continue;
        const qsizetype i = it->front();
        it->pop_front();
        // Marks a hit as moved out. With hits B, X, A and a list A, B, the rows take indexes 2 and
        // 0, and the last loop adds only X.
        taken[static_cast<std::size_t>(i)] = true;
        ordered << std::move(hits[i]);
    }
    for (qsizetype i = 0; i < hits.size(); ++i)
        if (!taken[static_cast<std::size_t>(i)])
            ordered << std::move(hits[i]);
    return ordered;
}

} // namespace kartolino
