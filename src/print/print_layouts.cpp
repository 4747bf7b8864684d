#include "print/print_layouts.h"

#include "core/contact.h"
#include "store/codepage.h"
#include "store/record_store.h"

#include <QStringBuilder>

#include <string>
#include <string_view>

namespace kartolino {

std::int32_t PrintX = 0;
std::int32_t PrintY = 0;

namespace {

std::u16string_view units(const QString &text) {
    return {reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size())};
}

QString decode(const CodePage &codePage, const std::string &bytes) {
    const std::u16string text = codePage.decode(bytes);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Length in bytes of the character that starts at bytes[i].
std::size_t characterLength(const CodePage &codePage, const std::string &bytes, std::size_t i) {
    if (codePage.isDoubleByte() && i + 1 < bytes.size() &&
        codePage.isLeadByte(static_cast<std::uint8_t>(bytes[i])))
        return 2;
    return 1;
}

const QString ArialFace = QStringLiteral("Arial");

void drawContactLines(PageCanvas &canvas, const CodePage &codePage, const PrintChoices &choices,
                      const Contact &contact) {
    if (choices.withAddress) {
        PrintY += LineStep;
        canvas.textOut(LeftMargin, PrintY, QStringLiteral("Adresse:"));
        PrintY += LineStep;
        PrintWrappedText(canvas, codePage, contact.Anschrift);
    }
    PrintX = LeftMargin;
    PrintY += LineStep;
    canvas.textOut(LeftMargin, PrintY, QStringLiteral("Telefon: ") % contact.Telefon);
    canvas.textOut(FaxColumn, PrintY, QStringLiteral("Fax: ") % contact.Fax);
    canvas.textOut(RightColumn, PrintY, QStringLiteral("Handy: ") % contact.Handy);
    PrintY += LineStep;
    canvas.textOut(LeftMargin, PrintY, QStringLiteral("FirmaTel: ") % contact.Firmentelefon);
    if (choices.withEmailUrl) {
        PrintY += LineStep;
        canvas.textOut(LeftMargin, PrintY, QStringLiteral("Web site: ") % contact.URL);
        canvas.textOut(RightColumn, PrintY, QStringLiteral("Email: ") % contact.EMail);
    }
    if (choices.withNotes) {
        PrintY += LineStep;
        canvas.textOut(LeftMargin, PrintY, QStringLiteral("Notes:"));
        PrintY += LineStep;
        PrintWrappedText(canvas, codePage, contact.Bemerkung);
    }
}

void printAddressList(PageCanvas &canvas, const CodePage &codePage, const PrintChoices &choices,
                      const QStringList &names, ContactLookup &lookup) {
    const QString title = ListTitle(codePage, choices.title);
    canvas.setFontSize(14);
    const int titleWidth = canvas.textWidth(title);
    PrintX = (canvas.pageWidth() - titleWidth) / 2;
    // Whatever keeps the list from printing is found before the printer is started.
    lookup.start(names);
    canvas.beginDoc();
    canvas.textOut(PrintX, TitleY, title);
    canvas.setFontName(ArialFace);
    canvas.setFontSize(10);
    PrintX = LeftMargin;
    PrintY = FirstLineY;
    const int breakLine = canvas.pageHeight() - LineStep;
    const int count = static_cast<int>(names.size());
    Contact contact;
    for (int i = 0; i < count; ++i) {
        const TAddressRecord *record = lookup.find(i);
        if (!record)
            continue;
        // Only the fields that this list prints are converted.
        contact.Name = readField(record->Name, codePage);
        contact.Telefon = readField(record->Telefon, codePage);
        contact.Fax = readField(record->Fax, codePage);
        contact.Handy = readField(record->Handy, codePage);
        contact.Firmentelefon = readField(record->Firmentelefon, codePage);
        if (choices.withAddress)
            contact.Anschrift = readField(record->Anschrift, codePage);
        if (choices.withEmailUrl) {
            contact.URL = readField(record->URL, codePage);
            contact.EMail = readField(record->EMail, codePage);
        }
        if (choices.withNotes)
            contact.Bemerkung = readField(record->Bemerkung, codePage);
        canvas.textOut(PrintX, PrintY, QString(QString::number(i + 1) % QStringLiteral(". ") % contact.Name));
        drawContactLines(canvas, codePage, choices, contact);
        PrintX = LeftMargin;
        PrintY += LineStep;
        // Only between entries: an entry is never split over two pages.
        if (PrintY >= breakLine) {
            PrintX = LeftMargin;
            PrintY = FirstLineY;
            canvas.newPage();
        }
    }
}

void printSingleContact(PageCanvas &canvas, const CodePage &codePage, const PrintChoices &choices,
                        const Contact &shown) {
    canvas.beginDoc();
    canvas.setFontName(ArialFace);
    canvas.setFontSize(10);
    PrintX = LeftMargin;
    PrintY = FirstLineY;
    canvas.textOut(LeftMargin, FirstLineY, shown.Name);
    drawContactLines(canvas, codePage, choices, shown);
}

void printAddressLabel(PageCanvas &canvas, const CodePage &codePage, const Contact &shown) {
    canvas.beginDoc();
    canvas.setFontName(ArialFace);
    canvas.setFontSize(12);
    PrintX = 100;
    PrintY = 300;
    canvas.textOut(100, 300, QStringLiteral("An:"));
    PrintX = 100;
    PrintY = 400;
    canvas.line(100, 400, 200, 400);
    PrintX = LeftMargin;
    PrintY = 500;
    canvas.textOut(LeftMargin, 500, shown.Name);
    PrintX = LeftMargin;
    PrintY = 600;
    PrintWrappedText(canvas, codePage, shown.Anschrift);
}

} // namespace

void PrintWrappedText(PageCanvas &canvas, const CodePage &codePage, const QString &text) {
    PrintX = LeftMargin;
    std::string word;
    word.reserve(MaxWordBytes);
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        const std::string bytes = codePage.encode(std::u16string_view(&unit, 1));
        if (bytes.empty())
            continue;
        const auto b = static_cast<std::uint8_t>(bytes[0]);
        if (b != 13 && b != 10) {
            // A two-byte character goes into the word whole or not at all; its first byte alone
            // would print as another character.
            const std::size_t take = characterLength(codePage, bytes, 0);
            if (word.size() + take <= MaxWordBytes)
                word.append(bytes, 0, take);
        }
        if (b == ' ') {
            const QString shown = decode(codePage, word);
            const int width = canvas.textWidth(shown);
            if (canvas.pageWidth() - width < PrintX) {
                PrintX = LeftMargin;
                PrintY += LineStep;
            }
            canvas.textOut(PrintX, PrintY, shown);
            PrintX += width;
            word.clear();
        } else if (b == 13) {
            canvas.textOut(PrintX, PrintY, decode(codePage, word));
            PrintX = LeftMargin;
            PrintY += LineStep;
            word.clear();
        }
    }
    canvas.textOut(PrintX, PrintY, decode(codePage, word));
}

QString ListTitle(const CodePage &codePage, const QString &fieldText) {
    const std::string bytes = codePage.encode(units(fieldText));
    // At most 30 characters, never half of a two-byte one.
    std::size_t end = 0;
    int characters = 0;
    while (end < bytes.size() && characters < MaxTitleLength) {
        end += characterLength(codePage, bytes, end);
        ++characters;
    }
    if (end == 0)
        return QStringLiteral("Address List");
    return decode(codePage, bytes.substr(0, end));
}

void ScanOnceLookup::start(const QStringList &names) {
    const int count = static_cast<int>(names.size());
    entrySlot_.assign(static_cast<std::size_t>(count), 0);
    slotRecord_.clear();
    records_.clear();
    failure_.reset();
    QHash<QString, int> slotOfName;
    slotOfName.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto it = slotOfName.constFind(names[i]);
        if (it == slotOfName.constEnd())
            it = slotOfName.insert(names[i], static_cast<int>(slotRecord_.size()));
        entrySlot_[static_cast<std::size_t>(i)] = *it;
        if (*it == static_cast<int>(slotRecord_.size()))
            slotRecord_.push_back(-1);
    }
    std::size_t missing = slotRecord_.size();
    if (missing == 0)
        return;
    records_.reserve(missing);
    const CodePage &codePage = store_.codePage();
    try {
        store_.ScanRecords(count, [&](int, const TAddressRecord &record) {
            const auto it = slotOfName.constFind(readField(record.Name, codePage));
            if (it != slotOfName.constEnd()) {
                int &kept = slotRecord_[static_cast<std::size_t>(*it)];
                // The lowest position wins, as in a scan from the start of the file.
                if (kept < 0) {
                    kept = static_cast<int>(records_.size());
                    records_.push_back(record);
                    --missing;
                }
            }
            return missing > 0;
        });
    } catch (const StoreError &error) {
        failure_ = error.code();
    }
    // An entry whose record lies beyond the failure would fail while being printed.
    if (failure_ && missing > 0)
        throw StoreError(*failure_);
}

const TAddressRecord *ScanOnceLookup::find(int index) {
    const int kept = slotRecord_[static_cast<std::size_t>(entrySlot_[static_cast<std::size_t>(index)])];
    return kept < 0 ? nullptr : &records_[static_cast<std::size_t>(kept)];
}

const TAddressRecord *EntryByEntryLookup::find(int index) {
    const int position = store_.FindRecordByName(names_[index], static_cast<int>(names_.size()));
    if (position < 0)
        return nullptr;
    return &store_.recordBuffer();
}

void PrintDocument(PageCanvas &canvas, const CodePage &codePage, const PrintChoices &choices,
                   const QStringList &names, ContactLookup &lookup, const Contact &shown) {
    canvas.setPortrait();
    canvas.setFontName(QStringLiteral("Times New Roman"));
    try {
        switch (choices.layout) {
        case PrintLayout::AddressList:
            printAddressList(canvas, codePage, choices, names, lookup);
            break;
        case PrintLayout::SingleContact:
            printSingleContact(canvas, codePage, choices, shown);
            break;
        case PrintLayout::AddressLabel:
            printAddressLabel(canvas, codePage, shown);
            break;
        }
        canvas.endDoc();
    } catch (...) {
        if (canvas.documentOpen())
            canvas.abortDoc();
        throw;
    }
}

} // namespace kartolino
