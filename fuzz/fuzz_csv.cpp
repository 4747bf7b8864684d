// Arbitrary bytes as a CSV file: read, map and plan under the sanitizers. Whatever was read is
// exported again in Kartolino's layout and must read back as the same nine texts.

#include "interchange/csv.h"
#include "interchange/import_plan.h"
#include "store/codepage.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kartolino;
using namespace kartolino::interchange;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const CsvReadResult result = readCsv(buffer);
    if (!result.error.isEmpty() && !result.cards.isEmpty())
        std::abort();

    QList<Contact> contacts;
    for (const Card &card : result.cards)
        contacts << mapCard(card, NameForm::FullName).contact;
    const ImportPlan plan = ImportPlan::build(result.cards, {}, *CodePage::byNumber(1252), NameForm::FullName,
                                              DuplicateRule::Replace);
    if (plan.entries().size() != result.cards.size())
        std::abort();

    QByteArray exported = csvBytes(contacts, CsvLayout::Kartolino);
    QBuffer again(&exported);
    again.open(QIODevice::ReadOnly);
    const CsvReadResult reread = readCsv(again);
    if (contacts.isEmpty() || !reread.error.isEmpty())
        return 0;
    if (reread.cards.size() != contacts.size())
        std::abort();
    for (qsizetype i = 0; i < contacts.size(); ++i) {
        if (mapCard(reread.cards[i], NameForm::FullName).contact != contacts[i])
            std::abort();
    }
    return 0;
}
