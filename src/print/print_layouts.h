#pragma once
// The three page layouts of the print button and the word-wrapping text routine they share.

#include "core/contact.h"
#include "print/page_canvas.h"
#include "store/record.h"

#include <QHash>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace kartolino {

class CodePage;
class RecordStore;
class StoreError;

// The print cursor in device pixels, shared by the layouts and PrintWrappedText.
extern std::int32_t PrintX;
extern std::int32_t PrintY;

inline constexpr int LeftMargin = 200;
inline constexpr int LineStep = 100;
inline constexpr int FirstLineY = 300;
inline constexpr int TitleY = 150;
inline constexpr int FaxColumn = 1700;
inline constexpr int RightColumn = 2800;
inline constexpr int MaxTitleLength = 30;
inline constexpr int MaxWordBytes = 255;

// Draws text word by word from (LeftMargin, PrintY) downwards, breaking at carriage returns and
// before a word (with its trailing space) that would pass the page width. Leaves PrintY on the
// last line drawn and PrintX where the last word was drawn.
void PrintWrappedText(PageCanvas &canvas, const CodePage &codePage, const QString &text);

enum class PrintLayout { AddressList, SingleContact, AddressLabel };

struct PrintChoices {
    PrintLayout layout = PrintLayout::AddressList;
    bool withAddress = false;  // "mit Anschrift"
    bool withEmailUrl = false; // "mit Email und URL"
    bool withNotes = false;    // "mit Bemerkungen"
    QString title;             // the page title field, as typed
};

// Finds the record of each entry of the name list for the address list: the first record from
// position 0 whose name equals the entry exactly, among as many positions as the list has entries.
class ContactLookup {
public:
    virtual ~ContactLookup() = default;
    // Once per document, before the first find; may fail with the store's error.
    virtual void start(const QStringList &names) = 0;
    // The contact of entry `index`, or nullptr when no record carries its name. Fails with the
    // store's error where the file cannot be read. The pointer lives until the next call.
    virtual const TAddressRecord *find(int index) = 0;
};

// Reads the file once, in large blocks, keeping the first record of each listed name.
class ScanOnceLookup final : public ContactLookup {
public:
    explicit ScanOnceLookup(RecordStore &store) : store_(store) {}
    void start(const QStringList &names) override;
    const TAddressRecord *find(int index) override;

private:
    RecordStore &store_;
    std::vector<int> entrySlot_;          // list index -> slot of its name
    std::vector<int> slotRecord_;         // slot -> index into records_, or -1 while not found
    std::vector<TAddressRecord> records_; // the first record of each name, as read
    std::optional<int> failure_;          // error number that stopped the scan
};

// One FindRecordByName per entry: the file is read from the start for every entry.
class EntryByEntryLookup final : public ContactLookup {
public:
    explicit EntryByEntryLookup(RecordStore &store) : store_(store) {}
    void start(const QStringList &names) override { names_ = names; }
    const TAddressRecord *find(int index) override;

private:
    RecordStore &store_;
    QStringList names_;
};

// One press of the print button after the click: portrait, the layout's document, end. A failure
// after the document was begun drops the document and passes the error on (StoreError or
// PrintError). `names` is the name list in list order, `shown` the contact on display.
void PrintDocument(PageCanvas &canvas, const CodePage &codePage, const PrintChoices &choices,
                   const QStringList &names, ContactLookup &lookup, const Contact &shown);

// The list title as printed: the field's text in the code page, at most 30 characters, or
// "Address List" when that leaves nothing.
QString ListTitle(const CodePage &codePage, const QString &fieldText);

} // namespace kartolino
