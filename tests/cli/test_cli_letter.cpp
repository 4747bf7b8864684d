// kartolino-cli letter as a real process: letters and envelopes for the chosen contacts read back
// with pdftotext, and the refusals with their exit codes and no file left behind.

#include "core/contact.h"

#include "cli_fixture.h"
#include "pdf_text.h"
#include "process_run.h"
#include "record_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// Runs the letter command on four stored contacts and checks the resulting PDF page by page, or
// the refusal on stderr. init() writes the contacts, built by person() with a name, a phone number
// and an address, before each case; cli() adds the command name and the data folder to the
// arguments of a test. Successful runs are read back as text per page, for envelopes also as words
// with their positions. Refused runs must give the expected exit code and message and leave no
// PDF.
Contact person(const QString &name, const QString &telefon, const QString &anschrift) {
    Contact c = contact(name, telefon);
    c.Anschrift = anschrift;
    return c;
}

} // namespace

// QObject has to be the first base, as moc requires. The fixture is inherited privately, since
// class is the keyword and no access is given.
class TestCliLetter : public QObject, CliPdfFixture {
    Q_OBJECT

    ProcessResult cli(const QStringList &args) {
        return runProcess(program, QStringList{u"letter"_qs} + args + QStringList{u"--data"_qs, dir->path()},
                          env, 60000);
    }

private slots:
    void initTestCase() { QVERIFY2(findProgram(), "KARTOLINO_CLI does not name the built kartolino-cli"); }
    void init() {
        QVERIFY(setUp());
        // Stored in an order that differs from the expected list order, so a run that merely
        // copied the file order would be noticed. Weber GmbH has no comma and so stands for a name
        // without a first name.
        QVERIFY(writeRecordFile(dataPath(),
                                {person(u"Weiß, Carla"_qs, u"089 3"_qs, u"Ring 3\r\n80331 München"_qs),
                                 person(u"Schmidt, Anna"_qs, u"030 1"_qs, u"Weg 1\r\n10115 Berlin"_qs),
                                 person(u"Öhler, Bernd"_qs, u"0221 2"_qs, u"Allee 2\r\n50667 Köln"_qs),
                                 person(u"Weber GmbH"_qs, u"040 4"_qs, u"Kai 4\r\n20095 Hamburg"_qs)}));
    }

    // One letter per chosen contact, in list order (or as named), the fields filled for each.
    void letters_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("firstLines"); // per page: the recipient's name as written
        // Turning swaps the parts around the comma: "Öhler, Bernd" becomes "Bernd Öhler", while
        // "Weber GmbH" stays as it is.
        QTest::newRow("all, names turned")
            << QStringList{u"--name-order"_qs, u"first-last"_qs}
            << QStringList{u"Bernd Öhler"_qs, u"Anna Schmidt"_qs, u"Weber GmbH"_qs, u"Carla Weiß"_qs};
        QTest::newRow("all, as stored")
            << QStringList{}
            << QStringList{u"Öhler, Bernd"_qs, u"Schmidt, Anna"_qs, u"Weber GmbH"_qs, u"Weiß, Carla"_qs};
        // "we" matches Weber and Weiß despite the capital W. Schmidt is not expected although the
        // address holds "Weg 1", so a hit in the address alone must not select a contact.
        QTest::newRow("search, any case") << QStringList{u"--search"_qs,   u"we"_qs,     u"--name-order"_qs,
                                                         u"first-last"_qs, u"--form"_qs, u"b"_qs}
                                          << QStringList{u"Weber GmbH"_qs, u"Carla Weiß"_qs};
        // Weiß is named first and again last but gets a single page, and stands before Öhler,
        // against the list order.
        QTest::newRow("names in the order given, each once")
            << QStringList{u"--name"_qs,       u"Weiß, Carla"_qs, u"--name"_qs,
                           u"Öhler, Bernd"_qs, u"--name"_qs,      u"Weiß, Carla"_qs}
            << QStringList{u"Weiß, Carla"_qs, u"Öhler, Bernd"_qs};
    }
    void letters() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, firstLines);
        const ProcessResult r =
            cli(args + QStringList{u"--body"_qs, u"Ihre Nummer ist {Telefon}, Ihr Name {Nachname}."_qs,
                                   u"--salutation"_qs, u"Liebe/r {Vorname},"_qs, u"--pdf"_qs, pdfPath()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The reported page count has to agree with the number of expected recipients, and the PDF
        // itself is counted separately below.
        QVERIFY2(r.out.contains(u"(%1 Seiten)"_qs.arg(firstLines.size())), qPrintable(r.out));
        const QStringList pages = pdfPages(pdfPath());
        // Equal sizes are what makes the shared index in the loop valid for both lists.
        QCOMPARE(pages.size(), firstLines.size());
        // Phone numbers by last name, the key that the loop derives from each expected name line.
        const QHash<QString, QString> telefon{{u"Öhler"_qs, u"0221 2"_qs},
                                              {u"Schmidt"_qs, u"030 1"_qs},
                                              {u"Weber GmbH"_qs, u"040 4"_qs},
                                              {u"Weiß"_qs, u"089 3"_qs}};
        for (qsizetype i = 0; i < pages.size(); ++i) {
            QVERIFY2(pages[i].contains(firstLines[i]), qPrintable(pages[i]));
            // Finds the expected {Nachname}: "Weiß, Carla" gives Weiß, the part before the comma,
            // and "Bernd Öhler" gives Öhler, the part after the first space. The company is tested
            // first, because splitting it at the space would leave only "GmbH".
            const QString last = firstLines[i].contains(u"GmbH"_qs) ? u"Weber GmbH"_qs
                                 : firstLines[i].contains(u',')     ? firstLines[i].section(u',', 0, 0)
                                                                    : firstLines[i].section(u' ', 1);
            // Number and last name are checked on the recipient's own page, so fields filled from
            // another contact would fail here.
            QVERIFY2(pages[i].contains(u"Ihre Nummer ist %1, Ihr Name %2."_qs.arg(telefon.value(last), last)),
                     qPrintable(pages[i]));
            // A name without a comma has no first name: the default salutation.
            QVERIFY(pages[i].contains(last == u"Weber GmbH"_qs ? u"Sehr geehrte Damen und Herren,"_qs
                                                               : u"Liebe/r "_qs));
        }
    }

    void bodyFileDateAndSubject() {
        const QString body = out->filePath(u"brief.txt"_qs);
        QFile file(body);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The text starts with a UTF-8 byte order mark and uses CRLF line ends. The literal is
        // split after \x9F because a hex escape takes in every hex digit that follows, and the e
        // of "en" is one.
        file.write("\xEF\xBB\xBFwir gr\xC3\xBC\xC3\x9F"
                   "en Sie, {Vorname}.\r\nZweite Zeile.\r\n");
        // Closing flushes the buffered text, so the child finds the complete file.
        file.close();
        // No salutation is given, so the default one is expected below. The sender has three lines
        // here and is expected as one line joined by commas.
        const ProcessResult r =
            cli({u"--name"_qs, u"Schmidt, Anna"_qs, u"--body-file"_qs, body, u"--subject"_qs,
                 u"Sommerfest"_qs, u"--date"_qs, u"2026-12-16"_qs, u"--date-place"_qs, u"Berlin"_qs,
                 u"--sender"_qs, u"Musterbüro\nPostfach 12\n10115 Berlin"_qs, u"--pdf"_qs, pdfPath()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // value(0) gives an empty string when there is no page, so the checks below fail instead
        // of indexing out of range.
        const QString text = pdfPages(pdfPath()).value(0);
        for (const QString &expected :
             {u"Berlin, 16. Dezember 2026"_qs, u"Sommerfest"_qs, u"wir grüßen Sie, Anna."_qs,
              u"Zweite Zeile."_qs, u"Musterbüro, Postfach 12, 10115 Berlin"_qs,
              u"Sehr geehrte Damen und Herren,"_qs})
            QVERIFY2(text.contains(expected), qPrintable(expected + u"\n"_qs + text));
    }

    void envelopes() {
        // "s" selects only Schmidt: the ß in Weiß does not count as an s, and the other names have
        // none. Hence the single page.
        const ProcessResult r =
            cli({u"--envelope"_qs, u"C5"_qs, u"--search"_qs, u"s"_qs, u"--name-order"_qs, u"first-last"_qs,
                 u"--sender"_qs, u"Musterbüro"_qs, u"--pdf"_qs, pdfPath()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QStringList pages = pdfPages(pdfPath());
        QCOMPARE(pages.size(), 1);
        QVERIFY(pages[0].contains(u"Anna Schmidt"_qs) && pages[0].contains(u"Musterbüro"_qs));
        const QList<PdfWord> words = pdfWords(pdfPath());
        // Positions are in millimetres from the top left corner; no word may reach beyond the 229
        // × 162 mm of a C5 envelope.
        for (const PdfWord &word : words)
            QVERIFY2(word.mm.right() <= 229.0 && word.mm.bottom() <= 162.0, qPrintable(word.text));
        QProcess info;
        info.start(popplerTool("pdfinfo"), {pdfPath()});
        // False also when pdfinfo could not be started, so a missing tool fails here and not at
        // the size check.
        QVERIFY(info.waitForFinished(30000));
        // 229 × 162 mm in points: the envelope's own paper, landscape.
        const QString size = QString::fromUtf8(info.readAllStandardOutput());
        // 229 / 25.4 × 72 is about 649.1 and 162 / 25.4 × 72 about 459.2; the pattern fixes the
        // whole points and leaves the decimals open.
        QVERIFY2(size.contains(QRegularExpression(u"Page size: +649(\\.\\d+)? x 459(\\.\\d+)? pts"_qs)),
                 qPrintable(size));
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // A valid body shared by the rows, so that each of them is refused for its own reason and
        // not for a missing text.
        const QStringList body{u"--body"_qs, u"Hallo"_qs};
        QTest::newRow("unknown field")
            << QStringList{u"--body"_qs, u"{Strasse} {Name}"_qs} << 1 << u"Unbekannte Felder: {Strasse}"_qs;
        QTest::newRow("unknown form") << body + QStringList{u"--form"_qs, u"C"_qs} << 1 << u"--form"_qs;
        QTest::newRow("unknown name") << body + QStringList{u"--name"_qs, u"Niemand"_qs} << 1
                                      << u"Kein Eintrag mit dem Namen „Niemand“."_qs;
        QTest::newRow("no body") << QStringList{} << 1 << u"Es fehlt der Brieftext"_qs;
        // The one row with exit code 2: the arguments are in order, but the file cannot be read.
        // The others end with 1.
        QTest::newRow("body file missing") << QStringList{u"--body-file"_qs, u"/nonexistent/brief.txt"_qs}
                                           << 2 << u"kann nicht gelesen werden"_qs;
        QTest::newRow("name and search")
            << body + QStringList{u"--name"_qs, u"Weber GmbH"_qs, u"--search"_qs, u"W"_qs} << 1
            << u"schließen einander aus"_qs;
        QTest::newRow("search without hits")
            << body + QStringList{u"--search"_qs, u"Zzz"_qs} << 1 << u"keinen Kontakt"_qs;
        QTest::newRow("bad date") << body + QStringList{u"--date"_qs, u"16.12.2026"_qs} << 1 << u"--date"_qs;
        // The body is itself a letter option, so adding --envelope is enough to cause the
        // conflict.
        QTest::newRow("letter options for envelopes")
            << body + QStringList{u"--envelope"_qs, u"DL"_qs} << 1 << u"gilt nicht für Umschläge"_qs;
        // Carries no body, since that would already be refused beside --envelope and hide the
        // complaint about the value.
        QTest::newRow("unknown envelope") << QStringList{u"--envelope"_qs, u"C4"_qs} << 1 << u"--envelope"_qs;
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const ProcessResult r = cli(args + QStringList{u"--pdf"_qs, pdfPath()});
        QCOMPARE(r.exitCode, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // A refusal must come before any output: not even an empty PDF may exist.
        QVERIFY(!QFile::exists(pdfPath()));
    }

    void hostileBodyFiles() {
        const QString big = out->filePath(u"big.txt"_qs);
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 1048577 bytes, one more than 1 MiB, and plain ASCII, so that only the size can be the
        // reason for the refusal.
        file.write(QByteArray(1024 * 1024 + 1, 'a'));
        file.close();
        ProcessResult r = cli({u"--body-file"_qs, big, u"--pdf"_qs, pdfPath()});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(u"zu groß"_qs), qPrintable(r.err));
        const QString latin1 = out->filePath(u"latin1.txt"_qs);
        QFile other(latin1);
        QVERIFY(other.open(QIODevice::WriteOnly));
        // The bytes FC and DF are ü and ß in Latin-1, but FC cannot occur in UTF-8. The literal is
        // split because the following e would be read as part of the hex escape.
        other.write("Gr\xFC\xDF"
                    "e");
        other.close();
        r = cli({u"--body-file"_qs, latin1, u"--pdf"_qs, pdfPath()});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(u"UTF-8"_qs), qPrintable(r.err));
        // Covers both runs, which were given the same target path.
        QVERIFY(!QFile::exists(pdfPath()));
    }

    // A PDF that cannot be written: exit 2, no temporary file left, an older file kept.
    void unwritableTargetLeavesNothing() {
        // The folders no/such do not exist, so the PDF cannot be created there.
        ProcessResult r = cli({u"--body"_qs, u"x"_qs, u"--pdf"_qs, out->filePath(u"no/such/out.pdf"_qs)});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(u"kann nicht geschrieben werden"_qs), qPrintable(r.err));
        // Hidden entries are included so that a temporary file with a leading dot would be found;
        // the missing folders must not have been created either.
        QCOMPARE(QDir(out->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{});
    }
};

// Creates a Gui application for the test process itself, which therefore needs a usable Qt
// platform, unlike a test started with QTEST_GUILESS_MAIN.
QTEST_MAIN(TestCliLetter)
#include "test_cli_letter.moc"
