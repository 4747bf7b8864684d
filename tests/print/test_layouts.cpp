// The three page layouts on a recording page.

#include "core/contact.h"
#include "core/contact_lookup.h"
#include "print/print_layouts.h"
#include "record_files.h"
#include "recording_canvas.h"
#include "store/record_store.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kartolino;
using kartolino::test::westernCodePage;

namespace {

// A data file in a temporary folder, opened as start-up opens it.
struct DataFile {
    // The folder already exists when the body runs because dir is declared before store. setPaths
    // takes both paths at once, so each call passes one new path together with the current other
    // one. CountRecords comes after OpenRecordFile, so the look-ups meet a store whose records
    // have been counted.
    explicit DataFile(const QList<Contact> &records) : store(westernCodePage()) {
        store.setPaths(dir.filePath(u"Records.dat"_qs), store.tempPath());
        store.setPaths(store.dataPath(), dir.filePath(u"RecTemp.dat"_qs));
        // Without this file the expectations of a test mean nothing, so qFatal ends the whole test
        // program. A QVERIFY here would merely leave the constructor and let the test go on.
        if (!test::writeRecordFile(store.dataPath(), records))
            qFatal("cannot write the data file");
        store.OpenRecordFile();
        store.CountRecords();
    }
    // Members are destroyed in reverse order: the store goes first, then the folder with its
    // files. Swapping the two would remove the folder while the store still exists.
    QTemporaryDir dir;
    RecordStore store;
};

// Each field gets a value of its own, so a line that printed the wrong field would show up in the
// comparison. The address holds a space and a CRLF, which the layouts turn into separate pieces of
// text: "Weg ", "1" and, one line lower, "Ort".
Contact full(const QString &name) {
    Contact c;
    c.Name = name;
    c.Anschrift = u"Weg 1\r\nOrt"_qs;
    c.Telefon = u"11"_qs;
    c.Fax = u"22"_qs;
    c.Handy = u"33"_qs;
    c.Firmentelefon = u"44"_qs;
    c.EMail = u"a@b.de"_qs;
    c.URL = u"www.b.de"_qs;
    c.Bemerkung = u"Nett"_qs;
    return c;
}

// One flag switches the three optional blocks together; a test that needs a single block
// overwrites the flags afterwards. An empty title stands for the built-in one, "Address List". The
// tests of the other two layouts start from these choices as well and replace the layout.
PrintChoices listChoices(bool all = false, const QString &title = QString()) {
    PrintChoices choices;
    choices.layout = PrintLayout::AddressList;
    choices.withAddress = choices.withEmailUrl = choices.withNotes = all;
    choices.title = title;
    return choices;
}

// The lambda keeps a reference, so the store must outlive the look-up. It ignores which fields are
// wanted and passes no field set on, which makes it the yardstick for the narrow look-up in
// addressListAsksForWhatItPrints.
ContactLookup lookupIn(RecordStore &store) {
    return [&store](const QStringList &names) { return findContactsByName(store, names); };
}

// Prints the address list of `names` over `records`; `cursor` ends where the layout left it.
QStringList printList(RecordingCanvas &canvas, const QList<Contact> &records, const QStringList &names,
                      const PrintChoices &choices = listChoices(), PrintCursor *cursor = nullptr) {
    // The look-up refers to file.store, so the data file has to live until PrintDocument has
    // returned.
    DataFile file(records);
    PrintCursor own;
    PrintDocument(canvas, cursor ? *cursor : own, westernCodePage(), choices, names, lookupIn(file.store),
                  Contact{});
    // With true the record includes the set-up and document steps such as "portrait", "begin" and
    // "end"; a plain drawing() leaves these out.
    return canvas.drawing(true);
}

// Prints `choices` for the contact on display, without a data file.
void printShown(RecordingCanvas &canvas, const PrintChoices &choices, const QStringList &names,
                const Contact &shown) {
    PrintCursor cursor;
    // qFail records the failure but does not leave the lambda, so an empty result still has to be
    // returned. A layout that looks names up although its contact is already at hand fails the
    // test here.
    const ContactLookup unused = [](const QStringList &) -> ContactsByName {
        QTest::qFail("the shown contact needs no look-up", __FILE__, __LINE__);
        return {};
    };
    PrintDocument(canvas, cursor, westernCodePage(), choices, names, unused, shown);
}

// The title is centred: the recording page is 4800 wide with 10 per character, so 12 characters
// take 120 and (4800 - 120) / 2 gives 2340. Orientation and title font are set before "begin", the
// body font after the title. fontsFollowTheResolution picks operations by index and relies on this
// order.
const QStringList listStart = {"portrait", "font Times New Roman",    "size 14",
                               "begin",    "T 2340 150 Address List", "font Arial",
                               "size 10"};

} // namespace

// Qt Test runs the private slots one after another. A slot ending in _data fills a table first,
// and the slot it is named after then runs once for each row. The class has no data members: a
// test builds its own canvas and data file, so no slot depends on an earlier one.
class TestLayouts : public QObject {
    Q_OBJECT
private slots:
    void addressListDefault();
    void addressListAllOptions();
    void addressListAsksForWhatItPrints_data();
    void addressListAsksForWhatItPrints();
    void narrowPage_data();
    void narrowPage();
    void emptyList();
    void title_data();
    void title();
    void pageBreaks_data();
    void pageBreaks();
    void duplicateNamesPrintTheFirstRecord();
    void entryWithoutRecordIsLeftOut();
    void readErrorStopsBeforeTheDocument();
    void failureWhileDrawingDropsTheDocument();
    void fontsFollowTheResolution();
    void singleContact_data();
    void singleContact();
    void addressLabel();
    void refusedWhileADocumentIsOpen();
};

// Three rows switch on one block each, so a field forgotten for one block cannot be covered up by
// another block that asks for it. "everything" is the row in which the full field set is expected.
void TestLayouts::addressListAsksForWhatItPrints_data() {
    QTest::addColumn<bool>("address");
    QTest::addColumn<bool>("emailUrl");
    QTest::addColumn<bool>("notes");
    QTest::newRow("no options") << false << false << false;
    QTest::newRow("with address") << true << false << false;
    QTest::newRow("with email and URL") << false << true << false;
    QTest::newRow("with notes") << false << false << true;
    QTest::newRow("everything") << true << true << true;
}

// The list converts only the fields it asks for: what it prints is the same as with every field.
void TestLayouts::addressListAsksForWhatItPrints() {
    QFETCH(bool, address);
    QFETCH(bool, emailUrl);
    QFETCH(bool, notes);
    PrintChoices choices = listChoices();
    choices.withAddress = address;
    choices.withEmailUrl = emailUrl;
    choices.withNotes = notes;
    const QList<Contact> records{full(u"Anna"_qs), full(u"Bert"_qs)};
    const QStringList names{u"Anna"_qs, u"Bert"_qs};
    DataFile file(records);
    // Collects the field set of each look-up, so that the number of calls can be checked as well
    // as their breadth.
    QList<FieldSet> asked;
    // A look-up may also take a second parameter. The layout then says which fields it needs, and
    // they are handed on to the store here.
    const ContactLookup narrow = [&](const QStringList &n, FieldSet fields) {
        asked << fields;
        return findContactsByName(file.store, n, fields);
    };
    RecordingCanvas everyField, onlyAsked;
    PrintCursor cursor;
    // The look-up is the one difference between the two documents. They even share the cursor: the
    // second starts with whatever position the first left, and equal drawings show that this has
    // no influence.
    PrintDocument(everyField, cursor, westernCodePage(), choices, names, lookupIn(file.store), Contact{});
    PrintDocument(onlyAsked, cursor, westernCodePage(), choices, names, narrow, Contact{});
    QCOMPARE(onlyAsked.drawing(true), everyField.drawing(true));
    // One call covers both names: the layout looks up the whole list at once, not entry by entry.
    QCOMPARE(asked.size(), 1);
    // Fewer than all fields unless every block is printed.
    QCOMPARE(asked[0] == FieldSet::all(), address && emailUrl && notes);
}

// Without options an entry takes three lines of 100: the name, the numbers in columns at 200, 1700
// and 2800, and FirmaTel. Bert stands first in the file but second in the list, and the list
// decides the order. Bert's empty fields still print their labels.
void TestLayouts::addressListDefault() {
    RecordingCanvas canvas;
    Contact anna = full(u"Anna"_qs);
    // The start values differ from the expected end position, so the checks below show that the
    // layout sets both coordinates itself.
    PrintCursor cursor{-1, -1};
    const QStringList drawn = printList(canvas, {test::contact(u"Bert"_qs, u"77"_qs), anna},
                                        {u"Anna"_qs, u"Bert"_qs}, listChoices(), &cursor);
    QCOMPARE(drawn, (listStart + QStringList{
                                     "T 200 300 1. Anna",
                                     "T 200 400 Telefon: 11",
                                     "T 1700 400 Fax: 22",
                                     "T 2800 400 Handy: 33",
                                     "T 200 500 FirmaTel: 44",
                                     "T 200 600 2. Bert",
                                     "T 200 700 Telefon: 77",
                                     "T 1700 700 Fax: ",
                                     "T 2800 700 Handy: ",
                                     "T 200 800 FirmaTel: ",
                                     "end",
                                 }));
    // Two entries of three lines, starting at 300, give 300 + 2 * 3 * 100 = 900, the height at
    // which a third entry would begin; x is back at the left margin.
    QCOMPARE(cursor.y, 900);
    QCOMPARE(cursor.x, 200);
}

// Anna takes nine lines, from 300 to 1100. The address is drawn word by word: "Weg " is four
// characters of 10, so "1" starts at 200 + 40 = 240. Bert's empty address and empty note still
// take a line each, which makes that entry eight lines long, from 1200 to 1900.
void TestLayouts::addressListAllOptions() {
    RecordingCanvas canvas;
    const QStringList drawn = printList(canvas, {full(u"Anna"_qs), test::contact(u"Bert"_qs)},
                                        {u"Anna"_qs, u"Bert"_qs}, listChoices(true));
    QCOMPARE(drawn, (listStart + QStringList{
                                     "T 200 300 1. Anna",
                                     "T 200 400 Adresse:",
                                     "T 200 500 Weg ",
                                     "T 240 500 1",
                                     "T 200 600 Ort",
                                     "T 200 700 Telefon: 11",
                                     "T 1700 700 Fax: 22",
                                     "T 2800 700 Handy: 33",
                                     "T 200 800 FirmaTel: 44",
                                     "T 200 900 Web site: www.b.de",
                                     "T 2800 900 Email: a@b.de",
                                     "T 200 1000 Notes:",
                                     "T 200 1100 Nett",
                                     "T 200 1200 2. Bert",
                                     "T 200 1300 Adresse:",
                                     "T 200 1400 ",
                                     "T 200 1500 Telefon: ",
                                     "T 1700 1500 Fax: ",
                                     "T 2800 1500 Handy: ",
                                     "T 200 1600 FirmaTel: ",
                                     "T 200 1700 Web site: ",
                                     "T 2800 1700 Email: ",
                                     "T 200 1800 Notes:",
                                     "T 200 1900 ",
                                     "end",
                                 }));
}

// At a width of 2800 the words start at 200 and end at 1200, 2200 and 2800. Ending exactly on the
// edge still fits; "d " would reach 2900 and moves down. The title is centred in the same width:
// (2800 - 12 * 50) / 2 = 1100.
void TestLayouts::narrowPage_data() {
    QTest::addColumn<int>("pageWidth");
    QTest::addColumn<QStringList>("drawn");
    // Fifty pixels a character: the first two words are 1000 pixels wide with their spaces, the
    // third 600, the fourth 100.
    const QString w1 = QString(19, u'a') + u' ', w2 = QString(19, u'b') + u' ';
    // The address line ends with the space of "d ", so an empty piece follows the last word. It is
    // recorded too, at 300, right after the 100 pixels that "d " takes from 200 on.
    const QString w3 = QString(11, u'c') + u' ', w4 = u"d "_qs;
    // The columns keep their places, at or beyond the edge of the printable area; only the wrapped
    // text follows the page width.
    QTest::newRow("2800: the third word ends exactly at the edge, the fourth moves down")
        << 2800
        << QStringList{"T 1100 150 Address List",
                       "T 200 300 1. Anna",
                       "T 200 400 Adresse:",
                       "T 200 500 " + w1,
                       "T 1200 500 " + w2,
                       "T 2200 500 " + w3,
                       "T 200 600 " + w4,
                       "T 300 600 ",
                       "T 200 700 Ort",
                       "T 200 800 Telefon: 11",
                       "T 1700 800 Fax: 22",
                       "T 2800 800 Handy: 33",
                       "T 200 900 FirmaTel: 44",
                       "T 200 1000 Web site: www.b.de",
                       "T 2800 1000 Email: a@b.de",
                       "T 200 1100 Notes:",
                       "T 200 1200 Nett"};
    // A word that would pass the edge moves down even from the start of a line. The first would
    // end at 1200, so it leaves the line at 500 empty and is drawn at 600, although it does not
    // fit there either. The third ends at 800 and the fourth at 900, so these two share a line.
    QTest::newRow("1000: words wider than the line each take a line of their own")
        << 1000
        << QStringList{"T 200 150 Address List",
                       "T 200 300 1. Anna",
                       "T 200 400 Adresse:",
                       "T 200 600 " + w1, // the first line stays empty
                       "T 200 700 " + w2,
                       "T 200 800 " + w3,
                       "T 800 800 " + w4,
                       "T 900 800 ",
                       "T 200 900 Ort",
                       "T 200 1000 Telefon: 11",
                       "T 1700 1000 Fax: 22",
                       "T 2800 1000 Handy: 33",
                       "T 200 1100 FirmaTel: 44",
                       "T 200 1200 Web site: www.b.de",
                       "T 2800 1200 Email: a@b.de",
                       "T 200 1300 Notes:",
                       "T 200 1400 Nett"};
}

void TestLayouts::narrowPage() {
    QFETCH(int, pageWidth);
    QFETCH(QStringList, drawn);
    Contact anna = full(u"Anna"_qs);
    anna.Anschrift =
        QString(19, u'a') + u' ' + QString(19, u'b') + u' ' + QString(11, u'c') + u" d \r\nOrt"_qs;
    RecordingCanvas canvas;
    canvas.width = pageWidth;
    // Five times the character width of the other tests, so that a few short words are enough to
    // fill a line.
    canvas.charWidth = 50;
    printList(canvas, {anna}, {u"Anna"_qs}, listChoices(true));
    QCOMPARE(canvas.drawing(), drawn);
}

// An empty list is not refused: the document is begun and ended with the title as its one text,
// and looking up no names in an empty file raises no error.
void TestLayouts::emptyList() {
    RecordingCanvas canvas;
    QCOMPARE(printList(canvas, {}, {}), listStart + QStringList{"end"});
}

// The x of each row tells which text was measured. Thirty characters give (4800 - 300) / 2 = 2250,
// and the row with 31 has the same x, so the title is cut before it is centred.
void TestLayouts::title_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("pageWidth");
    QTest::addColumn<QString>("drawn");
    QTest::newRow("empty gives the built-in title") << QString() << 4800 << u"T 2340 150 Address List"_qs;
    QTest::newRow("30 characters are kept") << QString(30, u'x') << 4800 << "T 2250 150 " + QString(30, u'x');
    QTest::newRow("31 characters give 30")
        << QString(30, u'x') + u'y' << 4800 << "T 2250 150 " + QString(30, u'x');
    // The character that the code page lacks becomes a single question mark, which leaves seven
    // characters to centre: (4800 - 70) / 2 = 2365.
    QTest::newRow("outside the code page") << u"Liste 中"_qs << 4800 << u"T 2365 150 Liste ?"_qs;
    // (101 - 250) / 2 is -74.5: truncated toward zero, not rounded down.
    QTest::newRow("wider than the page gives a negative x")
        << QString(25, u'w') << 101 << "T -74 150 " + QString(25, u'w');
}

void TestLayouts::title() {
    QFETCH(QString, field);
    QFETCH(int, pageWidth);
    QFETCH(QString, drawn);
    RecordingCanvas canvas;
    canvas.width = pageWidth;
    printList(canvas, {}, {}, listChoices(false, field));
    // value(0) gives an empty string when nothing was drawn, so the comparison fails with a
    // readable message instead of stopping at an index check.
    QCOMPARE(canvas.drawing().value(0), drawn);
}

// The break is decided after an entry, not before it. C0 ends at 600, short of 700, so C1 still
// starts on the same page although it will pass the line. The next page starts at 300 again, and
// the numbers run on.
void TestLayouts::pageBreaks_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<QStringList>("numberLines");
    // A default entry takes three lines; at a page height of 800 the break line is 700, so the
    // second entry of a page (ending at 900) is followed by a new page.
    QTest::newRow("break in the middle")
        << 3 << QStringList{"T 200 300 1. C0", "T 200 600 2. C1", "P", "T 200 300 3. C2"};
    // The second page fills up like the first. The break does not depend on whether another entry
    // follows, so the document ends on a page without text.
    QTest::newRow("last entry ends below the line: final empty page")
        << 4
        << QStringList{"T 200 300 1. C0", "T 200 600 2. C1", "P", "T 200 300 3. C2", "T 200 600 4. C3", "P"};
}

void TestLayouts::pageBreaks() {
    QFETCH(int, entries);
    QFETCH(QStringList, numberLines);
    QList<Contact> records;
    QStringList names;
    for (int i = 0; i < entries; ++i) {
        records << test::contact(u"C%1"_qs.arg(i));
        names << records.last().Name;
    }
    RecordingCanvas canvas;
    canvas.height = 800;
    const QStringList drawn = printList(canvas, records, names);
    // Keeps the page marks and the name lines, which are the ones containing ". C"; the telephone
    // lines between them would hide the pattern.
    QStringList numbersAndPages;
    for (const QString &line : drawn)
        if (line == "P" || line.contains(". C"))
            numbersAndPages << line;
    QCOMPARE(numbersAndPages, numberLines);
    QCOMPARE(drawn.last(), u"end"_qs);
    QCOMPARE(drawn.count(u"T 2340 150 Address List"_qs), 1); // the title is on the first page only
}

void TestLayouts::duplicateNamesPrintTheFirstRecord() {
    RecordingCanvas canvas;
    // More list entries than records: every entry still finds its record, so nothing fails.
    const QStringList drawn =
        printList(canvas, {test::contact(u"Anna"_qs, u"1"_qs), test::contact(u"Anna"_qs, u"2"_qs)},
                  {u"Anna"_qs, u"Anna"_qs, u"Anna"_qs});
    // The "2" of the second record must not appear. Each entry still takes its own three lines,
    // hence the steps of 300.
    QCOMPARE(drawn.filter(u"Telefon"_qs),
             (QStringList{"T 200 400 Telefon: 1", "T 200 700 Telefon: 1", "T 200 1000 Telefon: 1"}));
    QCOMPARE(drawn.filter(u". Anna"_qs),
             (QStringList{"T 200 300 1. Anna", "T 200 600 2. Anna", "T 200 900 3. Anna"}));
}

// The entry left out takes no room: Carl stands at 600, directly below Anna's three lines, but
// keeps the number 3. The list is as long as the file here; with a longer list a missing name ends
// in the read error that readErrorStopsBeforeTheDocument expects.
void TestLayouts::entryWithoutRecordIsLeftOut() {
    RecordingCanvas canvas;
    const QStringList drawn =
        printList(canvas, {test::contact(u"Anna"_qs), test::contact(u"bert"_qs), test::contact(u"Carl"_qs)},
                  {u"Anna"_qs, u"Bert"_qs, u"Carl"_qs});
    // Names that differ in case do not match; the numbers keep the list positions.
    QCOMPARE(drawn.filter(u". "_qs), (QStringList{"T 200 300 1. Anna", "T 200 600 3. Carl"}));
}

void TestLayouts::readErrorStopsBeforeTheDocument() {
    // "Zoe" has no record and the list is longer than the file: the scan reads past its end.
    DataFile file({test::contact(u"Anna"_qs)});
    RecordingCanvas canvas;
    PrintCursor cursor;
    try {
        PrintDocument(canvas, cursor, westernCodePage(), listChoices(), {u"Anna"_qs, u"Zoe"_qs},
                      lookupIn(file.store), {});
        QFAIL("no error");
    } catch (const StoreError &error) {
        QCOMPARE(error.code(), int(ErrReadPastEnd));
        QCOMPARE(error.message(), u"Versuch hinter dem Dateiende zu lesen."_qs);
    }
    // The set-up is recorded but no "begin" follows, so the look-up runs between the two. An error
    // in the data file therefore leaves no document that would have to be dropped.
    QCOMPARE(canvas.drawing(true), (QStringList{"portrait", "font Times New Roman", "size 14"}));
    QVERIFY(!canvas.documentOpen());
}

void TestLayouts::failureWhileDrawingDropsTheDocument() {
    // The printer gives up at the first new page: the document begun is dropped, the error passed on.
    QList<Contact> records;
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        records << test::contact(u"C%1"_qs.arg(i));
        names << records.last().Name;
    }
    DataFile file(records);
    RecordingCanvas canvas;
    canvas.height = 800; // a new page after the second entry
    // The hook fires after C1, when the layout asks for its second page, so C2 is not drawn in
    // this run.
    canvas.onNewPage = [] { throw PrintError(u"Papierstau"_qs); };
    PrintCursor cursor;
    try {
        PrintDocument(canvas, cursor, westernCodePage(), listChoices(), names, lookupIn(file.store), {});
        QFAIL("no error");
    } catch (const PrintError &error) {
        QCOMPARE(error.message(), u"Papierstau"_qs);
    }
    // "abort" takes the place of "end". As the last operation it also shows that nothing is drawn
    // after the error.
    QCOMPARE(canvas.drawing(true).last(), u"abort"_qs);
    QCOMPARE(canvas.drawing(true).count(u"end"_qs), 0);
    QVERIFY(!canvas.documentOpen());
    // The next press prints again.
    canvas.onNewPage = nullptr;
    // The canvas still holds the operations of the failed run, and its height is still 800. This
    // run breaks after C1 as well, now without an exception, and goes on to C2, so two name lines
    // from the first run and three from this one are counted.
    PrintDocument(canvas, cursor, westernCodePage(), listChoices(), names, lookupIn(file.store), {});
    QCOMPARE(canvas.drawing(true).last(), u"end"_qs);
    QCOMPARE(canvas.texts().filter(u". C"_qs).size(), 2 + 3);
}

void TestLayouts::fontsFollowTheResolution() {
    RecordingCanvas canvas;
    canvas.dpiY = 300;
    printList(canvas, {test::contact(u"Anna"_qs)}, {u"Anna"_qs});
    // Index 4 is the title, after orientation, font, size and "begin". Index 7 below is the first
    // entry, after the title and the two steps for the body font. One more set-up step would shift
    // both.
    const CanvasOp title = canvas.ops.at(4);
    QCOMPARE(title.fontName, u"Times New Roman"_qs);
    QCOMPARE(title.fontPixels, 58); // 14 pt at 300 dpi is 58.33 pixels
    const CanvasOp entry = canvas.ops.at(7);
    QCOMPARE(entry.text, u"1. Anna"_qs);
    QCOMPARE(entry.fontName, u"Arial"_qs);
    QCOMPARE(entry.fontPixels, 42); // 10 pt at 300 dpi is 41.67 pixels
}

// Unlike the list, this layout draws no title, sets no size before "begin" and puts no number
// before the name. Apart from that its lines stand where those of a first list entry stand, with
// and without the options.
void TestLayouts::singleContact_data() {
    QTest::addColumn<Contact>("shown");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QStringList>("drawn");
    const QStringList start = {"portrait", "font Times New Roman", "begin", "font Arial", "size 10"};
    QTest::newRow("default") << full(u"Anna"_qs) << false
                             << start + QStringList{"T 200 300 Anna",         "T 200 400 Telefon: 11",
                                                    "T 1700 400 Fax: 22",     "T 2800 400 Handy: 33",
                                                    "T 200 500 FirmaTel: 44", "end"};
    QTest::newRow("all options") << full(u"Anna"_qs) << true
                                 << start + QStringList{"T 200 300 Anna",
                                                        "T 200 400 Adresse:",
                                                        "T 200 500 Weg ",
                                                        "T 240 500 1",
                                                        "T 200 600 Ort",
                                                        "T 200 700 Telefon: 11",
                                                        "T 1700 700 Fax: 22",
                                                        "T 2800 700 Handy: 33",
                                                        "T 200 800 FirmaTel: 44",
                                                        "T 200 900 Web site: www.b.de",
                                                        "T 2800 900 Email: a@b.de",
                                                        "T 200 1000 Notes:",
                                                        "T 200 1100 Nett",
                                                        "end"};
    // An empty contact is not refused: the labels are printed with nothing behind them.
    QTest::newRow("nothing shown") << Contact{} << false
                                   << start + QStringList{"T 200 300 ",           "T 200 400 Telefon: ",
                                                          "T 1700 400 Fax: ",     "T 2800 400 Handy: ",
                                                          "T 200 500 FirmaTel: ", "end"};
}

// The title and the name list are passed in but must leave no trace. In the row with the empty
// contact the list still says Anna, and the expected name line is empty, so the text comes from
// the shown contact.
void TestLayouts::singleContact() {
    QFETCH(Contact, shown);
    QFETCH(bool, all);
    QFETCH(QStringList, drawn);
    RecordingCanvas canvas;
    PrintChoices choices = listChoices(all, u"ignored"_qs);
    choices.layout = PrintLayout::SingleContact;
    printShown(canvas, choices, {u"Anna"_qs}, shown);
    QCOMPARE(canvas.drawing(true), drawn);
}

// The label prints name and address alone, even with the three options switched on. "An:" starts
// at 100, a line is drawn from 100 to 200 at height 400, and the text below it starts at 200.
void TestLayouts::addressLabel() {
    RecordingCanvas canvas;
    canvas.width = 2000; // narrow: the wrapped address still starts at the margin
    PrintChoices choices = listChoices(true, u"ignored"_qs);
    choices.layout = PrintLayout::AddressLabel;
    printShown(canvas, choices, {}, full(u"Anna"_qs));
    QCOMPARE(canvas.drawing(true),
             (QStringList{"portrait", "font Times New Roman", "begin", "font Arial", "size 12",
                          "T 100 300 An:", "L 100 400 200 400", "T 200 500 Anna", "T 200 600 Weg ",
                          "T 240 600 1", "T 200 700 Ort", "end"}));
    // Index 5 is "An:", the first text after the five set-up steps.
    QCOMPARE(canvas.ops.at(5).fontPixels, 100); // 12 pt at 600 dpi
}

// The document is opened by hand before the call. This case differs from a failure while drawing:
// PrintDocument aborts a document it has begun itself, but one that was already open must stay
// open.
void TestLayouts::refusedWhileADocumentIsOpen() {
    DataFile file({});
    RecordingCanvas canvas;
    canvas.beginDoc();
    PrintCursor cursor;
    try {
        PrintDocument(canvas, cursor, westernCodePage(), listChoices(), {}, lookupIn(file.store), {});
        QFAIL("no error");
    } catch (const PrintError &error) {
        QCOMPARE(error.message(), u"Der Druckvorgang läuft"_qs);
    }
    QVERIFY(canvas.documentOpen()); // the running document is left alone
}

// The class with Q_OBJECT is defined in a .cpp file, so the code that moc generates for it has to
// be included after the class, in the same file. Without it the program would not link.
QTEST_MAIN(TestLayouts)
#include "test_layouts.moc"
