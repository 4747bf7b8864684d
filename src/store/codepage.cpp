#include "store/codepage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace kartolino {

const CodePage *CodePage::byNumber(int number) {
    // One CodePage object per table, made once; they only point at the static tables.
    static const std::vector<CodePage> pages = [] {
        std::vector<CodePage> all;
        for (std::size_t i = 0; i < codePageTableCount; ++i)
            all.emplace_back(codePageTables[i]);
        return all;
    }();
    for (const CodePage &page : pages) {
        if (page.tables_->number == number)
            return &page;
    }
    return nullptr;
}

int CodePage::number() const {
    return tables_->number;
}

bool CodePage::isAsciiIdentity() const {
    return tables_->asciiIdentity;
}

bool CodePage::isDoubleByte() const {
    return tables_->doubleByte;
}

bool CodePage::isLeadByte(std::uint8_t byte) const {
    return tables_->doubleByte && tables_->leadBlock[byte] != 0;
}

std::string CodePage::encode(std::u16string_view text) const {
    const Tables &t = *tables_;
    std::string out(t.doubleByte ? text.size() * 2 : text.size(), '\0');
    char *dst = out.data();
    // Every UTF-16 unit is looked up on its own, as WideCharToMultiByte does: each half of a
    // surrogate pair and every unmapped character (zero-width ones too) becomes the default byte.
    for (const char16_t unit : text) {
        if (unit < 0x80 && t.asciiIdentity) {
            *dst++ = static_cast<char>(unit);
            continue;
        }
        const std::uint16_t code = t.encodePages[t.encodeIndex[unit >> 8] * 256u + (unit & 0xFFu)];
        if (code == Tables::encodeUnmapped) {
            *dst++ = t.defaultByte;
        } else if (code > 0xFF) {
            *dst++ = static_cast<char>(code >> 8);
            *dst++ = static_cast<char>(code & 0xFF);
        } else {
            *dst++ = static_cast<char>(code);
        }
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

std::u16string CodePage::decode(std::string_view bytes) const {
    const Tables &t = *tables_;
    std::u16string out;
    out.resize(bytes.size()); // never more units than bytes
    const auto *src = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t size = bytes.size();
    char16_t *dst = out.data();
    std::size_t i = 0;

    if (!t.doubleByte) {
        for (; i < size; ++i)
            *dst++ = t.singleBytes[src[i]];
        return out;
    }

    // Double-byte input as MultiByteToWideChar reads it. The results for cut characters are those
    // Wine's conformance tests expect on Windows; for bad trail bytes we follow Wine's converter,
    // which is built from these same tables:
    //  - a lead byte followed by any byte other than 0 forms a pair, even when that byte is no
    //    valid trail byte; the pair becomes its character, or the default character when the
    //    table does not define it (one character for both bytes);
    //  - a lead byte as the last byte (a field cut inside a character), or followed by a 0 byte,
    //    becomes the default character on its own; the 0 byte stays a character of its own.
    while (i < size) {
        const unsigned char byte = src[i];
        if (byte < 0x80 && t.asciiIdentity) {
            *dst++ = byte;
            ++i;
            continue;
        }
        const std::uint8_t block = t.leadBlock[byte];
        if (block == 0) {
            *dst++ = t.singleBytes[byte];
            ++i;
        } else if (i + 1 < size && src[i + 1] != 0) {
            *dst++ = t.trailBytes[(block - 1u) * 256u + src[i + 1]];
            i += 2;
        } else {
            *dst++ = t.unicodeDefault;
            ++i;
        }
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

namespace {

std::string lower(std::string_view text) {
    std::string result(text);
    for (char &c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

struct LanguagePage {
    const char *language;
    int codePage;
};

// Windows' default ANSI code page of each language (LOCALE_IDEFAULTANSICODEPAGE). Languages that
// Windows only knows in Unicode, and all others, fall back to 1252.
constexpr LanguagePage languagePages[] = {
    // Central European
    {"pl", 1250},
    {"cs", 1250},
    {"sk", 1250},
    {"hu", 1250},
    {"sl", 1250},
    {"hr", 1250},
    {"bs", 1250},
    {"ro", 1250},
    {"sq", 1250},
    {"tk", 1250},
    // Cyrillic
    {"ru", 1251},
    {"uk", 1251},
    {"be", 1251},
    {"bg", 1251},
    {"mk", 1251},
    {"sr", 1251},
    {"kk", 1251},
    {"ky", 1251},
    {"tt", 1251},
    {"mn", 1251},
    {"ba", 1251},
    {"sah", 1251},
    {"tg", 1251},
    {"cv", 1251},
    // Greek
    {"el", 1253},
    // Turkish and the Latin Turkic languages
    {"tr", 1254},
    {"az", 1254},
    {"uz", 1254},
    // Hebrew
    {"he", 1255},
    {"iw", 1255},
    {"yi", 1255},
    // Arabic script
    {"ar", 1256},
    {"fa", 1256},
    {"ur", 1256},
    {"ps", 1256},
    {"ug", 1256},
    {"ckb", 1256},
    {"sd", 1256},
    {"prs", 1256},
    // Baltic
    {"lt", 1257},
    {"lv", 1257},
    {"et", 1257},
    // Others
    {"vi", 1258},
    {"th", 874},
    {"ja", 932},
    {"ko", 949},
};

} // namespace

int ansiCodePageForLocale(std::string_view localeName) {
    // language[_territory][.codeset][@modifier]; a '-' as in "zh-TW" is taken like '_'.
    const std::size_t languageEnd = localeName.find_first_of("_-.@");
    const std::string language = lower(localeName.substr(0, languageEnd));
    std::string territory;
    if (languageEnd != std::string_view::npos &&
        (localeName[languageEnd] == '_' || localeName[languageEnd] == '-')) {
        const std::string_view rest = localeName.substr(languageEnd + 1);
        territory = lower(rest.substr(0, rest.find_first_of(".@")));
    }
    std::string modifier;
    if (const std::size_t at = localeName.find('@'); at != std::string_view::npos)
        modifier = lower(localeName.substr(at + 1));

    if (language == "zh") {
        if (territory == "tw" || territory == "hk" || territory == "mo" || territory == "hant")
            return 950;
        return 936; // zh_CN, zh_SG and plain "zh" are Simplified Chinese
    }
    // The script decides for the languages written in both Latin and Cyrillic letters.
    const bool latin = modifier == "latin" || territory == "latn";
    const bool cyrillic = modifier == "cyrillic" || territory == "cyrl";
    if (language == "sr")
        return latin ? 1250 : 1251;
    if (language == "bs")
        return cyrillic ? 1251 : 1250;
    if (language == "az" || language == "uz")
        return cyrillic ? 1251 : 1254;

    for (const LanguagePage &entry : languagePages) {
        if (language == entry.language)
            return entry.codePage;
    }
    return 1252;
}

namespace {

const char *const supportedList = "874, 932, 936, 949, 950, 1250\u20131258";

std::string shown(const char *value) {
    // Keep a long or odd value readable in the message.
    std::string text(value);
    if (text.size() > 40)
        text = text.substr(0, 40) + "\u2026";
    return text;
}

} // namespace

CodePageChoice chooseCodePage() {
    CodePageChoice choice;
    if (const char *setting = std::getenv("KARTOLINO_CODEPAGE"); setting && *setting) {
        const std::string_view text(setting);
        const bool digits =
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits) {
            choice.error =
                "Die Umgebungsvariable KARTOLINO_CODEPAGE enth\u00e4lt \"" + shown(setting) +
                "\"; erwartet wird die Nummer einer Codepage. Unterst\u00fctzt werden: " + supportedList +
                ".";
            return choice;
        }
        // More than nine digits cannot name a code page (and would overflow int).
        choice.codePage = text.size() <= 9 ? CodePage::byNumber(std::atoi(setting)) : nullptr;
        if (!choice.codePage) {
            choice.error = "Die Codepage \"" + shown(setting) +
                           "\" (KARTOLINO_CODEPAGE) wird nicht unterst\u00fctzt. Unterst\u00fctzt werden: " +
                           supportedList + ".";
        }
        return choice;
    }

    int number = 1252;
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (const char *value = std::getenv(variable); value && *value) {
            number = ansiCodePageForLocale(value);
            break;
        }
    }
    choice.codePage = CodePage::byNumber(number);
    return choice;
}

} // namespace kartolino
