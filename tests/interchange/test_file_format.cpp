// The table of formats decides alike wherever a file comes in: its content before its name, the
// window's reading and the real kartolino-cli's import the same, a dropped file taken exactly when
// the import dialog's filters show it, and every writer's output read back as its own format.

#include "core/contact.h"
#include "interchange/file_format.h"
#include "interchange/import_source.h"
#include "process_run.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace kartolino;
using namespace kartolino::interchange;

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The patterns of the import dialog's format filters, as the file dialog applies them.
QStringList importPatterns() {
    QStringList patterns;
    static const QRegularExpression inParentheses(QStringLiteral("\\(([^)]*)\\)"));
    for (const QString &filter : importFilters().split(QStringLiteral(";;"))) {
        const QString inside = inParentheses.match(filter).captured(1);
        if (inside != u"*") // "Alle Dateien" offers everything; the drop is for import files
            patterns << inside.split(u' ', Qt::SkipEmptyParts);
    }
    return patterns;
}

Contact person(const QString &name, const QString &phone) {
    Contact c;
    c.Name = name;
    c.Telefon = phone;
    c.EMail = QStringLiteral("x@example.org");
    return c;
}

} // namespace

class FileFormats : public QObject {
    Q_OBJECT
private slots:
    void windowAndCommandLineDecideAlike_data();
    void windowAndCommandLineDecideAlike();
    void dropTakesWhatTheDialogOffers_data();
    void dropTakesWhatTheDialogOffers();
    void everyWriterReadsBackAsItsFormat();
};

void FileFormats::windowAndCommandLineDecideAlike_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("format");

    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nTEL:1\r\nEND:VCARD\r\n";
    const QByteArray table = "Name;Telefon\r\nAnna;1\r\n";
    // Content wins over the name.
    QTest::newRow("table named .vcf") << "kontakte.vcf" << table << "csv";
    QTest::newRow("table with commas named .vcard")
        << "k.vcard" << QByteArray("Name,Telefon\nAnna,1\n") << "csv";
    QTest::newRow("table named .txt") << "kontakte.txt" << table << "csv";
    QTest::newRow("vCard named .csv") << "kontakte.csv" << card << "vcard";
    QTest::newRow("vCard named .txt") << "kontakte.txt" << card << "vcard";
    QTest::newRow("vCard without a suffix") << "kontakte" << card << "vcard";
    // A stray first line with a semicolon does not make a vCard file a table.
    QTest::newRow("vCard after a stray line") << "k.vcf"
                                              << "X-Export;Programm\r\n" + card << "vcard";
    // Content that says nothing: the name decides, else a table.
    QTest::newRow("one-column table named .csv") << "k.csv" << QByteArray("Name\r\nAnna\r\n") << "csv";
    QTest::newRow("one-column table named .VCF") << "k.VCF" << QByteArray("Name\r\nAnna\r\n") << "vcard";
    QTest::newRow("one-column table unnamed") << "k" << QByteArray("Name\r\nAnna\r\n") << "csv";
}

void FileFormats::windowAndCommandLineDecideAlike() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    QVERIFY(writeBytes(path, bytes));

    // The window reads the file this way.
    const ImportSource source = readImportSource(path);
    QVERIFY(source.fileFormat);
    QCOMPARE(source.fileFormat->id, format);

    const QString cli = qEnvironmentVariable("KARTOLINO_CLI");
    QVERIFY2(QFile::exists(cli), "KARTOLINO_CLI does not name the built kartolino-cli");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    const test::ProcessResult run =
        test::runProcess(cli,
                         {QStringLiteral("import"), QStringLiteral("--dry-run"), QStringLiteral("--json"),
                          QStringLiteral("--data"), dir.filePath(QStringLiteral("daten")), path},
                         environment, 60000);
    // A one-column table read as a vCard has no card: both refuse it alike.
    if (!source.error.isEmpty()) {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(source.error), qPrintable(run.err));
        return;
    }
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(report.value(QStringLiteral("format")).toString(), source.format);
    QCOMPARE(report.value(QStringLiteral("counts")).toObject().value(QStringLiteral("appended")).toInt(),
             source.cards.size());
}

void FileFormats::dropTakesWhatTheDialogOffers_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taken");
    QTest::newRow(".vcf") << "/tmp/a.vcf" << true;
    QTest::newRow(".VCARD") << "/tmp/a.VCARD" << true;
    QTest::newRow(".csv") << "/tmp/a.csv" << true;
    QTest::newRow(".txt") << "/tmp/notizen.txt" << true;
    QTest::newRow(".Txt") << "/tmp/notizen.Txt" << true;
    QTest::newRow(".png") << "/tmp/bild.png" << false;
    QTest::newRow("suffix inside the name") << "/tmp/a.vcf.png" << false;
    QTest::newRow("no suffix") << "/tmp/vcf" << false;
    QTest::newRow("folder with a dot") << "/tmp/a.csv/b" << false;
}

void FileFormats::dropTakesWhatTheDialogOffers() {
    QFETCH(QString, name);
    QFETCH(bool, taken);
    const bool offered = QDir::match(importPatterns(), QFileInfo(name).fileName());
    QCOMPARE(offered, taken);
    QCOMPARE(offeredForImport(name), offered);
}

void FileFormats::everyWriterReadsBackAsItsFormat() {
    const QList<Contact> contacts{person(QStringLiteral("Anna Müller"), QStringLiteral("030 1")),
                                  person(QStringLiteral("Bert"), QStringLiteral("+49 2"))};
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const FileFormat &format : fileFormats()) {
        for (const FormatWriter &writer : format.writers) {
            // A name that says nothing: the content alone decides.
            const QString path = dir.filePath(writer.id + QStringLiteral(".dat"));
            QVERIFY(writeBytes(path, writer.write(contacts)));
            const ImportSource source = readImportSource(path);
            QVERIFY2(source.error.isEmpty(), qPrintable(writer.id + QStringLiteral(": ") + source.error));
            QVERIFY2(source.fileFormat == &format, qPrintable(writer.id));
            QCOMPARE(source.cards.size(), contacts.size());
            QVERIFY2(writerById(writer.id).writer == &writer, qPrintable(writer.id));
        }
    }
}

QTEST_GUILESS_MAIN(FileFormats)
#include "test_file_format.moc"
