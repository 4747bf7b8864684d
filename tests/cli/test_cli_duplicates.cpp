// `kartolino-cli duplicates`: the pairs with their reasons as text and JSON, the window's
// "keine Doppelten" marks left out (and counted), the file untouched, and the lock taken for
// reading like `list`.

#include "core/duplicate_marks.h"
#include "store/data_file_lock.h"

#include "cli_fixture.h"
#include "process_run.h"
#include "record_files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// An email left out stays an empty string, so a contact can be built that shares nothing but its
// name or its number with another.
Contact person(const QString &name, const QString &telefon, const QString &email = {}) {
    Contact c = contact(name, telefon);
    c.EMail = email;
    return c;
}

} // namespace

// Qt Test runs init() before each test slot, so every test starts from the same five contacts and
// an empty configuration directory, and may change or delete the file freely.
class TestCliDuplicates : public QObject, CliFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> config;

    // The lock test starts its own QProcess with the same arguments, so both ways of running the
    // program read the same data directory.
    QStringList args(const QStringList &extra = {}) const {
        return QStringList{u"duplicates"_qs} + extra + QStringList{u"--data"_qs, dir->path()};
    }
    ProcessResult cli(const QStringList &extra = {}) { return runProcess(program, args(extra), env, 60000); }

private slots:
    // A failure here makes Qt Test skip the other slots, so a missing program is reported once.
    void initTestCase() { QVERIFY2(findProgram(), "KARTOLINO_CLI does not name the built kartolino-cli"); }
    void init() {
        QVERIFY(setUp());
        config = std::make_unique<QTemporaryDir>();
        QVERIFY(config->isValid());
        // Two pairs are planned. The Annas match although the order, the comma and "(2)" differ.
        // The Webers match because +49 (0)40 / 123-456 and 040 123456 are one number, and the
        // addresses differ only in case. Zoe shares just the prefix 040 and must stay out, as must
        // contacts whose only common value is an empty e-mail.
        QVERIFY(
            writeRecordFile(dataPath(), {person(u"Anna Müller"_qs, u"030 111"_qs),
                                         person(u"Max Weber"_qs, u"+49 (0)40 / 123-456"_qs, u"max@web.de"_qs),
                                         person(u"Müller, Anna (2)"_qs, u""_qs),
                                         person(u"Weber GmbH"_qs, u"040 123456"_qs, u"MAX@WEB.DE"_qs),
                                         person(u"Zoe"_qs, u"040 999999"_qs)}));
        // The started program gets the directory through env, this process through qputenv,
        // because markedPairsLeftOut() sets its mark here and the program has to find it.
        env.insert(u"XDG_CONFIG_HOME"_qs, config->path());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config->path()));
    }

    void textAndJson() {
        const QByteArray before = fileBytes(dataPath());
        const ProcessResult text = cli();
        QVERIFY2(text.exitCode == 0, qPrintable(text.err));
        QCOMPARE(text.out, u"„Anna Müller“ und „Müller, Anna (2)“: gleicher Name\n"
                           "„Max Weber“ und „Weber GmbH“: gleiche Telefonnummer, gleiche E-Mail-Adresse\n"
                           "2 mögliche Paare.\n"_qs);

        const ProcessResult json = cli({u"--json"_qs});
        QVERIFY2(json.exitCode == 0, qPrintable(json.err));
        const QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8()).object();
        const QJsonArray pairs = document.value(u"pairs"_qs).toArray();
        // QCOMPARE leaves the test on a mismatch, which keeps at(1) below within the array.
        QCOMPARE(pairs.size(), 2);
        const QJsonObject second = pairs.at(1).toObject();
        // The number comes out as it was entered, not in the form used for comparing.
        QCOMPARE(second.value(u"first"_qs).toObject().value(u"telefon"_qs).toString(),
                 u"+49 (0)40 / 123-456"_qs);
        QCOMPARE(second.value(u"second"_qs).toObject().value(u"name"_qs).toString(), u"Weber GmbH"_qs);
        // Array comparison respects order, so telefon has to come before email. The outer
        // parentheses keep the macro from splitting at the comma.
        QCOMPARE(second.value(u"reasons"_qs).toArray(), (QJsonArray{u"telefon"_qs, u"email"_qs}));
        QCOMPARE(document.value(u"marked"_qs).toInt(), 0);
        QCOMPARE(fileBytes(dataPath()), before);
    }

    // What the window marked as no duplicates is not shown again, but said.
    void markedPairsLeftOut() {
        DuplicateMarks marks(dataPath());
        // The names are given in the opposite order to the listed pair, so a mark must hold both
        // ways round. An empty string means success.
        QCOMPARE(marks.mark(u"Weber GmbH"_qs, u"Max Weber"_qs), QString());
        const ProcessResult text = cli();
        QVERIFY2(text.exitCode == 0, qPrintable(text.err));
        QCOMPARE(text.out, u"„Anna Müller“ und „Müller, Anna (2)“: gleicher Name\n"
                           "1 mögliches Paar.\n"
                           "1 als „keine Doppelten“ markiertes Paar nicht gezeigt.\n"_qs);
        const ProcessResult json = cli({u"--json"_qs});
        QCOMPARE(QJsonDocument::fromJson(json.out.toUtf8()).object().value(u"marked"_qs).toInt(), 1);
    }

    // A change under way elsewhere is waited for: the pairs never come from half a change.
    void waitsForAChange() {
        DataFileLock lock(DataFileLock::pathFor(dataPath()));
        QCOMPARE(lock.acquire(DataFileLock::Mode::Exclusive, std::chrono::milliseconds(0)),
                 DataFileLock::Result::Acquired);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args());
        QVERIFY(p.waitForStarted());
        // Still running after 1.8 seconds shows that the program is waiting, and its notice must
        // have reached stderr by then.
        QVERIFY(!p.waitForFinished(1800));
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(u"Warte"_qs));
        // The same process must now carry on by itself and list both pairs.
        lock.release();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).endsWith(u"2 mögliche Paare.\n"_qs));
    }

    void missingFileIsAnError() {
        QVERIFY(QFile::remove(dataPath()));
        const ProcessResult result = cli();
        QCOMPARE(result.exitCode, 2);
        QVERIFY(!result.err.isEmpty());
        // A reading command must not create the file it failed to find.
        QVERIFY(!QFile::exists(dataPath()));
    }
};

QTEST_GUILESS_MAIN(TestCliDuplicates)
#include "test_cli_duplicates.moc"
