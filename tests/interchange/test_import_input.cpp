// Import files from anyone: the format decided from the start of the file alone, binary or
// oversized input refused at once, and the real kartolino-cli importing hostile files within a
// bounded address space.

#include "interchange/file_format.h"
#include "interchange/import_input.h"
#include "process_run.h"

#include <QBuffer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kartolino;
using namespace kartolino::interchange;

namespace {

// Checks import input at two levels. detects() and oversizedFileRefusedUnread() call
// detectImportFormat() directly, on a buffer and on a sparse file, and look at the format or error
// it returns. cliStaysWithinMemory() starts the program named by KARTOLINO_CLI under an address
// space limit and judges it by exit code and output. The helpers before the class make the files,
// and the two ids here are what the guessed format's id is compared with.
const QString vcard = QStringLiteral("vcard"), csv = QStringLiteral("csv");

// A file of the given size that takes no room on disk: zeros.
bool writeSparse(const QString &path, qint64 size) {
    // Opening for writing empties the file, and resize() then extends it without writing a byte.
    // The QFile closes on return, so the file is complete for whoever opens it next.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

bool writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // write() returns -1 on failure and may return less than was asked, so the count is compared
    // with the full size.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The body must end with its own line break, because END:VCARD is appended straight after it and
// has to start a line.
QByteArray card(const QByteArray &body) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n";
}

QByteArray photoCard() {
    // One long property folded over many lines: each continuation is a line break, a space and 73
    // characters, 74 without the break. 5242880 / 74 gives 70849 such lines, some 5.4 MB in the
    // file.
    QByteArray photo = "PHOTO;ENCODING=b;TYPE=JPEG:" + QByteArray(48, 'A');
    for (int i = 0; i < (5 << 20) / 74; ++i)
        photo += "\r\n " + QByteArray(73, 'B');
    // The photo sits in the middle card, with a phone number after it and another card behind, so
    // a reader that loses its place in the folded lines misses something that follows. The line
    // break after the photo ends the fold before TEL.
    return card("FN:Anna\r\nTEL:1\r\n") + card("FN:Bernd\r\n" + photo + "\r\nTEL;TYPE=CELL:0170 2\r\n") +
           card("FN:Carla\r\n");
}

} // namespace

class ImportInput : public QObject {
    Q_OBJECT
private slots:
    void detects_data();
    void detects();
    void oversizedFileRefusedUnread();
    void cliStaysWithinMemory_data();
    void cliStaysWithinMemory();
};

void ImportInput::detects_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("error");

    // The rows with an empty error expect a format. In the others detects() looks only at the
    // error, so their format column is not compared.
    const QByteArray vCard = card("FN:Anna\r\n");
    QTest::newRow("vCard by content") << "a.dat" << vCard << vcard << QString();
    QTest::newRow("vCard named .txt") << "a.txt" << vCard << vcard << QString();
    QTest::newRow("vCard after BOM and blank lines") << "a"
                                                     << "\xEF\xBB\xBF\r\n\r\n" + vCard << vcard << QString();
    // The literal has 13 UTF-16 units, hence 26 bytes without its terminator. The byte order mark
    // goes in front as two separate bytes.
    QTest::newRow("vCard in UTF-16LE")
        << "a.dat"
        << QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(u"BEGIN:VCARD\r\n"), 26)
        << vcard << QString();
    QTest::newRow(".vcf without a card") << "a.vcf" << QByteArray("nur Text\r\n") << vcard << QString();
    QTest::newRow("empty .vcf") << "a.VCF" << QByteArray() << vcard << QString();
    QTest::newRow("table") << "a.csv" << QByteArray("Name;Telefon\r\nAnna;1\r\n") << csv << QString();
    QTest::newRow("table of another name") << "a" << QByteArray("Name\tTelefon\r\n") << csv << QString();
    // The header takes 6 bytes and the filler importPrefixSize - 7, so the first byte of the
    // two-byte ü is the last one inside the prefix and its second byte lies just outside. Half a
    // character at the cut must not count as binary data.
    QTest::newRow("table with a character cut by the prefix")
        << "a.csv"
        << "Name\r\n" + QByteArray(importPrefixSize - 7, 'x') + "\xC3\xBC" << csv << QString();
    const QString binary = u"Binärdaten und ist weder eine vCard- noch eine CSV-Datei"_qs;
    QTest::newRow("zeros named .vcf") << "a.vcf" << QByteArray(100000, '\0') << vcard << binary;
    QTest::newRow("zeros named .csv") << "a.csv" << QByteArray(100, '\0') << csv << binary;
    // The length is given because the bytes contain NULs, at which a plain C string would end.
    QTest::newRow("zip") << "a.csv" << QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) << csv << binary;
    // 14 units make 28 bytes, and the high byte of each is zero. With no byte order mark to
    // explain them, these zeros count as binary, unlike the UTF-16LE row above.
    QTest::newRow("UTF-16 without BOM")
        << "a.csv" << QByteArray(reinterpret_cast<const char *>(u"Name;Telefon\r\n"), 28) << csv << binary;
    QTest::newRow("control characters")
        << "a.csv"
        << "Name\r\n" + QByteArray("\x01\x02\x03", 3).repeated(10) << csv << binary;
    // A NUL after the prefix is the reader's to find; the prefix alone decides here.
    QTest::newRow("NUL after the prefix")
        << "a.csv" << QByteArray(importPrefixSize, 'x') + '\0' << csv << QString();
}

void ImportInput::detects() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);
    QFETCH(QString, error);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const ImportFormatGuess guess = detectImportFormat(buffer, name);
    // The caller reads from the same device afterwards, so the prefix must still be there to read.
    QCOMPARE(buffer.pos(), 0); // nothing consumed
    if (error.isEmpty()) {
        QVERIFY2(guess.error.isEmpty(), qPrintable(guess.error));
        // Checked before the next line dereferences it.
        QVERIFY(guess.format);
        QCOMPARE(guess.format->id, format);
    } else {
        QVERIFY2(guess.error.contains(error), qPrintable(guess.error));
    }
}

void ImportInput::oversizedFileRefusedUnread() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("gross.csv"));
    // One byte over the limit, the smallest size to be refused. The content is all zeros, so
    // getting the size message and not the one about binary data shows that the size is checked
    // first.
    QVERIFY(writeSparse(path, importReadLimit + 1));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const ImportFormatGuess guess = detectImportFormat(file, path);
    QVERIFY2(guess.error.contains(u"größer als 1024 MB"_qs), qPrintable(guess.error));
}

void ImportInput::cliStaysWithinMemory_data() {
    // Each row fills either content or zeros. A zeros value above 0 makes the test write a sparse
    // file and ignore content.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("zeros"); // else a sparse file of this many zeros
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // on stdout (exit 0) or stderr

    // Once 3 GB and half a minute: 1 GB of zeros.
    QTest::newRow("1 GB of zeros named .vcf")
        << "nullen.vcf" << QByteArray() << (qint64(1) << 30) << 1 << u"Binärdaten"_qs;
    // 1 << 30 bytes are exactly 1024 MB, which is not yet too large: the refusal has to come from
    // the content. The 2 GB row below fails on its size instead.
    QTest::newRow("1 GB of zeros named .csv")
        << "nullen.csv" << QByteArray() << (qint64(1) << 30) << 1 << u"Binärdaten"_qs;
    QTest::newRow("2 GB of zeros") << "nullen.txt" << QByteArray() << (qint64(2) << 30) << 1
                                   << u"größer als 1024 MB"_qs;
    // A phone's file with a 5 MB photo: all three cards.
    QTest::newRow("photo of 5 MB") << "telefon.vcf" << photoCard() << qint64(0) << 0
                                   << u"vCard, UTF-8: 3 Kontakte"_qs;
    // Once 31 s: a line without a colon folded 340,000 times.
    QTest::newRow("colonless fold") << "falten.vcf"
                                    << "BEGIN:VCARD\r\nFN:A\r\nX" + QByteArray("\r\n =").repeated(340000) +
                                           "\r\nEND:VCARD\r\n"
                                    << qint64(0) << 0 << u"vCard, UTF-8: 1 Kontakte"_qs;
    // Once 27 s and 4.7 GB: 20,000 columns over 10,000 rows.
    QTest::newRow("wide header") << "breit.csv"
                                 << "Name" + QByteArray(19999, ';') + QByteArray("\nx").repeated(10000) + "\n"
                                 << qint64(0) << 1 << u"mehr als 1000 Spalten"_qs;
    // The largest ordinary import: 100,000 rows of nine fields.
    QByteArray rows = "Name;Anschrift;Telefon;Fax;Handy;Firmentelefon;Email;URL;Bemerkung\r\n";
    // Each row carries its own number in every field, and the address is a quoted cell with a line
    // break inside, so the file has more lines than records. QByteArray has no arg(), hence the
    // replace().
    for (int i = 0; i < 100000; ++i)
        rows += QByteArray("Kontakt %1;\"Hauptstraße %1\r\n12345 Köln\";0221 %1;0221 9%1;0170 %1;0221 8%1;"
                           "k%1@example.org;https://example.org/%1;Eine Bemerkung zu Kontakt %1\r\n")
                    .replace("%1", QByteArray::number(i));
    // This row and the photo are the counterweight to the refusals: large but ordinary files must
    // still fit under the same limit.
    QTest::newRow("100,000 rows") << "gross.csv" << rows << qint64(0) << 0 << u"100000 Kontakte"_qs;
    // 38 MB of numbers on one card: some 70 bytes each in memory, refused before they are.
    QTest::newRow("millions of numbers")
        << "nummern.vcf"
        << "BEGIN:VCARD\r\nFN:A\r\n" + QByteArray("TEL:1\r\n").repeated((38 << 20) / 7) + "END:VCARD\r\n"
        << qint64(0) << 1 << u"mehr Angaben, als ein Import auf einmal aufnehmen kann"_qs;
}

void ImportInput::cliStaysWithinMemory() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves terabytes of address space");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // The test for the feature is nested because a compiler without __has_feature could not parse
    // it in the same condition as defined().
    QSKIP("AddressSanitizer reserves terabytes of address space");
#endif
#endif
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(qint64, zeros);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    const QString cli = qEnvironmentVariable("KARTOLINO_CLI");
    QVERIFY2(QFile::exists(cli), "KARTOLINO_CLI does not name the built kartolino-cli");
    // prlimit sets the limit and then runs the program in its own place, so the exit code seen
    // below is the program's.
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (prlimit.isEmpty())
        QSKIP("prlimit (util-linux) is missing");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    QVERIFY(zeros > 0 ? writeSparse(path, zeros) : writeBytes(path, content));

    // 300 MB for the import, and the program's own libraries and allocator room (some 75 MB
    // mapped before a byte is read).
    constexpr qint64 addressSpace = qint64(384) << 20;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Settings of the shell that runs the tests must not leak in. LC_ALL outranks LANG and the
    // other LC_ variables, and the expected messages are German.
    environment.remove(QStringLiteral("KARTOLINO_CODEPAGE"));
    environment.remove(QStringLiteral("LANG"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    // The data folder lies in the temporary directory, so the run does not depend on the user's
    // own contacts.
    const test::ProcessResult run = test::runProcess(
        prlimit,
        {QStringLiteral("--as=%1").arg(addressSpace), cli, QStringLiteral("import"),
         QStringLiteral("--dry-run"), QStringLiteral("--data"), dir.filePath(QStringLiteral("daten")), path},
        environment, 120000);
    // stderr goes into the failure message, as the exit code alone does not tell why the run
    // ended.
    QVERIFY2(run.exitCode == exitCode,
             qPrintable(QStringLiteral("exit %1: %2").arg(run.exitCode).arg(run.err)));
    // Reports are expected on stdout and refusals on stderr. The text matters as much as the code:
    // exit 1 alone would not tell the intended refusal from another error.
    const QString shown = exitCode == 0 ? run.out : run.err;
    QVERIFY2(shown.contains(output), qPrintable(shown));
    QVERIFY2(!run.err.contains(u"bad_alloc"_qs), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(ImportInput)
#include "test_import_input.moc"
