// Each layout through the real printer into a PDF file, read back with pdftotext.

#include "page_canvas.h"
#include "print_frm.h"
#include "record_files.h"
#include "record_store.h"
#include "recording_desktop.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kartolino;

namespace {

// The text of the PDF, one string per page.
QStringList pdfPages(const QString &path) {
    const QString tool = QStandardPaths::findExecutable(u"pdftotext"_qs);
    if (tool.isEmpty())
        qFatal("pdftotext is missing (poppler-utils)");
    QProcess process;
    process.start(tool, {u"-layout"_qs, path, u"-"_qs});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        qFatal("pdftotext failed: %s", process.readAllStandardError().constData());
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

} // namespace

class TestPdfOutput : public QObject {
    Q_OBJECT
private slots:
    void eachLayoutPrintsToPdf();
    void abortedDocumentLeavesNoFile();
};

void TestPdfOutput::eachLayoutPrintsToPdf() {
    QTemporaryDir dir;
    RecordStore store(test::westernCodePage());
    store.DataPath = dir.filePath(u"Records.dat"_qs);
    QList<ContactTexts> records;
    QStringList names;
    for (int i = 0; i < 30; ++i) {
        ContactTexts c =
            test::contact(u"Kontakt %1"_qs.arg(i, 2, 10, QLatin1Char('0')), u"0301234%1"_qs.arg(i));
        c.Handy = u"0170%1"_qs.arg(i);
        names << c.Name;
        records << c;
    }
    records[0].Anschrift = u"Hauptstraße 5\r\n12345 Musterstadt"_qs;
    records[0].Bemerkung = u"Kunde seit 2001"_qs;
    records[0].EMail = u"kontakt@example.org"_qs;
    QVERIFY(test::writeRecordFile(store.DataPath, records));
    store.OpenRecordFile();

    QPrinter &printer = CurrentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setResolution(600);
    test::RecordingDesktop desktop;
    TPrintFrm dialog(nullptr, store, names, records[0]);
    dialog.show();
    auto press = [&](const char *name) {
        auto *button = dialog.findChild<QAbstractButton *>(QLatin1String(name));
        QVERIFY(button);
        button->click();
    };

    // A: the address list with every option; 30 entries of eight lines need several pages.
    const QString list = dir.filePath(u"list.pdf"_qs);
    printer.setOutputFileName(list);
    dialog.findChild<QLineEdit *>(u"Edit1"_qs)->setText(u"Meine Adressen"_qs);
    press("CheckBox1");
    press("CheckBox2");
    press("CheckBox3");
    press("PrintBtn");
    QStringList pages = pdfPages(list);
    QVERIFY(pages.size() >= 2);
    QVERIFY(pages[0].contains(u"Meine Adressen"_qs));
    QVERIFY(pages[0].contains(u"1. Kontakt 00"_qs));
    QVERIFY(pages[0].contains(u"Hauptstraße 5"_qs));
    QVERIFY(pages[0].contains(u"12345 Musterstadt"_qs));
    QVERIFY(pages[0].contains(u"Telefon: 03012340"_qs));
    QVERIFY(pages[0].contains(u"Handy: 01700"_qs));
    QVERIFY(pages[0].contains(u"Email: kontakt@example.org"_qs));
    QVERIFY(pages[0].contains(u"Kunde seit 2001"_qs));
    QVERIFY(pages.last().contains(u"30. Kontakt 29"_qs));
    QCOMPARE(pages.join(QString()).count(u"Meine Adressen"_qs), 1);
    QCOMPARE(pages.join(QString()).count(u"Kontakt "_qs), 30);

    // B: the shown contact, default options.
    const QString single = dir.filePath(u"single.pdf"_qs);
    printer.setOutputFileName(single);
    press("RadioButton2");
    press("CheckBox1");
    press("CheckBox2");
    press("CheckBox3");
    press("PrintBtn");
    pages = pdfPages(single);
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages[0].contains(u"Kontakt 00"_qs));
    QVERIFY(pages[0].contains(u"FirmaTel:"_qs));
    QVERIFY(!pages[0].contains(u"Adresse:"_qs));
    QVERIFY(!pages[0].contains(u"Kontakt 01"_qs));

    // C: the label.
    const QString label = dir.filePath(u"label.pdf"_qs);
    printer.setOutputFileName(label);
    press("RadioButton3");
    press("PrintBtn");
    pages = pdfPages(label);
    QCOMPARE(pages.size(), 1);
    const QStringList lines = pages[0].split(u'\n', Qt::SkipEmptyParts);
    QStringList trimmed;
    for (const QString &line : lines)
        trimmed << line.trimmed();
    QCOMPARE(trimmed, (QStringList{"An:", "Kontakt 00", "Hauptstraße 5", "12345 Musterstadt"}));
    QCOMPARE(desktop.clicks, 3);
}

void TestPdfOutput::abortedDocumentLeavesNoFile() {
    QTemporaryDir dir;
    QPrinter &printer = CurrentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(600);
    const QString pdf = dir.filePath(u"aborted.pdf"_qs);
    printer.setOutputFileName(pdf);
    PrinterCanvas &canvas = CurrentPrinterCanvas();
    canvas.setPortrait();
    canvas.beginDoc();
    canvas.textOut(200, 300, u"halb"_qs);
    canvas.abortDoc();
    QVERIFY(!canvas.documentOpen());
    QVERIFY(!QFileInfo::exists(pdf));
    // The next document prints.
    canvas.setPortrait();
    canvas.beginDoc();
    canvas.setFontName(u"Arial"_qs);
    canvas.setFontSize(10);
    QCOMPARE(canvas.textWidth(QString()), 0);
    QVERIFY(canvas.textWidth(u"ganz"_qs) > 0);
    canvas.textOut(200, 300, u"ganz"_qs);
    canvas.endDoc();
    QCOMPARE(pdfPages(pdf).value(0).trimmed(), u"ganz"_qs);
}

QTEST_MAIN(TestPdfOutput)
#include "test_pdf_output.moc"
