// Serienbrief: the name rule, the salutation and the fields as texts; the letters written to PDF
// and read back with pdftotext -bbox (where each word lies) and pdftoppm (the marks).

#include "core/contact.h"
#include "pdf_raster.h"
#include "pdf_text.h"
#include "print/label_layout.h"
#include "print/letter_layout.h"
#include "print/letter_text.h"
#include "print/page_canvas.h"
#include "scratch_pdf.h"

#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// The name goes in as stored and the address with the line breaks the test gives; turning the one
// and splitting the other is left to the code under test.
Contact contact(const QString &name, const QString &anschrift, const QString &telefon = {},
                const QString &email = {}) {
    Contact c;
    c.Name = name;
    c.Anschrift = anschrift;
    c.Telefon = telefon;
    c.EMail = email;
    return c;
}

// Returns the first match, or null if there is none, so callers check the pointer before using it.
// It points into the list and is valid as long as the list lives unchanged. The whole word has to
// match, punctuation included: "Berlin" does not find "Berlin,". A negative page searches all
// pages; otherwise pages count from 0.
const PdfWord *findWord(const QList<PdfWord> &words, const QString &text, int page = -1) {
    for (const PdfWord &word : words)
        if (word.text == text && (page < 0 || word.page == page))
            return &word;
    return nullptr;
}

// The words of one page joined by spaces, in pdftotext's reading order.
QString pageText(const QList<PdfWord> &words, int page) {
    // Line breaks become plain spaces in the join, so a test can look for a whole sentence even
    // where the letter wraps it.
    QStringList texts;
    for (const PdfWord &word : words)
        if (word.page == page)
            texts << word.text;
    return texts.join(u' ');
}

// The date is fixed, so the expected date line does not depend on the day of the test run.
// Subject, salutation and body each contain a word that the tests can find on its own:
// "Einladung", "Guten" and "herzlich".
LetterOptions letterOptions(LetterForm form) {
    LetterOptions options;
    options.form = form;
    options.sender = {u"Musterbüro GmbH"_qs, u"Postfach 12"_qs, u"10115 Berlin"_qs};
    options.datePlace = u"Berlin"_qs;
    options.date = QDate(2026, 12, 16);
    options.subject = u"Einladung zum Sommerfest"_qs;
    options.salutation = u"Guten Tag {Name},"_qs;
    options.nameOrder = NameOrder::FirstLast;
    options.body = u"wir laden Sie herzlich ein."_qs;
    return options;
}

} // namespace

// The first tests compare texts and need no paper. The later ones print into a PDF of their own,
// read it back and judge positions in millimetres, so they check the finished page and not the
// drawing calls.
class TestLetters : public QObject {
    Q_OBJECT
private slots:
    void nameRule_data();
    void nameRule();
    void salutation_data();
    void salutation();
    void fieldsAndDate();
    void recipientInWindowField_data();
    void recipientInWindowField();
    void placeholdersPerContact();
    void longLetterGoesOnWithPageNumbers();
    void progressCountsTowardsTheEndAndCancels();
    void envelopesOnTheirOwnPaper_data();
    void envelopesOnTheirOwnPaper();
};

// A name is turned when it has exactly one comma; with none or several it keeps its order. Spaces
// are cleaned up on the way: "  Äckerle ,   Zoë  " splits into "Äckerle" and "Zoë", and the double
// space in "Hans  Peter" shrinks to one.
void TestLetters::nameRule_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<NameOrder>("order");
    QTest::addColumn<QString>("written");
    const NameOrder turn = NameOrder::FirstLast;
    QTest::newRow("turned") << u"Äckerle, Zoë"_qs << turn << u"Zoë Äckerle"_qs;
    QTest::newRow("as stored") << u"Äckerle, Zoë"_qs << NameOrder::AsStored << u"Äckerle, Zoë"_qs;
    QTest::newRow("extra spaces") << u"  Äckerle ,   Zoë  "_qs << turn << u"Zoë Äckerle"_qs;
    QTest::newRow("double first name")
        << u"Müller-Lüdenscheidt,Hans  Peter"_qs << turn << u"Hans Peter Müller-Lüdenscheidt"_qs;
    QTest::newRow("no comma") << u"Erika Mustermann"_qs << turn << u"Erika Mustermann"_qs;
    QTest::newRow("no comma, outer spaces")
        << u" Bäckerei Schmidt GmbH "_qs << turn << u"Bäckerei Schmidt GmbH"_qs;
    QTest::newRow("several commas") << u"Müller, Hans, Dr."_qs << turn << u"Müller, Hans, Dr."_qs;
    // If one side of the comma is empty, the other stands alone, without a stray comma or space.
    // With both sides empty the result is empty.
    QTest::newRow("no first name") << u"Äckerle,"_qs << turn << u"Äckerle"_qs;
    QTest::newRow("no last name") << u", Zoë"_qs << turn << u"Zoë"_qs;
    QTest::newRow("comma alone") << u" , "_qs << turn << QString();
    QTest::newRow("empty") << QString() << turn << QString();
}

void TestLetters::nameRule() {
    QFETCH(QString, stored);
    QFETCH(NameOrder, order);
    QFETCH(QString, written);
    QCOMPARE(letterName(stored, order), written);
}

// A rule whose field cannot be filled is not printed with a gap, such as "Liebe ,": the standard
// salutation replaces the whole line. The same happens with an empty rule, while a rule without
// fields is used as it stands.
void TestLetters::salutation_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("name");
    QTest::addColumn<NameOrder>("order");
    QTest::addColumn<QString>("expected");
    const QString standard = QString::fromUtf16(DefaultSalutation);
    QTest::newRow("no rule") << QString() << u"Äckerle, Zoë"_qs << NameOrder::FirstLast << standard;
    QTest::newRow("name turned") << u"Guten Tag {Name},"_qs << u"Äckerle, Zoë"_qs << NameOrder::FirstLast
                                 << u"Guten Tag Zoë Äckerle,"_qs;
    QTest::newRow("name as stored, case ignored")
        << u"Hallo {name}!"_qs << u"Äckerle, Zoë"_qs << NameOrder::AsStored << u"Hallo Äckerle, Zoë!"_qs;
    // The name order acts on {Name} alone: {Vorname} gives "Zoë" although the name is to stay as
    // stored.
    QTest::newRow("first name") << u"Liebe {Vorname},"_qs << u"Äckerle, Zoë"_qs << NameOrder::AsStored
                                << u"Liebe Zoë,"_qs;
    // The first name is what follows the comma. "Bäckerei Schmidt" has no comma, so its first name
    // is unknown and the rule is dropped.
    QTest::newRow("first name unknown: default")
        << u"Liebe {Vorname},"_qs << u"Bäckerei Schmidt"_qs << NameOrder::FirstLast << standard;
    QTest::newRow("no name: default")
        << u"Guten Tag {Name},"_qs << QString() << NameOrder::FirstLast << standard;
    QTest::newRow("no field") << u"Moin,"_qs << u"Äckerle, Zoë"_qs << NameOrder::FirstLast << u"Moin,"_qs;
}

void TestLetters::salutation() {
    QFETCH(QString, rule);
    QFETCH(QString, name);
    QFETCH(NameOrder, order);
    QFETCH(QString, expected);
    Contact c;
    c.Name = name;
    QCOMPARE(salutationFor(rule, c, order), expected);
}

void TestLetters::fieldsAndDate() {
    const Contact c = contact(u"Äckerle, Zoë"_qs, u"Am Hang 3\r\n79098 Freiburg"_qs, u"0761 12345"_qs,
                              u"zoe@example.org"_qs);
    // CRLF becomes a plain line feed, both in the text and in the address put into it. Field names
    // ignore case, as {EMAIL} shows. A known field without a value, here {Fax}, leaves nothing
    // behind, whereas braces around something that is no field name stay in the text.
    QCOMPARE(
        fillFields(u"{Vorname} {Nachname}\r\n{Anschrift}\nTel. {Telefon}, {EMAIL}; {Fax}|{ kein Feld }"_qs, c,
                   NameOrder::FirstLast),
        u"Zoë Äckerle\nAm Hang 3\n79098 Freiburg\nTel. 0761 12345, zoe@example.org; |{ kein Feld }"_qs);
    // Unknown fields are reported once each, in the order of their first appearance. {Name} is
    // known, and {a b} does not count as a field because of its space.
    QCOMPARE(unknownFields(u"{Strasse} {Name} {Strasse} {PLZ} {a b}"_qs),
             (QStringList{u"{Strasse}"_qs, u"{PLZ}"_qs}));
    QCOMPARE(dateLine(u"Berlin"_qs, QDate(2026, 12, 16)), u"Berlin, 16. Dezember 2026"_qs);
    // A place made up of spaces counts as missing, so its comma is dropped too. The day has no
    // leading zero.
    QCOMPARE(dateLine(u"  "_qs, QDate(2027, 3, 1)), u"1. März 2027"_qs);
    QCOMPARE(germanNumber(4167), u"4.167"_qs);
    QCOMPARE(germanNumber(901), u"901"_qs);
}

// In Form B the window and the outer two marks lie 18 mm lower than in Form A: 27 becomes 45, 87
// becomes 105 and 192 becomes 210. The middle mark stays at 148.5, half the 297 mm height of an A4
// sheet.
void TestLetters::recipientInWindowField_data() {
    QTest::addColumn<LetterForm>("form");
    QTest::addColumn<double>("fieldTop");
    QTest::addColumn<QList<double>>("marks");
    QTest::newRow("Form A") << LetterForm::A << 27.0 << QList<double>{87.0, 148.5, 192.0};
    QTest::newRow("Form B") << LetterForm::B << 45.0 << QList<double>{105.0, 148.5, 210.0};
}

// The canvas lives in an inner block, so it is gone before the PDF is read back; the run is
// declared outside to keep its counts. Each pointer from findWord is checked before it is used,
// because the macros leave the function on failure.
void TestLetters::recipientInWindowField() {
    QFETCH(LetterForm, form);
    QFETCH(double, fieldTop);
    QFETCH(QList<double>, marks);
    ScratchPdf pdf;
    LetterRun run;
    {
        PainterCanvas canvas(pdf.writer);
        run = PrintLetters(canvas, letterOptions(form),
                           {contact(u"Äckerle, Zoë"_qs, u"Am Hang 3\r\n79098 Freiburg"_qs)});
    }
    QCOMPARE(run.letters, 1);
    QCOMPARE(run.pages, 1);
    QVERIFY(run.cut.isEmpty());
    const QList<PdfWord> words = pdfWords(pdf.path());
    const QRectF field(20.0, fieldTop, 85.0, 45.0);
    // The word boxes are read back from the PDF, so a tolerance of 0.3 mm is allowed on each side
    // of the window.
    const QRectF inside = field.adjusted(-0.3, -0.3, 0.3, 0.3);
    // The recipient, name turned, and the return line: all inside the window.
    for (const QString &text : {u"Zoë"_qs, u"Äckerle"_qs, u"Hang"_qs, u"Freiburg"_qs, u"Postfach"_qs}) {
        const PdfWord *word = findWord(words, text);
        QVERIFY2(word, qPrintable(text));
        QVERIFY2(inside.contains(word->mm), qPrintable(text));
    }
    const PdfWord *first = findWord(words, u"Zoë"_qs);
    const PdfWord *last = findWord(words, u"Äckerle"_qs);
    // First name to the left of the last name and both at the same height: the name was turned and
    // stands on one line.
    QVERIFY(first->mm.left() < last->mm.left() && qAbs(first->mm.top() - last->mm.top()) < 0.5);
    // The recipient must leave the upper 17.7 mm of the window free. For Form A the name may start
    // no higher than 27 + 17.7 - 0.3 = 44.4 mm.
    QVERIFY2(first->mm.top() >= fieldTop + 17.7 - 0.3, qPrintable(QString::number(first->mm.top())));
    // Sender block and date right of the window, the date line as a letter writes it.
    const PdfWord *town = findWord(words, u"Berlin,"_qs);
    // The comma belongs to the word and singles out the date line; the sender's "10115 Berlin" has
    // none.
    QVERIFY(town);
    QVERIFY(town->mm.left() > field.right() && town->mm.bottom() <= field.bottom() + 0.5);
    QVERIFY(pageText(words, 0).contains(u"Berlin, 16. Dezember 2026"_qs));
    // Subject, salutation and body below the field, in this order.
    const PdfWord *subject = findWord(words, u"Einladung"_qs);
    const PdfWord *hello = findWord(words, u"Guten"_qs);
    const PdfWord *body = findWord(words, u"herzlich"_qs);
    QVERIFY(subject && hello && body);
    QVERIFY(subject->mm.top() > field.bottom() && hello->mm.top() > subject->mm.bottom() &&
            body->mm.top() > hello->mm.bottom());
    QVERIFY(pageText(words, 0).contains(u"Guten Tag Zoë Äckerle,"_qs));
    const QList<double> found = marksAtLeftEdge(pdf.path(), 1);
    // The counts are compared first, so the loop below cannot index past the marks found. A
    // missing or additional mark fails here as well.
    QCOMPARE(found.size(), marks.size());
    for (qsizetype i = 0; i < marks.size(); ++i)
        QVERIFY2(qAbs(found[i] - marks[i]) < 0.2, qPrintable(QString::number(found[i])));
}

// Three contacts with different values show that each letter is filled from its own contact. The
// second name has no comma, so {Vorname} cannot be filled and that letter falls back to the
// standard salutation.
void TestLetters::placeholdersPerContact() {
    LetterOptions options = letterOptions(LetterForm::B);
    options.salutation = u"Liebe/r {Vorname},"_qs;
    options.body = u"Ihre Nummer {Telefon} und Ihre Adresse {Email}.\n{Anschrift}"_qs;
    const QList<Contact> contacts{
        contact(u"Äckerle, Zoë"_qs, u"Am Hang 3\r\n79098 Freiburg"_qs, u"0761-111"_qs, u"zoe@example.org"_qs),
        contact(u"Bäckerei Schmidt"_qs, u"Marktplatz 1\r\n04109 Leipzig"_qs, u"0341-222"_qs,
                u"info@example.com"_qs),
        contact(u"Özdemir, Ali"_qs, u"Ring 9\r\n20095 Hamburg"_qs, u"040-333"_qs, u"ali@example.net"_qs)};
    ScratchPdf pdf;
    {
        PainterCanvas canvas(pdf.writer);
        QCOMPARE(PrintLetters(canvas, options, contacts).pages, 3);
    }
    const QList<PdfWord> words = pdfWords(pdf.path());
    const QStringList expected[3] = {
        {u"Liebe/r Zoë,"_qs, u"Ihre Nummer 0761-111 und Ihre Adresse zoe@example.org."_qs},
        {u"Sehr geehrte Damen und Herren,"_qs, u"Ihre Nummer 0341-222 und Ihre Adresse info@example.com."_qs},
        {u"Liebe/r Ali,"_qs, u"Ihre Nummer 040-333 und Ihre Adresse ali@example.net."_qs}};
    // For each page, the number of the following contact, with the last page taking that of the
    // first. It must not appear there, which would happen if values were carried over between
    // letters.
    const QString others[3] = {u"0341-222"_qs, u"040-333"_qs, u"0761-111"_qs};
    for (int page = 0; page < 3; ++page) {
        const QString text = pageText(words, page);
        for (const QString &line : expected[page])
            QVERIFY2(text.contains(line), qPrintable(text));
        QVERIFY2(!text.contains(others[page]), qPrintable(text));
        QVERIFY2(!text.contains(u'{'), qPrintable(text));
    }
    // {Anschrift} in the body: its lines on lines of their own, below the window.
    const PdfWord *street = nullptr;
    // The street also stands in the window, which ends at 45 + 45 = 90 mm in Form B. The limit of
    // 100 mm leaves that one out and finds the one in the body.
    for (const PdfWord &word : words)
        if (word.page == 1 && word.text == u"Marktplatz"_qs && word.mm.top() > 100.0)
            street = &word;
    QVERIFY(street);
    // Lines of an inserted address start at the left edge of the body text, 25 mm from the edge of
    // the paper.
    QVERIFY(qAbs(street->mm.left() - 25.0) < 0.6);
}

// Eighty lines do not fit on one page. The numbers in the lines let the test follow the text
// across the page break, and two contacts show that page numbers and window start afresh with the
// second letter.
void TestLetters::longLetterGoesOnWithPageNumbers() {
    LetterOptions options = letterOptions(LetterForm::A);
    QStringList lines;
    // The number is padded to three digits, giving "Zeile001" to "Zeile080". arg() fills in %1
    // alone, so {Name} is still there for each letter to replace.
    for (int i = 1; i <= 80; ++i)
        lines << u"Zeile%1 des langen Briefes an {Name}."_qs.arg(i, 3, 10, QChar(u'0'));
    options.body = lines.join(u'\n');
    ScratchPdf pdf;
    LetterRun run;
    {
        PainterCanvas canvas(pdf.writer);
        run = PrintLetters(canvas, options,
                           {contact(u"Äckerle, Zoë"_qs, u"Am Hang 3\r\n79098 Freiburg"_qs),
                            contact(u"Özdemir, Ali"_qs, u"Ring 9\r\n20095 Hamburg"_qs)});
    }
    QCOMPARE(run.letters, 2);
    QCOMPARE(run.pages, 4);
    const QList<PdfWord> words = pdfWords(pdf.path());
    // Each letter: its two pages numbered, every line once and in order, none in the foot.
    for (int letter = 0; letter < 2; ++letter) {
        // Two pages per letter: 0 and 1 for the first, 2 and 3 for the second.
        const int firstPage = 2 * letter;
        QVERIFY(pageText(words, firstPage).contains(u"Seite 1 von 2"_qs));
        QVERIFY(pageText(words, firstPage + 1).contains(u"Seite 2 von 2"_qs));
        int next = 1;
        double lastTop = -1;
        int lastPage = firstPage;
        for (const PdfWord &word : words) {
            if (word.page != firstPage && word.page != firstPage + 1)
                continue;
            if (!word.text.startsWith(u"Zeile"_qs))
                continue;
            // The words must arrive in exactly this sequence, so a line lost, repeated or out of
            // place at the page break fails at once.
            QCOMPARE(word.text, u"Zeile%1"_qs.arg(next, 3, 10, QChar(u'0')));
            // Within a page each line lies lower than the one before; on a new page the height may
            // start again from the top.
            QVERIFY(word.page > lastPage || word.mm.top() > lastTop);
            QVERIFY2(word.mm.bottom() < 272.0, qPrintable(word.text));
            lastTop = word.mm.top();
            lastPage = word.page;
            ++next;
        }
        QCOMPARE(next, 81);
        QCOMPARE(lastPage, firstPage + 1);
        // The second page goes on at its top; the window field stays empty there.
        const PdfWord *goesOn = nullptr;
        for (const PdfWord &word : words)
            if (word.page == firstPage + 1 && word.text.startsWith(u"Zeile"_qs) && !goesOn)
                goesOn = &word;
        QVERIFY(goesOn && goesOn->mm.top() < 30.0);
    }
    // The second letter begins on a page of its own, its recipient in the window.
    QVERIFY(std::any_of(words.begin(), words.end(), [](const PdfWord &word) {
        return word.page == 2 && word.text == u"Özdemir"_qs &&
               QRectF(20.0, 27.0, 85.0, 45.0).contains(word.mm);
    }));
    // Fold marks only on each letter's first page.
    QCOMPARE(marksAtLeftEdge(pdf.path(), 3).size(), 3);
    // marksAtLeftEdge counts pages from 1, while PdfWord counts from 0. Page 3 above is therefore
    // the first page of the second letter, and page 2 here is the continuation of the first.
    QCOMPARE(marksAtLeftEdge(pdf.path(), 2).size(), 0);
}

// Three letters of two pages each make six pages. The first run goes through to the end and
// records its progress; the second is stopped halfway, on a canvas of its own.
void TestLetters::progressCountsTowardsTheEndAndCancels() {
    LetterOptions options = letterOptions(LetterForm::A);
    QStringList lines;
    for (int i = 0; i < 80; ++i)
        lines << u"Noch eine Zeile."_qs;
    options.body = lines.join(u'\n');
    QList<Contact> contacts;
    for (int i = 0; i < 3; ++i)
        contacts << contact(u"Kontakt %1"_qs.arg(i), u"Weg %1\r\n12345 Ort"_qs.arg(i));
    {
        ScratchPdf pdf;
        PainterCanvas canvas(pdf.writer);
        // The page counts are known before anything is printed, which is what allows the progress
        // to name the total from its first call on.
        QCOMPARE(letterPages(canvas, options, contacts), (QList<int>{2, 2, 2}));
        QList<QPair<int, int>> reported;
        // The callback is called once per page with the pages done so far, counted from 1;
        // returning true lets the run go on.
        const LetterRun run = PrintLetters(canvas, options, contacts, [&](int done, int total) {
            reported << qMakePair(done, total);
            return true;
        });
        QCOMPARE(run.pages, 6);
        QCOMPARE(reported.size(), 6);
        QCOMPARE(reported.first(), qMakePair(1, 6));
        QCOMPARE(reported.last(), qMakePair(6, 6));
    }
    ScratchPdf pdf;
    PainterCanvas canvas(pdf.writer);
    // The callback says stop when it is told of page 3. That page is already done and is counted,
    // and no further one follows, although it is only the first page of the second letter.
    const LetterRun run = PrintLetters(canvas, options, contacts, [](int done, int) { return done < 3; });
    QVERIFY(run.cancelled);
    QCOMPARE(run.pages, 3);
    // Cancelling also closes the document, so the canvas is free for another run.
    QVERIFY(!canvas.documentOpen());
}

void TestLetters::envelopesOnTheirOwnPaper_data() {
    QTest::addColumn<EnvelopeSize>("size");
    QTest::newRow("DL") << EnvelopeSize::DL;
    QTest::newRow("C6") << EnvelopeSize::C6;
    QTest::newRow("C6/5") << EnvelopeSize::C6_5;
    QTest::newRow("C5") << EnvelopeSize::C5;
}

// PrintEnvelopes takes no name order, unlike the options of a letter, so the names are turned
// beforehand with withLetterName. Each contact gets a page of its own in the size of the envelope.
void TestLetters::envelopesOnTheirOwnPaper() {
    QFETCH(EnvelopeSize, size);
    const QSizeF paper = envelopeSize(size);
    ScratchPdf pdf(QPageSize(paper, QPageSize::Millimeter));
    const QList<Contact> contacts{
        withLetterName(contact(u"Äckerle, Zoë"_qs, u"Am Hang 3\r\n79098 Freiburg"_qs), NameOrder::FirstLast),
        withLetterName(contact(u"Özdemir, Ali"_qs, u"Ring 9\r\n20095 Hamburg"_qs), NameOrder::FirstLast)};
    LabelRun run;
    {
        PainterCanvas canvas(pdf.writer);
        run = PrintEnvelopes(canvas, contacts, {u"Musterbüro GmbH"_qs, u"Postfach 12"_qs}, size);
    }
    QCOMPARE(run.pages, 2);
    const QList<PdfWord> words = pdfWords(pdf.path());
    const QRectF field = envelopeAddressRect(size).adjusted(-0.3, -0.3, 0.3, 0.3);
    const QString firstNames[2] = {u"Zoë"_qs, u"Ali"_qs};
    for (int page = 0; page < 2; ++page) {
        // The sender stands on both envelopes, so the search has to be limited to the page at
        // hand.
        const PdfWord *name = findWord(words, firstNames[page], page);
        const PdfWord *sender = findWord(words, u"Postfach"_qs, page);
        QVERIFY(name && sender);
        QVERIFY2(field.contains(name->mm), qPrintable(QString::number(name->mm.left())));
        // The sender has to lie entirely in the upper left quarter of the envelope, whatever its
        // size.
        QVERIFY(sender->mm.right() < paper.width() / 2 && sender->mm.bottom() < paper.height() / 2);
    }
    QVERIFY(pageText(words, 0).contains(u"Zoë Äckerle"_qs));
    // Text running off the right or lower edge would still be in the PDF, so the boxes are
    // compared with the size of the paper.
    for (const PdfWord &word : words)
        QVERIFY2(word.mm.right() <= paper.width() && word.mm.bottom() <= paper.height(),
                 qPrintable(word.text));
}

// QTEST_MAIN creates the application object before the tests run; Qt needs it for the fonts used
// when painting the letters. The moc code is included below because the test class is defined in
// this .cpp file.
QTEST_MAIN(TestLetters)
#include "test_letters.moc"
