// kartolino-cli print as a real process: the PDF of each layout read back with pdftotext, the
// refusals with their exit codes, and that nothing is left behind when the file cannot be written.

#include "core/contact.h"

#include "cli_fixture.h"
#include "pdf_text.h"
#include "process_run.h"
#include "record_files.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

using Result = ProcessResult;

Contact person(const QString &name, const QString &anschrift) {
    Contact c = contact(name, QStringLiteral("030 1234"));
    c.Anschrift = anschrift;
    return c;
}

// The text of a PDF, pages separated by form feeds; empty when it cannot be read.
QString pdfText(const QString &path) {
    return pdftotext(path, {QStringLiteral("-enc"), QStringLiteral("UTF-8")});
}

int pageCount(const QString &text) {
    // pdftotext ends every page with a form feed.
    return int(text.count(u'\f'));
}

} // namespace

class TestCliPrint : public QObject, CliPdfFixture {
    Q_OBJECT

    Result cli(const QStringList &args, const QProcessEnvironment &environment) {
        return runProcess(program, args + QStringList{"--data", dir->path()}, environment, 60000);
    }
    Result cli(const QStringList &args) { return cli(args, env); }

private slots:
    void initTestCase() { QVERIFY2(findProgram(), "KARTOLINO_CLI does not name the built kartolino-cli"); }
    void init() {
        // Without a display the command must choose the offscreen platform itself.
        QVERIFY(setUp());
        // The file order differs from the list order.
        QVERIFY(writeRecordFile(
            dataPath(), {person(QStringLiteral("Carla Weiß"), QStringLiteral("Ring 3\r\n80331 München")),
                         person(QStringLiteral("Anna Schmidt"), QStringLiteral("Weg 1\r\n10115 Berlin")),
                         person(QStringLiteral("Bernd Öhler"), QStringLiteral("Allee 2\r\n50667 Köln"))}));
    }

    // Each layout writes a PDF holding the chosen contacts and no others, on the expected pages.
    void layouts_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<int>("copies"); // how often each present name is printed
        QTest::addColumn<int>("pages");
        QTest::newRow("list, in list order")
            << QStringList{"--layout", "list"}
            << QStringList{"1. Anna Schmidt", "2. Bernd Öhler", "3. Carla Weiß", "Adressenliste vom"}
            << QStringList{} << 1 << 1;
        QTest::newRow("single") << QStringList{"--layout", "single", "--name", "Bernd Öhler"}
                                << QStringList{"Bernd Öhler", "Telefon: 030 1234"}
                                << QStringList{"Anna", "Carla"} << 1 << 1;
        QTest::newRow("label of the print dialog")
            << QStringList{"--layout", "label", "--name", "Carla Weiß"}
            << QStringList{"An:", "Carla Weiß", "Ring 3", "80331 München"} << QStringList{"Anna", "Bernd"}
            << 1 << 1;
        QTest::newRow("labels, all contacts")
            << QStringList{"--layout", "labels", "--sheet", "zweckform-3475"}
            << QStringList{"Anna Schmidt", "Bernd Öhler", "Carla Weiß", "50667 Köln"} << QStringList{} << 1
            << 1;
        QTest::newRow("labels, named contacts, copies and sender")
            << QStringList{"--layout", "labels",     "--sheet",  "AVERY-L7160",
                           "--name",   "Carla Weiß", "--name",   "Anna Schmidt",
                           "--copies", "2",          "--sender", "K. Absender · Gasse 9"}
            << QStringList{"Anna Schmidt", "Carla Weiß"} << QStringList{"Bernd"} << 2 << 1;
        // The last label of a 3 × 8 sheet is free: the second contact goes onto a new sheet.
        QTest::newRow("labels from the last free label")
            << QStringList{"--layout", "labels",         "--sheet", "zweckform-3474", "--start-row",
                           "8",        "--start-column", "3",       "--name",         "Anna Schmidt",
                           "--name",   "Bernd Öhler"}
            << QStringList{"Anna Schmidt", "Bernd Öhler"} << QStringList{"Carla"} << 1 << 2;
    }
    void layouts() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QFETCH(int, copies);
        QFETCH(int, pages);
        const Result r = cli(QStringList{"print"} + args + QStringList{"--pdf", pdfPath()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString text = pdfText(pdfPath());
        QVERIFY2(!text.isEmpty(), "no readable PDF");
        for (const QString &name : present)
            QVERIFY2(text.count(name) == copies, qPrintable(name + u'\n' + text));
        for (const QString &name : absent)
            QVERIFY2(!text.contains(name), qPrintable(name + u'\n' + text));
        QCOMPARE(pageCount(text), pages);
        if (args.contains("--sender"))
            QVERIFY2(text.contains(QStringLiteral("K. Absender")), qPrintable(text));
        // Only the PDF itself is left in its folder: the temporary file became it.
        QCOMPARE(QDir(out->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.pdf"});
    }

    // A label whose text does not fit is printed cut, and named on stderr; the others are not.
    void cutLabelsAreNamed() {
        QStringList lines;
        for (int i = 1; i <= 12; ++i)
            lines << QStringLiteral("Zeile %1").arg(i);
        QVERIFY(writeRecordFile(
            dir->filePath(QStringLiteral("Records.dat")),
            {person(QStringLiteral("Viel Text"), lines.join(QStringLiteral("\r\n"))),
             person(QStringLiteral("Anna Schmidt"), QStringLiteral("Weg 1\r\n10115 Berlin"))}));
        const Result r =
            cli({"print", "--layout", "labels", "--sheet", "zweckform-3475", "--pdf", pdfPath()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("gekürzt")) && r.err.contains(QStringLiteral("\nViel Text")),
                 qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("Anna")), qPrintable(r.err));
        QVERIFY(pdfText(pdfPath()).contains(QStringLiteral("Viel Text")));
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown sheet lists the sheets")
            << QStringList{"--layout", "labels", "--sheet", "zweckform-9999"} << 1 << "herma-4457";
        QTest::newRow("labels without a sheet") << QStringList{"--layout", "labels"} << 1 << "--sheet";
        QTest::newRow("unknown name") << QStringList{"--layout", "single", "--name", "Niemand"} << 1
                                      << "Kein Eintrag mit dem Namen „Niemand“.";
        QTest::newRow("unknown name among labels")
            << QStringList{"--layout", "labels",       "--sheet", "herma-4457",
                           "--name",   "Anna Schmidt", "--name",  "Niemand"}
            << 1 << "„Niemand“";
        QTest::newRow("single without a name") << QStringList{"--layout", "single"} << 1 << "--name";
        QTest::newRow("label with two names")
            << QStringList{"--layout", "label", "--name", "Anna Schmidt", "--name", "Bernd Öhler"} << 1
            << "genau einen";
        QTest::newRow("unknown layout") << QStringList{"--layout", "poster"} << 1 << "poster";
        QTest::newRow("no layout") << QStringList{} << 1 << "--layout";
        QTest::newRow("sheet option with the list")
            << QStringList{"--layout", "list", "--sheet", "herma-4457"} << 1 << "--sheet";
        QTest::newRow("start outside the sheet")
            << QStringList{"--layout", "labels", "--sheet", "herma-4457", "--start-column", "3"} << 1
            << "Startposition";
        QTest::newRow("copies not a number")
            << QStringList{"--layout", "labels", "--sheet", "herma-4457", "--copies", "zwei"} << 1
            << "--copies";
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Result r = cli(QStringList{"print"} + args + QStringList{"--pdf", pdfPath()});
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(QDir(out->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // A file that cannot be written ends with 2 and leaves nothing behind, not even the temporary
    // file; an existing file in the way stays as it was.
    void unwritableOutput_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("missing folder") << "fehlt/out.pdf";
        QTest::newRow("a folder") << "ordner";
    }
    void unwritableOutput() {
        QFETCH(QString, target);
        QVERIFY(QDir(out->path()).mkdir(QStringLiteral("ordner")));
        const QString path = out->filePath(target);
        const Result r = cli({"print", "--layout", "list", "--pdf", path});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("kann nicht geschrieben werden")), qPrintable(r.err));
        QCOMPARE(QDir(out->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"ordner"});
        QVERIFY(
            QDir(out->filePath("ordner")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // An existing PDF is replaced by the new one.
    void replacesAnExistingFile() {
        QFile old(pdfPath());
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("alt") == 3);
        old.close();
        const Result r = cli({"print", "--layout", "single", "--name", "Anna Schmidt", "--pdf", pdfPath()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(pdfText(pdfPath()).contains(QStringLiteral("Anna Schmidt")));
    }

    void sheetHelpAndCommandHelp() {
        const Result sheets = cli({"print", "--layout", "labels", "--sheet", "help"});
        QCOMPARE(sheets.exitCode, 0);
        for (const char *id : {"zweckform-3475", "herma-4625", "avery-l7165"})
            QVERIFY2(sheets.out.contains(QString::fromLatin1(id)), qPrintable(sheets.out));
        const Result help = cli({"print", "--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.contains(QStringLiteral("--start-column")), qPrintable(help.out));
        const Result overview = cli({"--help"});
        QVERIFY2(overview.out.contains(QStringLiteral("\n  print ")), qPrintable(overview.out));
    }

    // The other commands make no Gui application: a display that cannot be reached does not stop
    // them, where a Gui application would refuse to start.
    void otherCommandsNeedNoDisplay() {
        QProcessEnvironment broken = env;
        broken.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
        broken.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const Result r = cli({"list"}, broken);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("Anna Schmidt\nBernd Öhler\nCarla Weiß\n"));
    }
};

QTEST_GUILESS_MAIN(TestCliPrint)
#include "test_cli_print.moc"
