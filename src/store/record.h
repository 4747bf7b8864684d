#pragma once
// The 879-byte contact record exactly as it lies in "Records.dat".

#include <QString>
#include <cstddef>
#include <cstdint>

namespace kartolino {

class CodePage;

// One length byte, then Capacity text bytes of which the first `length` are the text.
template <std::size_t Capacity> struct ShortString {
    static constexpr std::size_t capacity = Capacity;
    std::uint8_t length;
    char text[Capacity];
};

struct TAddressRecord {
    ShortString<40> Name;
    ShortString<150> Anschrift;
    ShortString<20> Telefon;
    ShortString<20> Fax;
    ShortString<20> Handy;
    ShortString<20> Firmentelefon;
    ShortString<200> EMail;
    ShortString<200> URL;
    ShortString<200> Bemerkung;
};

inline constexpr std::size_t RecordSize = 879;

static_assert(sizeof(TAddressRecord) == RecordSize);
static_assert(alignof(TAddressRecord) == 1);
static_assert(offsetof(TAddressRecord, Name) == 0);
static_assert(offsetof(TAddressRecord, Anschrift) == 41);
static_assert(offsetof(TAddressRecord, Telefon) == 192);
static_assert(offsetof(TAddressRecord, Fax) == 213);
static_assert(offsetof(TAddressRecord, Handy) == 234);
static_assert(offsetof(TAddressRecord, Firmentelefon) == 255);
static_assert(offsetof(TAddressRecord, EMail) == 276);
static_assert(offsetof(TAddressRecord, URL) == 477);
static_assert(offsetof(TAddressRecord, Bemerkung) == 678);

// Field text conversion. Storing takes the first 255 UTF-16 units, converts them to the code page
// and keeps at most the field's capacity in bytes (a double-byte character may be cut in half);
// the bytes after the text are left as they were. Reading treats a length byte above the capacity
// as the capacity.
void storeFieldBytes(std::uint8_t &length, char *text, std::size_t capacity, const QString &value,
                     const CodePage &codePage);
QString readFieldBytes(std::uint8_t length, const char *text, std::size_t capacity, const CodePage &codePage);

template <std::size_t N>
void storeField(ShortString<N> &field, const QString &value, const CodePage &codePage) {
    storeFieldBytes(field.length, field.text, N, value, codePage);
}
template <std::size_t N> QString readField(const ShortString<N> &field, const CodePage &codePage) {
    return readFieldBytes(field.length, field.text, N, codePage);
}

} // namespace kartolino
