#pragma once
// Windows ANSI code pages, converted exactly as MultiByteToWideChar / WideCharToMultiByte
// do with default flags (best-fit look-alikes, '?' as the default character).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kartolino {

class CodePage {
public:
    // nullptr when the number is not one of the supported ANSI code pages
    // (874, 1250-1258, 932, 936, 949, 950).
    static const CodePage *byNumber(int number);

    int number() const;
    bool isDoubleByte() const;
    // Whether 0x00-0x7F read and write as the same ASCII characters.
    bool isAsciiIdentity() const;
    bool isLeadByte(std::uint8_t byte) const;

    // WideCharToMultiByte(cp, 0, ...): best fit, else the default character.
    std::string encode(std::u16string_view text) const;
    // MultiByteToWideChar(cp, 0, ...).
    std::u16string decode(std::string_view bytes) const;

    struct Tables;
    explicit CodePage(const Tables *tables) : tables_(tables) {}

private:
    const Tables *tables_;
};

// The Windows ANSI code page of a POSIX locale name ("de_DE.UTF-8" -> 1252, "zh_TW" -> 950);
// 1252 for a language without one of its own.
int ansiCodePageForLocale(std::string_view localeName);

struct CodePageChoice {
    const CodePage *codePage = nullptr; // nullptr: refused
    std::string error;                  // why it was refused, German, for the user
};

// KARTOLINO_CODEPAGE if set and not empty (a decimal number; refused if it is anything else or a page
// not supported), else the code page of the user's locale (the first non-empty of LC_ALL, LC_CTYPE,
// LANG), else 1252.
CodePageChoice chooseCodePage();

// The lookup tables, generated at build time from Microsoft's best-fit files (tools/gen_codepages.py).
struct CodePage::Tables {
    int number;
    bool doubleByte;
    bool asciiIdentity;               // 0x00-0x7F map to themselves in both directions
    char16_t unicodeDefault;          // for undefined bytes and pairs
    char defaultByte;                 // for characters without a mapping
    const char16_t *singleBytes;      // [256]; lead bytes hold unicodeDefault
    const std::uint8_t *leadBlock;    // [256]; 0: no lead byte, n: block n - 1 of trailBytes (DBCS only)
    const char16_t *trailBytes;       // [256] per lead byte; undefined pairs hold unicodeDefault
    const std::uint16_t *encodeIndex; // [256]; high byte of a unit -> page of encodePages
    const std::uint16_t *encodePages; // [256] per page: byte, or lead << 8 | trail, or encodeUnmapped
    static constexpr std::uint16_t encodeUnmapped = 0xFFFF;
};

extern const CodePage::Tables *const codePageTables[];
extern const std::size_t codePageTableCount;

} // namespace kartolino
