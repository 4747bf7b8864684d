// Arbitrary bytes as a server's vCard, patched with fixed contacts: one with all nine texts
// (non-ASCII, line breaks, separators, long enough to fold), one with some texts empty (the
// properties are removed), each for all nine fields and for single fields. Besides the
// sanitizers: an empty field list must give the card back byte for byte.
#include "core/contact.h"
#include "sync/card_patch.h"

#include <cstddef>
#include <cstdint>

using namespace kartolino;
using namespace kartolino::sync;

namespace {
Contact full() {
    Contact c;
    c.Name = QStringLiteral("Müller-Lüdenscheidt, Jürgen");
    c.Anschrift = QStringLiteral("Hauptstraße 5; Hinterhaus\r\n12345 Köln\nDeutschland");
    c.Telefon = QStringLiteral("+49 221 123456");
    c.Fax = QStringLiteral("0221 654321");
    c.Handy = QStringLiteral("0170 1234567");
    c.Firmentelefon = QStringLiteral("0221 999-0");
    c.EMail = QStringLiteral("jürgen@example.org");
    c.URL = QStringLiteral("https://example.org/a,b;c\\d");
    c.Bemerkung = QStringLiteral("Zeile eins, mit Komma; Semikolon \\ Backslash\nZeile zwei: \"Zitat\" ^ "
                                 "und ein langer Text, damit die Zeile über 75 Bytes gefaltet wird: äöüß€😀");
    return c;
}
Contact sparse() {
    Contact c;
    c.Name = QStringLiteral("Anna");
    c.Telefon = QStringLiteral("1");
    return c;
}
const QList<Field> allFields{Field::Name,  Field::Anschrift, Field::Telefon,
                             Field::Fax,   Field::Handy,     Field::Firmentelefon,
                             Field::EMail, Field::URL,       Field::Bemerkung};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const Contact a = full(), b = sparse();
    const QByteArray card(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (patchCard(card, a, {}) != card)
        __builtin_trap();
    (void)cardUid(card);
    const QByteArray once = patchCard(card, a, allFields);
    (void)patchCard(once, b, allFields);
    (void)patchCard(card, b, allFields);
    for (Field f : allFields)
        (void)patchCard(card, (size & 1) ? a : b, {f});
    return 0;
}
