#include "record.h"

#include "codepage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace kartolino {

namespace {
// The field conversion looks at no more than this many UTF-16 units of a text.
constexpr qsizetype MaxSourceUnits = 255;
} // namespace

void storeFieldBytes(std::uint8_t &length, char *text, std::size_t capacity, const QString &value,
                     const CodePage &codePage) {
    const auto units = std::min(value.size(), MaxSourceUnits);
    const std::string bytes =
        codePage.encode(std::u16string_view(reinterpret_cast<const char16_t *>(value.utf16()), units));
    // A plain byte cut: in a double-byte code page it may leave half a character, as the file
    // format has always allowed. The bytes after the text keep whatever they held.
    const std::size_t kept = std::min({bytes.size(), capacity, std::size_t{255}});
    std::memcpy(text, bytes.data(), kept);
    length = static_cast<std::uint8_t>(kept);
}

QString readFieldBytes(std::uint8_t length, const char *text, std::size_t capacity,
                       const CodePage &codePage) {
    // A length byte beyond the field only comes from a damaged file; read the whole field then.
    const std::size_t used = std::min<std::size_t>(length, capacity);
    if (used == 0)
        return {};
    const std::u16string decoded = codePage.decode(std::string_view(text, used));
    return QString(reinterpret_cast<const QChar *>(decoded.data()), static_cast<qsizetype>(decoded.size()));
}

ContactTexts readContact(const TAddressRecord &record, const CodePage &codePage) {
    ContactTexts texts;
    texts.Name = readField(record.Name, codePage);
    texts.Anschrift = readField(record.Anschrift, codePage);
    texts.Telefon = readField(record.Telefon, codePage);
    texts.Fax = readField(record.Fax, codePage);
    texts.Handy = readField(record.Handy, codePage);
    texts.Firmentelefon = readField(record.Firmentelefon, codePage);
    texts.EMail = readField(record.EMail, codePage);
    texts.URL = readField(record.URL, codePage);
    texts.Bemerkung = readField(record.Bemerkung, codePage);
    return texts;
}

void storeContact(TAddressRecord &record, const ContactTexts &texts, const CodePage &codePage) {
    storeField(record.Name, texts.Name, codePage);
    storeField(record.Anschrift, texts.Anschrift, codePage);
    storeField(record.Telefon, texts.Telefon, codePage);
    storeField(record.Fax, texts.Fax, codePage);
    storeField(record.Handy, texts.Handy, codePage);
    storeField(record.Firmentelefon, texts.Firmentelefon, codePage);
    storeField(record.EMail, texts.EMail, codePage);
    storeField(record.URL, texts.URL, codePage);
    storeField(record.Bemerkung, texts.Bemerkung, codePage);
}

} // namespace kartolino
