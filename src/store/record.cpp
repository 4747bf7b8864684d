#include "store/record.h"

#include "store/codepage.h"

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

} // namespace kartolino
