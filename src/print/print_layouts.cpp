/*
 * Draws one of three layouts, a numbered address list, a single contact or an address label, onto
 * a PageCanvas. PrintDocument sets orientation and typeface, lets the chosen layout begin the
 * document and draw, and finishes it once the layout has returned. The layouts share one
 * PrintCursor: each step moves cursor.y down and the next one continues from there, so the order
 * of the drawing calls fixes the positions on the page. Wrapped text and the list title go through
 * the code page and back before they are drawn; the other fields are drawn as they are.
 */
#include "print/print_layouts.h"

#include "core/contact.h"
#include "store/codepage.h"

#include <QStringBuilder>

#include <algorithm>
#include <string>
#include <string_view>

namespace kartolino {

namespace {

// The view points into the buffer of `text`, so it may be used only while that string lives
// unchanged.
std::u16string_view units(const QString &text) {
    return {reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size())};
}

QString decode(const CodePage &codePage, const std::string &bytes) {
    const std::u16string text = codePage.decode(bytes);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Length in bytes of the character that starts at bytes[i].
std::size_t characterLength(const CodePage &codePage, const std::string &bytes, std::size_t i) {
    // A lead byte at the very end counts as one byte, so stepping by this length never passes the
    // end of `bytes`.
    if (codePage.isDoubleByte() && i + 1 < bytes.size() &&
        codePage.isLeadByte(static_cast<std::uint8_t>(bytes[i])))
        return 2;
    return 1;
}

const QString ArialFace = QStringLiteral("Arial");

// Expects cursor.y on the line of the name and steps before each line, so it ends on the last line
// drawn. Without options and with the name at 300, the phone line is at 400 and the FirmaTel line
// at 500.
void drawContactLines(PageCanvas &canvas, const CodePage &codePage, PrintCursor &cursor,
                      const PrintChoices &choices, const Contact &contact) {
    if (choices.withAddress) {
        cursor.y += LineStep;
        canvas.textOut(LeftMargin, cursor.y, QStringLiteral("Adresse:"));
        cursor.y += LineStep;
        PrintWrappedText(canvas, codePage, cursor, contact.Anschrift);
    }
    // PrintWrappedText leaves cursor.x at its last word.
    cursor.x = LeftMargin;
    cursor.y += LineStep;
    canvas.textOut(LeftMargin, cursor.y, QStringLiteral("Telefon: ") % contact.Telefon);
    canvas.textOut(FaxColumn, cursor.y, QStringLiteral("Fax: ") % contact.Fax);
    canvas.textOut(RightColumn, cursor.y, QStringLiteral("Handy: ") % contact.Handy);
    cursor.y += LineStep;
    canvas.textOut(LeftMargin, cursor.y, QStringLiteral("FirmaTel: ") % contact.Firmentelefon);
    if (choices.withEmailUrl) {
        cursor.y += LineStep;
        canvas.textOut(LeftMargin, cursor.y, QStringLiteral("Web site: ") % contact.URL);
        canvas.textOut(RightColumn, cursor.y, QStringLiteral("Email: ") % contact.EMail);
    }
    if (choices.withNotes) {
        cursor.y += LineStep;
        canvas.textOut(LeftMargin, cursor.y, QStringLiteral("Notes:"));
        cursor.y += LineStep;
        PrintWrappedText(canvas, codePage, cursor, contact.Bemerkung);
    }
}

void printAddressList(PageCanvas &canvas, const CodePage &codePage, PrintCursor &cursor,
                      const PrintChoices &choices, const QStringList &names, const ContactLookup &lookup) {
    const QString title = ListTitle(codePage, choices.title);
    // The title is measured in the face and size it is drawn with; Arial is set only after it is
    // drawn, or the centring would be off. On a page 4800 wide, a title of 1000 starts at 1900.
    canvas.setFontSize(14);
    const int titleWidth = canvas.textWidth(title);
    cursor.x = (canvas.pageWidth() - titleWidth) / 2;
    // Whatever keeps the list from printing is found before the printer is started. Only the
    // fields the list prints are converted.
    FieldSet fields{Field::Name, Field::Telefon, Field::Fax, Field::Handy, Field::Firmentelefon};
    if (choices.withAddress)
        fields.add(Field::Anschrift);
    if (choices.withEmailUrl)
        fields.add(Field::EMail).add(Field::URL);
    if (choices.withNotes)
        fields.add(Field::Bemerkung);
    const ContactsByName contacts = lookup(names, fields);
    canvas.beginDoc();
    canvas.textOut(cursor.x, TitleY, title);
    canvas.setFontName(ArialFace);
    canvas.setFontSize(10);
    cursor.x = LeftMargin;
    cursor.y = FirstLineY;
    // Decides where an entry may start: with a page height of 7000, one due at 6800 still starts
    // on this page, one due at 6900 goes to the next.
    const int breakLine = canvas.pageHeight() - LineStep;
    // A look-up that answers for fewer entries leaves the rest without a contact.
    const qsizetype count = std::min(names.size(), contacts.size());
    for (qsizetype i = 0; i < count; ++i) {
        const Contact *contact = contacts.at(i);
        if (!contact)
            continue;
        // The number is the place in the name list, so an entry without a contact leaves a gap: 1,
        // 2, 4 when the third is missing.
        canvas.textOut(cursor.x, cursor.y,
                       QString(QString::number(i + 1) % QStringLiteral(". ") % contact->Name));
        drawContactLines(canvas, codePage, cursor, choices, *contact);
        cursor.x = LeftMargin;
        cursor.y += LineStep;
        // Only between entries: an entry is never split over two pages.
        if (cursor.y >= breakLine) {
            cursor.x = LeftMargin;
            cursor.y = FirstLineY;
            canvas.newPage();
        }
    }
}

void printSingleContact(PageCanvas &canvas, const CodePage &codePage, PrintCursor &cursor,
                        const PrintChoices &choices, const Contact &shown) {
    canvas.beginDoc();
    canvas.setFontName(ArialFace);
    canvas.setFontSize(10);
    cursor.x = LeftMargin;
    // drawContactLines counts its lines from here, so this must match the line of the name.
    cursor.y = FirstLineY;
    canvas.textOut(LeftMargin, FirstLineY, shown.Name);
    drawContactLines(canvas, codePage, cursor, choices, shown);
}

void printAddressLabel(PageCanvas &canvas, const CodePage &codePage, PrintCursor &cursor,
                       const Contact &shown) {
    canvas.beginDoc();
    canvas.setFontName(ArialFace);
    canvas.setFontSize(12);
    cursor.x = 100;
    cursor.y = 300;
    canvas.textOut(100, 300, QStringLiteral("An:"));
    cursor.x = 100;
    cursor.y = 400;
    canvas.line(100, 400, 200, 400);
    cursor.x = LeftMargin;
    cursor.y = 500;
    canvas.textOut(LeftMargin, 500, shown.Name);
    cursor.x = LeftMargin;
    // Only this y matters to the address text; PrintWrappedText sets x to LeftMargin itself.
    cursor.y = 600;
    PrintWrappedText(canvas, codePage, cursor, shown.Anschrift);
}

} // namespace

// Collects a word as code page bytes and draws it at a space, a carriage return or the end of the
// text. A line feed is dropped, so CR LF breaks the line once.
void PrintWrappedText(PageCanvas &canvas, const CodePage &codePage, PrintCursor &cursor,
                      const QString &text) {
    cursor.x = LeftMargin;
    std::string word;
    word.reserve(MaxWordBytes);
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        // Each UTF-16 unit is encoded alone, so the two halves of a surrogate pair each become the
        // default byte.
        const std::string bytes = codePage.encode(std::u16string_view(&unit, 1));
        if (bytes.empty())
            continue;
        const auto b = static_cast<std::uint8_t>(bytes[0]);
        if (b != 13 && b != 10) {
            // A two-byte character goes into the word whole or not at all; its first byte alone
            // would print as another character.
            const std::size_t take = characterLength(codePage, bytes, 0);
            // With 254 bytes collected, a two-byte character is left out while a one-byte one
            // still fits. A space that no longer fits still ends the word.
            if (word.size() + take <= MaxWordBytes)
                word.append(bytes, 0, take);
        }
        if (b == ' ') {
            const QString shown = decode(codePage, word);
            const int width = canvas.textWidth(shown);
            // The width includes the trailing space. On a page 4800 wide, a word of 500 stays on
            // the line at x = 4300 and wraps at 4301.
            if (canvas.pageWidth() - width < cursor.x) {
                cursor.x = LeftMargin;
                cursor.y += LineStep;
            }
            canvas.textOut(cursor.x, cursor.y, shown);
            cursor.x += width;
            word.clear();
        } else if (b == 13) {
            canvas.textOut(cursor.x, cursor.y, decode(codePage, word));
            cursor.x = LeftMargin;
            cursor.y += LineStep;
            word.clear();
        }
    }
    // The last word has no space or return behind it to trigger its drawing. cursor.y stays on
    // this line, so callers step down before drawing more; after a final carriage return it is
    // already the empty line below the text.
    canvas.textOut(cursor.x, cursor.y, decode(codePage, word));
}

QString ListTitle(const CodePage &codePage, const QString &fieldText) {
    const std::string bytes = codePage.encode(units(fieldText));
    // At most 30 characters, never half of a two-byte one.
    std::size_t end = 0;
    int characters = 0;
    // Counts characters but advances in bytes: 30 two-byte characters keep 60 bytes.
    while (end < bytes.size() && characters < MaxTitleLength) {
        end += characterLength(codePage, bytes, end);
        ++characters;
    }
    // Only an empty field gets here; a title of blanks is kept.
    if (end == 0)
        return QStringLiteral("Address List");
    return decode(codePage, bytes.substr(0, end));
}

void PrintDocument(PageCanvas &canvas, PrintCursor &cursor, const CodePage &codePage,
                   const PrintChoices &choices, const QStringList &names, const ContactLookup &lookup,
                   const Contact &shown) {
    canvas.setPortrait();
    // Shows only in the list title, since every layout changes to Arial before its other text.
    canvas.setFontName(QStringLiteral("Times New Roman"));
    DocumentGuard document(canvas);
    switch (choices.layout) {
    case PrintLayout::AddressList:
        printAddressList(canvas, codePage, cursor, choices, names, lookup);
        break;
    case PrintLayout::SingleContact:
        printSingleContact(canvas, codePage, cursor, choices, shown);
        break;
    case PrintLayout::AddressLabel:
        printAddressLabel(canvas, codePage, cursor, shown);
        break;
    }
    // Not reached when a layout throws; the guard then goes out of scope unfinished.
    document.finish();
}

} // namespace kartolino
