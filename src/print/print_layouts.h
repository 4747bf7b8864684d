#pragma once
// The three page layouts of the print button and the word-wrapping text routine they share.

#include "core/contact.h"
#include "core/contact_lookup.h"
#include "print/page_canvas.h"

#include <QStringList>
#include <cstdint>

namespace kartolino {

class CodePage;

// Where the next text goes, in 600-dpi pixels; shared by a layout and PrintWrappedText.
struct PrintCursor {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

inline constexpr int LeftMargin = 200;
inline constexpr int LineStep = 100;
inline constexpr int FirstLineY = 300;
inline constexpr int TitleY = 150;
inline constexpr int FaxColumn = 1700;
inline constexpr int RightColumn = 2800;
inline constexpr int MaxTitleLength = 30;
inline constexpr int MaxWordBytes = 255;

// Draws text word by word from (LeftMargin, cursor.y) downwards, breaking at carriage returns and
// before a word (with its trailing space) that would pass the page width. Leaves cursor.y on the
// last line drawn and cursor.x where the last word was drawn.
void PrintWrappedText(PageCanvas &canvas, const CodePage &codePage, PrintCursor &cursor, const QString &text);

enum class PrintLayout { AddressList, SingleContact, AddressLabel };

struct PrintChoices {
    PrintLayout layout = PrintLayout::AddressList;
    bool withAddress = false;  // "mit Anschrift"
    bool withEmailUrl = false; // "mit Email und URL"
    bool withNotes = false;    // "mit Bemerkungen"
    QString title;             // the page title field, as typed
};

// One press of the print button after the click: portrait, the layout's document, end. The
// address list looks its contacts up once, after measuring its title and before the document
// begins, so that a failing look-up prints nothing. A failure after the document was begun drops
// the document; every failure is passed on (the look-up's or PrintError). `names` is the name
// list in list order, `shown` the contact on display; `cursor` ends where the layout left it.
void PrintDocument(PageCanvas &canvas, PrintCursor &cursor, const CodePage &codePage,
                   const PrintChoices &choices, const QStringList &names, const ContactLookup &lookup,
                   const Contact &shown);

// The list title as printed: the field's text in the code page, at most 30 characters, or
// "Address List" when that leaves nothing.
QString ListTitle(const CodePage &codePage, const QString &fieldText);

} // namespace kartolino
