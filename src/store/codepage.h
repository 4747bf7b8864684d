#pragma once
// Windows ANSI code pages, converted exactly as MultiByteToWideChar / WideCharToMultiByte
// do with default flags (best-fit look-alikes, '?' as the default character).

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

// KARTOLINO_CODEPAGE if set (a number; refused if unknown or unsupported), else the code page of
// the user's locale (LC_ALL, LC_COLLATE/LC_CTYPE, LANG), else 1252.
CodePageChoice chooseCodePage();

} // namespace kartolino
