// Arbitrary bytes as a vCard file: read, map and plan under the sanitizers. Whatever was read is
// exported again in each version and must read back as the same names.

#include "interchange/import_plan.h"
#include "interchange/vcard.h"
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
    // A small limit, so that the fuzzer reaches the refusal of long lines too.
    const VCardReadResult result = readVCards(buffer, 4096);
    if (!result.error.isEmpty() && !result.cards.isEmpty())
        std::abort();

    QList<Contact> contacts;
    for (const Card &card : result.cards)
        contacts << mapCard(card, NameForm::FullName).contact;
    const ImportPlan plan = ImportPlan::build(result.cards, {}, *CodePage::byNumber(1252),
                                              NameForm::FamilyCommaGiven, DuplicateRule::KeepBoth);
    if (plan.entries().size() != result.cards.size())
        std::abort();

    for (const VCardVersion version : {VCardVersion::V2_1, VCardVersion::V3_0, VCardVersion::V4_0}) {
        QByteArray exported = vCardBytes(contacts, version);
        QBuffer again(&exported);
        again.open(QIODevice::ReadOnly);
        const VCardReadResult reread = readVCards(again);
        if (!reread.error.isEmpty())
            continue; // e.g. control characters that make the text look binary
        if (reread.cards.size() != contacts.size())
            std::abort();
        for (qsizetype i = 0; i < contacts.size(); ++i) {
            if (mapCard(reread.cards[i], NameForm::FullName).contact.Name != contacts[i].Name)
                std::abort();
        }
    }
    return 0;
}
