// kartolino-cli as a real process against scratch folders: what each command prints, its exit
// code and what it leaves in the file.

#include "core/contact.h"
#include "interchange/csv.h"
#include "interchange/vcard.h"
#include "store/codepage.h"
#include "store/record.h"

#include "cli_fixture.h"
#include "process_run.h"
#include "record_files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

using namespace kartolino;
using namespace kartolino::test;

namespace {

using Result = ProcessResult;

// Fields left out stay empty strings, so a row names just the fields it is about, and the same
// call can build both the input and the expected record.
Contact person(const QString &name, const QString &telefon = QString(),
               const QString &anschrift = QString()) {
    Contact c = contact(name, telefon);
    c.Anschrift = anschrift;
    return c;
}

// Two cards: one whose name is already in the book, one with umlauts and a second e-mail address
// that has no field of its own; and a third without any name, which is left out.
const QByteArray twoCards = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nTEL;TYPE=HOME:99\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:J\xC3\xBCrgen \xC3\x96hler\r\nTEL:030 1\r\n"
                            "EMAIL:j@example.org\r\nEMAIL:j2@example.org\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:5\r\nEND:VCARD\r\n";

// Flattens the records to "Name=Telefon" in file order, so one list comparison covers which
// records are there, their order and their numbers: Anna with 99 becomes "Anna=99".
QStringList namesAndPhones(const QList<Contact> &records) {
    QStringList out;
    for (const Contact &c : records)
        out << c.Name + u'=' + c.Telefon;
    return out;
}

// On broken JSON the result is a null document, whose array() and object() are empty. The warning
// is then what tells broken output from an empty list.
QJsonDocument parsed(const QString &out) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(out.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON (%s): %s", qPrintable(error.errorString()), qPrintable(out));
    return document;
}

} // namespace

// Each test writes a record file into a scratch folder, runs the tool as a child process and
// checks three things: its two output streams, its exit code and the file afterwards. Exit code 1
// stands for refusals and usage mistakes, 2 for trouble with files. Most tests go through cli(),
// which points the tool at the scratch folder; those about the default folder, the help or the
// bare command line use runIn(). QObject has to stay the first base class, as moc requires.
class TestCli : public QObject, CliFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> runtime; // XDG_RUNTIME_DIR: where the window's lock lives

    // The same path singleInstanceLockPath() gives for this XDG_RUNTIME_DIR, so a lock taken here
    // is the one a running window would hold.
    QString lockPath() const { return runtime->filePath(QStringLiteral("kartolino.lock")); }
    // Replaces the whole data file. A failing QVERIFY marks the running test as failed but returns
    // only from this helper, not from the test that called it.
    void useRecords(const QList<Contact> &records) { QVERIFY(writeRecordFile(dataPath(), records)); }

    // An empty `exe` means the program the fixture found; the test of the default data folder
    // passes its own copy instead.
    Result runIn(const QProcessEnvironment &environment, const QStringList &args, const QString &exe = {}) {
        return runProcess(exe.isEmpty() ? program : exe, args, environment, 30000);
    }
    // The command with --data of the scratch folder.
    Result cli(const QStringList &args) { return runIn(env, args + QStringList{"--data", dir->path()}); }

private slots:
    // Runs once before the other tests. When it fails, QtTest runs none of them, so a missing
    // program gives one clear message rather than a failure per row.
    void initTestCase() { QVERIFY2(findProgram(), "KARTOLINO_CLI does not name the built kartolino-cli"); }
    // QtTest calls this before each test function and again for each data row, so a row starts
    // with its own folders and sees nothing an earlier row wrote.
    void init() {
        QVERIFY(setUp());
        // Assigning the new folder destroys the previous QTemporaryDir, which deletes the old
        // folder from disk.
        runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(runtime->isValid());
        // The locale of whoever runs the tests must not decide the sorting or the code page.
        env.remove(QStringLiteral("LANG"));
        env.remove(QStringLiteral("LC_COLLATE"));
        env.remove(QStringLiteral("LC_CTYPE"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime->path());
    }

    // The names as the window lists them, in the user's collation; JSON gives the same names.
    void listFollowsTheLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("order");
        // German collation files Ä under a and Ö under o and looks at case only to break ties,
        // hence "Ärger" before "bach" and "Öl" before "zorn".
        QTest::newRow("German") << "de_DE.UTF-8" << QStringList({"Ärger", "bach", "Öl", "zorn"});
        // Without a locale the neutral collation, not the code units (which would put Ä after z).
        QTest::newRow("C") << "C" << QStringList({"Ärger", "bach", "Öl", "zorn"});
        // In Swedish, Ä and Ö are letters of their own at the end of the alphabet, in the order Å,
        // Ä, Ö. The same four names therefore come out with both umlauts after "zorn".
        QTest::newRow("Swedish") << "sv_SE.UTF-8" << QStringList({"bach", "zorn", "Ärger", "Öl"});
    }
    void listFollowsTheLocale() {
        QFETCH(QString, locale);
        QFETCH(QStringList, order);
        // Written in an order that matches none of the expected ones, so output in plain file
        // order fails in each row.
        useRecords({person("zorn"), person("Ärger"), person("bach"), person("Öl")});
        // LC_ALL takes precedence over LANG and the single LC_ variables, so the row's locale is
        // the one that counts.
        env.insert(QStringLiteral("LC_ALL"), locale);
        const Result plain = cli({"list"});
        QCOMPARE(plain.exitCode, 0);
        // Compares the whole output: one name per line, a line break after the last one and
        // nothing else.
        QCOMPARE(plain.out, order.join(u'\n') + u'\n');
        const Result json = cli({"list", "--json"});
        QCOMPARE(json.exitCode, 0);
        QCOMPARE(parsed(json.out).array(), QJsonArray::fromStringList(order));
    }

    // --order: the dictionary's order unless the phone book's is asked for; list, search and the
    // search in all fields alike; a word it does not know is a usage mistake, with nothing listed.
    void listInPhonebookOrder_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("names");
        // Here ü counts as u, and the accent decides only between otherwise equal words: "Muller"
        // comes just before "Müller", and both follow "Muff" because f sorts before l.
        const QStringList dictionary{"Mueller", "Muff", "Muller", "Müller"};
        // Here ü counts as ue, so "Müller" sorts like "Mueller" and moves up next to it, ahead of
        // "Muff".
        const QStringList phonebook{"Mueller", "Müller", "Muff", "Muller"};
        QTest::newRow("list") << QStringList{"list"} << 0 << dictionary;
        QTest::newRow("list woerterbuch") << QStringList{"list", "--order", "woerterbuch"} << 0 << dictionary;
        QTest::newRow("list telefonbuch") << QStringList{"list", "--order=telefonbuch"} << 0 << phonebook;
        // The order changes the sorting but not the matching: "Müller" does not begin with "mu",
        // even though the phone book files it under "mue".
        QTest::newRow("search telefonbuch") << QStringList{"search", "mu", "--order", "telefonbuch"} << 0
                                            << QStringList{"Mueller", "Muff", "Muller"};
        // "m" occurs in all four names, so this row shows the complete phone book order through
        // the other search path.
        QTest::newRow("all fields telefonbuch")
            << QStringList{"search", "--all-fields", "m", "--order", "telefonbuch"} << 0 << phonebook;
        // The accepted words are the German ones; the English "phonebook" is refused.
        QTest::newRow("unknown order") << QStringList{"list", "--order", "phonebook"} << 1 << QStringList();
        // `show` prints a single contact, so it refuses the option even with a word that list and
        // search accept.
        QTest::newRow("not for show")
            << QStringList{"show", "Muff", "--order", "telefonbuch"} << 1 << QStringList();
    }
    // Runs each row twice, with --json and without. For a refusal the error must name --order and
    // standard output must stay empty, so a script reading it gets no partial list.
    void listInPhonebookOrder() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, names);
        useRecords({person("Muller"), person("Müller"), person("Muff"), person("Mueller")});
        const Result json = cli(args + QStringList{"--json"});
        QCOMPARE(json.exitCode, exitCode);
        if (exitCode != 0) {
            QVERIFY(json.out.isEmpty());
            QVERIFY2(json.err.contains(QStringLiteral("--order")), qPrintable(json.err));
            return;
        }
        QStringList found;
        // list and the prefix search give plain strings, while the search in all fields gives
        // objects with a "name". Taking either form lets one test body serve all rows.
        for (const QJsonValue &v : parsed(json.out).array())
            found << (v.isObject() ? v.toObject().value("name").toString() : v.toString());
        QCOMPARE(found, names);
        const Result plain = cli(args);
        QCOMPARE(plain.exitCode, 0);
        // The search in all fields prints the matching fields below each name, so its plain output
        // is not a bare list of names and is left out of this comparison.
        if (!args.contains(QStringLiteral("--all-fields")))
            QCOMPARE(plain.out, names.join(u'\n') + u'\n');
    }

    // Covers both output forms of one contact, and the lookup by a name that is longer than the
    // record can hold.
    void show() {
        Contact anna = person("Anna Müller", "030 1234", "Hauptstraße 1\r\n10115 Berlin");
        anna.EMail = "anna@example.org";
        anna.Bemerkung = "Ruft\r\nabends an";
        // 45 characters, of which the name field holds 40. The record is written with the cut
        // name, and the last part of the test asks for it with the full one.
        const QString longName(45, u'x');
        useRecords({person("Bert"), anna, person(longName.left(40), "lang")});

        const Result plain = cli({"show", "Anna Müller"});
        QCOMPARE(plain.exitCode, 0);
        // Labels are padded to 15 columns and a further line of the same field is indented by as
        // much, so the CR LF stored in the address becomes an aligned second line.
        QVERIFY2(plain.out.contains(QStringLiteral("Anschrift:     Hauptstraße 1\n"
                                                   "               10115 Berlin\n")),
                 qPrintable(plain.out));
        QVERIFY(plain.out.contains(QStringLiteral("Email:         anna@example.org\n")));

        const Result json = cli({"show", "Anna Müller", "--json"});
        QCOMPARE(json.exitCode, 0);
        const QJsonObject object = parsed(json.out).object();
        // A missing key would read as an empty string below and pass for an empty field, and a
        // surplus key would not be looked at. The count catches both.
        QCOMPARE(object.size(), 9);
        // The JSON keys come from the same field table the program uses, and the values must be
        // the stored text, with CR LF inside the address and the remark.
        for (const FieldInfo &info : contactFields)
            QCOMPARE(object.value(QString::fromLatin1(info.key)).toString(), anna[info.field]);

        // Looked up by the stored form, as the window does: a longer name finds its 40 bytes.
        const Result cut = cli({"show", longName, "--json"});
        QCOMPARE(cut.exitCode, 0);
        QCOMPARE(parsed(cut.out).object().value("telefon").toString(), QStringLiteral("lang"));
    }

    void showUnknownName_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("not there") << "Carla";
        // The lookup by name is exact: a difference in case is enough to miss the contact.
        QTest::newRow("differs in case") << "anna müller";
        QTest::newRow("a prefix") << "Anna";
    }
    // The message repeats the name as it was typed, within German quotation marks, and standard
    // output stays empty so that a script cannot take the error for a contact.
    void showUnknownName() {
        QFETCH(QString, name);
        useRecords({person("Anna Müller")});
        const Result r = cli({"show", name});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("Kein Eintrag mit dem Namen \u201E%1\u201C").arg(name)),
                 qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    void search_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("names");
        // The window's type-ahead: names beginning with the text, case ignored, in list order;
        // "Ärger" sorts among the A names but does not begin with "a".
        QTest::newRow("prefix") << QStringList{"search", "a"} << QStringList({"anna", "Anton", "Axel"});
        QTest::newRow("prefix with umlaut") << QStringList{"search", "ä"} << QStringList({"Ärger"});
        QTest::newRow("prefix is not a substring") << QStringList{"search", "xel"} << QStringList();
        // The number appears only in Bach's telephone field, so the row passes only if fields
        // other than the name are searched.
        QTest::newRow("phone number to a name")
            << QStringList{"search", "--all-fields", "0301234"} << QStringList({"Bach"});
        // "arger" finds "Ärger" by its name and "Axel" by the street "Ärgerweg 1". The hits come
        // in list order, r before x, not in file order.
        QTest::newRow("accents ignored in every field")
            << QStringList{"search", "arger", "--all-fields"} << QStringList({"Ärger", "Axel"});
    }
    void search() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, names);
        // Written out of order, so that the expected names also show the sorting of the hits.
        useRecords({person("Axel", "", "Ärgerweg 1"), person("Bach", "0301234"), person("Ärger"),
                    person("Anton"), person("anna")});
        const Result json = cli(args + QStringList{"--json"});
        QCOMPARE(json.exitCode, 0);
        QStringList found;
        for (const QJsonValue &v : parsed(json.out).array())
            found << (v.isObject() ? v.toObject().value("name").toString() : v.toString());
        QCOMPARE(found, names);

        const Result plain = cli(args);
        QCOMPARE(plain.exitCode, 0);
        // This checks only that each name ends a line in the plain output. The exact set and order
        // were compared on the JSON above, and the search in all fields prints more than names.
        for (const QString &name : names)
            QVERIFY2(plain.out.contains(name + u'\n'), qPrintable(plain.out));
    }

    // A hit names just the fields that matched: "berlin" occurs in the address, so neither the
    // name nor the telephone number is listed.
    void searchAllFieldsTellsTheFields() {
        useRecords({person("Axel", "0301234", "Ärgerweg 1\r\n10115 Berlin")});
        const Result json = cli({"search", "--all-fields", "--json", "berlin"});
        QCOMPARE(json.exitCode, 0);
        const QJsonObject hit = parsed(json.out).array().at(0).toObject();
        // JSON keeps the field whole, with its stored CR LF, and not merely the line that matched.
        QCOMPARE(hit.value("fields").toObject(),
                 QJsonObject({{"anschrift", QStringLiteral("Ärgerweg 1\r\n10115 Berlin")}}));
        const Result plain = cli({"search", "--all-fields", "berlin"});
        // Below a hit the field is indented by two more columns than in `show`, so the second
        // address line starts after 17 spaces.
        QCOMPARE(plain.out,
                 QStringLiteral("Axel\n  Anschrift:     Ärgerweg 1\n                 10115 Berlin\n"));
    }

    // Changes that go through: the file afterwards, record by record, as the window leaves it.
    void changes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<Contact>>("after");
        QTest::addColumn<QString>("noted"); // on stderr, or empty for nothing
        // These two must match the records changes() writes before it runs the command; the rows
        // give the whole file afterwards, including the untouched records.
        const Contact anna = person("Anna", "1", "Weg 1");
        const Contact bert = person("Bert", "2");
        Contact full = person("Carla", "3", "Weg 3\r\n10115 Berlin");
        full.Bemerkung = "erste\r\nzweite\r\ndritte";
        full.EMail = "c@example.org";
        // The arguments mix LF, CR LF and a lone CR. Each of them counts as one line break and is
        // stored as CR LF, so "zweite\rdritte" ends up as two lines.
        QTest::newRow("add, real line breaks as CR LF") << QStringList{"add",
                                                                       "--name",
                                                                       "Carla",
                                                                       "--telefon",
                                                                       "3",
                                                                       "--anschrift",
                                                                       "Weg 3\n10115 Berlin",
                                                                       "--bemerkung",
                                                                       "erste\r\nzweite\rdritte",
                                                                       "--email",
                                                                       "c@example.org"}
                                                        << QList<Contact>{anna, bert, full} << QString();
        // The argument holds a backslash and the letter n, not a line break. It is stored as
        // typed, since the tool does not interpret escapes.
        QTest::newRow("add keeps a typed backslash n")
            << QStringList{"add", "--name", "Dora", "--anschrift", "Weg\\n4"}
            << QList<Contact>{anna, bert, person("Dora", "", "Weg\\n4")} << QString();
        // In code page 1252 each umlaut takes one byte: 38 letters plus "äö" fill the 40 bytes,
        // and "ü" is dropped. The change still succeeds, and the note shows the stored name.
        QTest::newRow("add, name cut to 40 bytes")
            << QStringList{"add", "--name", QString(38, u'y') + "äöü"}
            << QList<Contact>{anna, bert, person(QString(38, u'y') + "äö")}
            << QStringLiteral("Hinweis: Name wird gespeichert als \u201E%1\u201C (auf 40 Bytes gekürzt)")
                   .arg(QString(38, u'y') + "äö");
        // Neither of the two characters exists in code page 1252, so each is stored as one
        // question mark. The note is needed because the text cannot be recovered from the file.
        QTest::newRow("add, characters the code page lacks")
            << QStringList{"add", "--name", "Li", "--bemerkung", "王五"}
            << QList<Contact>{anna, bert,
                              [] {
                                  Contact c = person("Li");
                                  c.Bemerkung = "??";
                                  return c;
                              }()}
            << QStringLiteral("Bemerkung wird gespeichert als \u201E??\u201C (Zeichen ersetzt, die die "
                              "Codepage 1252 nicht kennt)");
        QTest::newRow("edit changes only the given field")
            << QStringList{"edit", "Anna", "--telefon", "0171 5"}
            << QList<Contact>{person("Anna", "0171 5", "Weg 1"), bert} << QString();
        // An empty value is not the same as an option left out: it clears the field, while fields
        // that are not named keep their text.
        QTest::newRow("edit empties a field") << QStringList{"edit", "Anna", "--anschrift", ""}
                                              << QList<Contact>{person("Anna", "1"), bert} << QString();
        // The record keeps its place in the file; a renamed contact is not moved to the end.
        QTest::newRow("edit renames in place")
            << QStringList{"edit", "Anna", "--name", "Änne"}
            << QList<Contact>{person("Änne", "1", "Weg 1"), bert} << QString();
        // The check for duplicate names must leave out the record being edited, or a change of
        // case in its own name would be refused.
        QTest::newRow("edit keeps its own name in another case")
            << QStringList{"edit", "Bert", "--name", "BERT"} << QList<Contact>{anna, person("BERT", "2")}
            << QString();
        // The following records move up and the file gets shorter by one record, leaving no gap
        // behind.
        QTest::newRow("delete compacts")
            << QStringList{"delete", "Anna"} << QList<Contact>{bert} << QString();
    }
    // Starts each row from the same two records and checks the message, the notes and the file. A
    // row without an expected note demands an empty error stream, so a superfluous warning fails
    // as well.
    void changes() {
        QFETCH(QStringList, args);
        QFETCH(QList<Contact>, after);
        QFETCH(QString, noted);
        useRecords({person("Anna", "1", "Weg 1"), person("Bert", "2")});
        const Result r = cli(args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("gespeichert.")) ||
                     r.out.contains(QStringLiteral("gelöscht.")),
                 qPrintable(r.out));
        if (noted.isEmpty())
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        else
            QVERIFY2(r.err.contains(noted), qPrintable(r.err));
        // The size is checked apart from the contents, so leftover bytes after the last record are
        // noticed too.
        QCOMPARE(fileBytes(dataPath()).size(), after.size() * qsizetype(RecordSize));
        QCOMPARE(readRecordFile(dataPath()), after);
        // No temporary file may stay behind after a change that went through.
        QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("RecTemp.dat"))));
    }

    // An edit rewrites only its record: the other records keep every byte, also the bytes
    // after each text that older versions left there.
    void editLeavesOtherBytes() {
        // Every zero byte is replaced by 0x5A, which gives the unused space after the texts a
        // recognisable content. A tool that rebuilt records from their contacts would clear that
        // space and fail here.
        QByteArray bytes = recordBytes(person("Anna", "1")) + recordBytes(person("Bert", "2"));
        for (qsizetype i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\0')
                bytes[i] = char(0x5A);
        bytes[0] = 4; // the name's length byte survived the filling: "Anna"
        {
            QFile file(dataPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        QCOMPARE(cli({"edit", "Anna", "--handy", "0171"}).exitCode, 0);
        const QByteArray now = fileBytes(dataPath());
        QCOMPARE(now.size(), bytes.size());
        // Everything from the second record on must be identical, filler included: editing Anna
        // may not touch Bert.
        QCOMPARE(now.mid(RecordSize), bytes.mid(RecordSize));
        TAddressRecord record;
        // Copied into a record of its own, since the bytes of an array must not simply be accessed
        // as a struct.
        std::memcpy(&record, now.constData(), RecordSize);
        QCOMPARE(readContact(record, westernCodePage()).Handy, QStringLiteral("0171"));
        // The bytes after the new text are those the record had.
        QCOMPARE(now.mid(offsetof(TAddressRecord, Handy) + 5, 16),
                 bytes.mid(offsetof(TAddressRecord, Handy) + 5, 16));
    }

    // Refused changes: the exit code, the window's texts, and the file left byte for byte.
    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("add a name that is there")
            << QStringList{"add", "--name", "Bert"} << 1 << "Der Name existiert bereits!";
        // Cut to 40 bytes this name equals the third record, which is 40 times "x". The duplicate
        // check therefore has to compare the stored form, not the typed one.
        QTest::newRow("add a name that is there once stored")
            << QStringList{"add", "--name", QString(40, u'x') + "zzz"} << 1 << "Der Name existiert bereits!";
        QTest::newRow("add without a name")
            << QStringList{"add", "--telefon", "1"} << 1 << "Bitte geben Sie einen Namen ein!";
        QTest::newRow("add an empty name")
            << QStringList{"add", "--name", ""} << 1 << "Bitte geben Sie einen Namen ein!";
        // Unlike the address or the remark, a telephone number holds a single line. The tool
        // refuses the line break rather than replacing it silently.
        QTest::newRow("line break in a one-line field")
            << QStringList{"add", "--name", "Carla", "--telefon", "1\n2"} << 1 << "einzeilig";
        QTest::newRow("edit onto another name")
            << QStringList{"edit", "Anna", "--name", "Bert"} << 1 << "Der Name existiert bereits!";
        QTest::newRow("edit to an empty name")
            << QStringList{"edit", "Anna", "--name", ""} << 1 << "Bitte geben Sie einen Namen ein!";
        QTest::newRow("edit an unknown name")
            << QStringList{"edit", "Carla", "--telefon", "1"} << 1 << "Kein Eintrag mit dem Namen";
        // Naming a contact without any field to change is a mistake, not a successful edit that
        // does nothing.
        QTest::newRow("edit without a field") << QStringList{"edit", "Anna"} << 1 << "Keine Änderung";
        // Deleting looks the name up exactly, as `show` does, so "anna" does not delete "Anna".
        QTest::newRow("delete an unknown name")
            << QStringList{"delete", "anna"} << 1 << "Kein Eintrag mit dem Namen";
        // Taking the first or the last value silently could store a name the user did not mean.
        QTest::newRow("the same option twice")
            << QStringList{"add", "--name", "A", "--name", "B"} << 1 << "mehrfach";
    }
    // The third record exists for the row whose name matches only after being cut. The file is
    // compared as raw bytes, since reading it back as contacts would miss a change in the unused
    // space.
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        useRecords({person("Anna", "1"), person("Bert", "2"), person(QString(40, u'x'))});
        const QByteArray before = fileBytes(dataPath());
        const Result r = cli(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
        QCOMPARE(fileBytes(dataPath()), before);
    }

    void missingFile_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("list") << QStringList{"list"};
        QTest::newRow("list --json") << QStringList{"list", "--json"};
        QTest::newRow("show") << QStringList{"show", "Anna"};
        QTest::newRow("search") << QStringList{"search", "A", "--all-fields"};
        QTest::newRow("edit") << QStringList{"edit", "Anna", "--telefon", "1"};
        QTest::newRow("delete") << QStringList{"delete", "Anna"};
    }
    // No records are written here and init() has made a new folder, so there is no data file. The
    // last check makes sure that reading, editing or deleting does not create one.
    void missingFile() {
        QFETCH(QStringList, args);
        const Result r = cli(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith(QStringLiteral("Datei nicht gefunden.\n")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFile::exists(dataPath()));
    }

    // `add` is the command that may start a new data file. It says so on the error stream, so that
    // a mistyped folder is noticed while standard output keeps its usual form.
    void addCreatesTheFile() {
        const Result r = cli({"add", "--name", "Anna"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains(QStringLiteral("Neue Datendatei angelegt")), qPrintable(r.err));
        QCOMPARE(readRecordFile(dataPath()), QList<Contact>{person("Anna")});
    }

    void fileErrorsExitWithTwo() {
        // A folder that is not there: add cannot create the file in it.
        const Result r = runIn(env, {"add", "--name", "Anna", "--data", dir->filePath("fehlt")});
        // Code 2 tells a script that the file was the problem, where 1 means the request itself
        // was refused.
        QCOMPARE(r.exitCode, 2);
        // The store's text first, then the file it was about.
        QVERIFY2(
            r.err.endsWith(QStringLiteral(".\nDatendatei: %1\n").arg(dir->filePath("fehlt/Records.dat"))),
            qPrintable(r.err));
    }

    // Without --data the data lives where the program's would: beside a copy in a writable folder.
    void defaultDataFolderIsTheProgramsRule() {
        // The test runs a copy because the rule depends on where the program lies. Run from its
        // usual place, the tool could leave a data file in the build folder.
        QTemporaryDir folder;
        const QString copy = folder.filePath(QStringLiteral("kartolino-cli"));
        QVERIFY(QFile::copy(program, copy));
        // The owner needs the right to execute the copy in order to start it.
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const Result r = runIn(env, {"add", "--name", "Anna"}, copy);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(readRecordFile(folder.filePath(QStringLiteral("Records.dat"))),
                 QList<Contact>{person("Anna")});
    }

    // The file's code page: --codepage, else KARTOLINO_CODEPAGE, else the locale's; refusals as
    // the program words them.
    void codePage_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        // With neither option nor variable the locale decides, here for code page 1252, in which
        // the byte 0xA5 is "¥".
        QTest::newRow("locale") << QString() << QString() << 0 << QStringLiteral("¥");
        QTest::newRow("variable") << QString() << "1250" << 0 << QStringLiteral("Ą");
        // Both are set and disagree. "Ą" is the reading in 1250, so the option has won over the
        // variable.
        QTest::newRow("option over variable") << "1250"
                                              << "1252" << 0 << QStringLiteral("Ą");
        // A number alone is not enough: it must be a code page the tool supports. The message
        // names the option, so the user knows which of the two settings to correct.
        QTest::newRow("option not a page")
            << "1200" << QString() << 1 << QStringLiteral("Die Codepage \"1200\" (--codepage) wird nicht");
        QTest::newRow("option not a number") << "abc" << QString() << 1 << QStringLiteral("\"abc\"");
        // The whole value has to be a number: "12x" is refused rather than read as 12, and the
        // message names the variable instead of the option.
        QTest::newRow("variable not a number")
            << QString() << "12x" << 1
            << QStringLiteral("Die Umgebungsvariable KARTOLINO_CODEPAGE enthält \"12x\"");
    }
    // Makes the choice of code page visible through a single byte, since plain ASCII names would
    // look the same in both pages.
    void codePage() {
        QFETCH(QString, option);
        QFETCH(QString, variable);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        // One name byte that reads differently in 1250 and 1252.
        QByteArray record = recordBytes(person("x"));
        // Byte 0 is the length of the name, 1 for "x", so byte 1 is its only character.
        record[1] = char(0xA5);
        {
            QFile file(dataPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(record);
        }
        if (!variable.isEmpty())
            env.insert(QStringLiteral("KARTOLINO_CODEPAGE"), variable);
        QStringList args{"list"};
        if (!option.isEmpty())
            args << "--codepage" << option;
        const Result r = cli(args);
        QCOMPARE(r.exitCode, exitCode);
        // A successful run is judged by the listed name and a refused one by its error text; both
        // streams are printed when the check fails.
        QVERIFY2((exitCode == 0 ? r.out : r.err).contains(said), qPrintable(r.out + r.err));
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::newRow("no command") << QStringList() << "Es fehlt ein Befehl.";
        QTest::newRow("unknown command") << QStringList{"liste"} << "Unbekannter Befehl: liste";
        QTest::newRow("unknown option") << QStringList{"list", "--all"} << "Unbekannte Option: --all";
        QTest::newRow("missing argument") << QStringList{"show"} << "Es fehlt: NAME";
        QTest::newRow("too many") << QStringList{"show", "A", "B"} << "Zu viele Argumente: B";
        // --codepage has to stay the last word here for its value to be missing.
        QTest::newRow("option without its value")
            << QStringList{"list", "--codepage"} << "braucht einen Wert";
        // --json is a switch, so a value after the equals sign is refused rather than ignored.
        QTest::newRow("switch with a value") << QStringList{"list", "--json=ja"} << "nimmt keinen Wert";
        QTest::newRow("empty search") << QStringList{"search", ""} << "Bitte geben Sie einen Suchtext ein!";
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        useRecords({person("A")});
        // Runs without the appended --data, because the rows are about the bare command line. With
        // it, "no command" would no longer be an empty line and an option lacking its value would
        // be followed by another word.
        const Result r = runIn(env, args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
    }

    void helpAndVersion() {
        const Result version = runIn(env, {"--version"});
        QCOMPARE(version.exitCode, 0);
        // The pattern is anchored at both ends, so the output is exactly one line with the name
        // and a version of three numbers.
        QVERIFY2(QRegularExpression("^kartolino-cli \\d+\\.\\d+\\.\\d+\n$").match(version.out).hasMatch(),
                 qPrintable(version.out));
        const Result overview = runIn(env, {"--help"});
        QCOMPARE(overview.exitCode, 0);
        // The overview must list each command on an indented line of its own, and each command
        // must have a help text of its own.
        for (const char *command : {"list", "show", "search", "add", "edit", "delete"}) {
            QVERIFY2(overview.out.contains(QStringLiteral("\n  %1 ").arg(command)), command);
            // Help goes before anything is read: no data folder is needed.
            const Result help = runIn(env, {command, "--help", "--data", dir->filePath("fehlt")});
            QCOMPARE(help.exitCode, 0);
            QVERIFY2(help.out.startsWith(QStringLiteral("Aufruf: kartolino-cli %1").arg(command)),
                     qPrintable(help.out));
        }
    }

    // While another process holds the window's lock, changes are refused and reading goes on.
    // Each duplicate rule on a card whose name is taken; the card without a name is reported.
    void importAppliesTheDuplicateRule_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QStringList>("records");
        // Anna keeps her old number and the card with the same name is dropped. Jürgen is new and
        // is appended, as he is under the other two rules.
        QTest::newRow("skip") << "skip" << QStringList({"Anna=1", "Jürgen Öhler=030 1"});
        QTest::newRow("replace") << "replace" << QStringList({"Anna=99", "Jürgen Öhler=030 1"});
        // The card is stored under the next free name, "Anna (2)", and the existing record stays
        // as it was.
        QTest::newRow("keep-both") << "keep-both"
                                   << QStringList({"Anna=1", "Anna (2)=99", "Jürgen Öhler=030 1"});
    }
    // Imports the same three cards for each rule: one with a name already taken, one new and one
    // without a name. The import succeeds although the third card is left out.
    void importAppliesTheDuplicateRule() {
        QFETCH(QString, rule);
        QFETCH(QStringList, records);
        useRecords({person("Anna", "1")});
        const QString cards = dir->filePath(QStringLiteral("neu.vcf"));
        QVERIFY(writeFile(cards, twoCards));

        const Result r = cli({"import", cards, "--on-duplicate", rule});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(namesAndPhones(readRecordFile(dataPath())), records);
        // What does not arrive as it was, and the card left out, are said.
        QVERIFY2(r.out.contains(QStringLiteral("j2@example.org")), qPrintable(r.out));
        // Cards are counted from 1 in the order of the file, so the one without a name is "Karte
        // 3".
        QVERIFY2(r.out.contains(QStringLiteral("Karte 3")), qPrintable(r.out));
        const Contact juergen = readRecordFile(dataPath()).last();
        // A contact has a single e-mail field, so the second address goes into the remark instead
        // of being lost.
        QVERIFY(juergen.Bemerkung.contains(QStringLiteral("j2@example.org")));
    }

    // A dry run tells what the import would do and leaves the file's bytes as they are.
    void dryRunWritesNothing() {
        useRecords({person("Anna", "1")});
        const QByteArray before = fileBytes(dataPath());
        const QString cards = dir->filePath(QStringLiteral("neu.vcf"));
        QVERIFY(writeFile(cards, twoCards));

        // Replacing is the rule under which an existing record would be overwritten, so a dry run
        // that wrote anything would show up in the bytes.
        const Result dry = cli({"import", cards, "--on-duplicate", "replace", "--dry-run", "--json"});
        QCOMPARE(dry.exitCode, 0);
        QCOMPARE(fileBytes(dataPath()), before);
        const QJsonObject report = parsed(dry.out).object();
        // Anna's card replaces her record and Jürgen's is appended, which gives one of each. The
        // third card has no name and counts as neither.
        QCOMPARE(report.value("counts").toObject().value("replaced").toInt(), 1);
        QCOMPARE(report.value("counts").toObject().value("appended").toInt(), 1);
        QCOMPARE(report.value("dryRun").toBool(), true);

        const Result real = cli({"import", cards, "--on-duplicate", "replace", "--json"});
        QCOMPARE(real.exitCode, 0);
        // The dry run must predict the real import exactly: the entries of both reports are
        // compared as a whole.
        QCOMPARE(parsed(real.out).object().value("entries"), report.value("entries"));
        // Shows that this import does change the file, without which the unchanged bytes after the
        // dry run would prove nothing.
        QVERIFY(fileBytes(dataPath()) != before);
    }

    // A table in Outlook's German layout is recognised without --format; umlauts in Windows-1252.
    void importReadsCsv() {
        useRecords({});
        const QString table = dir->filePath(QStringLiteral("outlook.csv"));
        // The umlauts are single bytes, FC and D6, which are not valid UTF-8 in this place. The
        // tool has to detect the encoding itself and name it in its output.
        QVERIFY(writeFile(table, "Vorname;Nachname;Telefon (privat);E-Mail-Adresse\r\n"
                                 "J\xFCrgen;\xD6hler;030 1;j@example.org\r\n"));
        const Result r = cli({"import", table, "--name-form", "nachname"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QStringLiteral("Windows-1252")), qPrintable(r.out));
        const QList<Contact> records = readRecordFile(dataPath());
        QCOMPARE(records.size(), 1);
        // --name-form nachname puts the family name first, so the two columns are joined as
        // "Öhler, Jürgen".
        QCOMPARE(records[0].Name, QStringLiteral("Öhler, Jürgen"));
        QCOMPARE(records[0].Telefon, QStringLiteral("030 1"));
        QCOMPARE(records[0].EMail, QStringLiteral("j@example.org"));
    }

    // Files that cannot be imported change nothing.
    void importRefusals_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("empty") << QByteArray() << QStringList() << 1;
        // The length is given because the first byte is zero, and a QByteArray made from the
        // pointer alone would end there and be empty.
        QTest::newRow("binary as vCard")
            << QByteArray("\x00\x01\x02PK\x03\x04", 8) << QStringList{"--format", "vcard"} << 1;
        // The card itself is readable, but nothing is left to import once cards without a name are
        // dropped. That counts as a refusal, not as an import of zero contacts.
        QTest::newRow("no card has a name")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:1\r\nEND:VCARD\r\n") << QStringList() << 1;
        // The cards are good here, so only the unknown rule can be the reason for the refusal.
        QTest::newRow("unknown rule") << twoCards << QStringList{"--on-duplicate", "merge"} << 1;
        // "--missing" is a mark for the test body and is never passed to the tool.
        QTest::newRow("missing file") << QByteArray() << QStringList{"--missing"} << 2;
    }
    // Whatever the reason, a refused import has to say something on the error stream and leave the
    // data file byte for byte as it was.
    void importRefusals() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, extra);
        QFETCH(int, exitCode);
        useRecords({person("Anna", "1")});
        const QByteArray before = fileBytes(dataPath());
        QString path = dir->filePath(QStringLiteral("datei.vcf"));
        // The mark turns into a path at which no file was written. It is cleared so that the tool
        // does not see it as an option.
        if (extra == QStringList{"--missing"}) {
            path = dir->filePath(QStringLiteral("fehlt.vcf"));
            extra.clear();
        } else {
            QVERIFY(writeFile(path, content));
        }
        const Result r = cli(QStringList{"import", path} + extra);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY(!r.err.isEmpty());
        QCOMPARE(fileBytes(dataPath()), before);
    }

    // Every export format reads back with the readers to the same contacts.
    void exportReadsBack_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("vcard");
        for (const char *f : {"vcard3", "vcard4", "vcard21"})
            QTest::newRow(f) << f << true;
        for (const char *f : {"csv-outlook", "csv-google", "csv"})
            QTest::newRow(f) << f << false;
    }
    // Exports with the tool and reads the result with the library's readers, so writer and reader
    // have to agree on umlauts, on the line break in the address and on the order of the contacts.
    void exportReadsBack() {
        QFETCH(QString, format);
        QFETCH(bool, vcard);
        Contact anna = person("Anna Müller", "030 1234", "Hauptstraße 1\r\n10115 Berlin");
        anna.EMail = "anna@example.org";
        useRecords({anna, person("Bert Öz", "2")});
        // The file extension says nothing about the format, so --format alone decides what is
        // written.
        const QString out = dir->filePath(QStringLiteral("aus.datei"));
        const Result r = cli({"export", out, "--format", format});
        QCOMPARE(r.exitCode, 0);

        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<interchange::Card> cards;
        if (vcard) {
            const interchange::VCardReadResult read = interchange::readVCards(file);
            QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
            cards = read.cards;
        } else {
            const interchange::CsvReadResult read = interchange::readCsv(file);
            QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
            cards = read.cards;
        }
        QCOMPARE(cards.size(), 2);
        // The readers yield cards, not contacts. mapCard() turns a card into a contact, here with
        // the full name as it stands, so it can be compared with the one exported.
        const Contact back = interchange::mapCard(cards[0], interchange::NameForm::FullName).contact;
        QCOMPARE(back.Name, anna.Name);
        QCOMPARE(back.Telefon, anna.Telefon);
        QCOMPARE(back.EMail, anna.EMail);
        QCOMPARE(back.Anschrift, anna.Anschrift);
        QCOMPARE(interchange::mapCard(cards[1], interchange::NameForm::FullName).contact.Name,
                 QStringLiteral("Bert Öz"));
    }

    void exportOneAndOverwriteRule() {
        useRecords({person("Anna", "1"), person("Bert", "2")});
        const QString out = dir->filePath(QStringLiteral("aus.vcf"));
        // The old content is no address data, so the test can tell an untouched file from one that
        // was written again.
        QVERIFY(writeFile(out, "alt"));
        const Result refused = cli({"export", out});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("--force")), qPrintable(refused.err));
        QCOMPARE(fileBytes(out), QByteArray("alt"));

        // With --force the old file is replaced, and --name limits the export to one contact:
        // exactly one card may be in it afterwards.
        QCOMPARE(cli({"export", out, "--force", "--name", "Bert"}).exitCode, 0);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const interchange::VCardReadResult read = interchange::readVCards(file);
        QCOMPARE(read.cards.size(), 1);
        QCOMPARE(read.cards[0].formattedName, QStringLiteral("Bert"));
        // The target does not exist yet, so the refusal comes from the unknown name and not from
        // the rule about overwriting.
        QCOMPARE(cli({"export", dir->filePath("x.vcf"), "--name", "Niemand"}).exitCode, 1);
    }

    // undo takes back the last change of the tool, byte for byte; after that (or when the contact
    // was changed since) it refuses and writes nothing.
    void undoTakesBackTheLastChange() {
        // Two parts follow: a deletion that is undone once and not twice, and an edit whose
        // contact has another value by the time of the undo.
        useRecords({person("Anna", "1"), person("Bert", "2")});
        const QByteArray before = fileBytes(dataPath());
        QCOMPARE(cli({"delete", "Anna"}).exitCode, 0);
        const Result undone = cli({"undo"});
        QCOMPARE(undone.exitCode, 0);
        QCOMPARE(undone.out, QStringLiteral("Rückgängig gemacht: Löschen von „Anna“.\n"));
        // Anna's record comes back at the end, with all its bytes.
        QCOMPARE(fileBytes(dataPath()), before.mid(RecordSize) + before.left(RecordSize));
        const Result nothing = cli({"undo"});
        QCOMPARE(nothing.exitCode, 1);
        QVERIFY2(nothing.err.contains(QStringLiteral("keine Änderung")), qPrintable(nothing.err));

        QCOMPARE(cli({"edit", "Bert", "--telefon", "3"}).exitCode, 0);
        useRecords({person("Anna", "1"), person("Bert", "4")}); // someone else changed Bert since
        const QByteArray changed = fileBytes(dataPath());
        const Result refused = cli({"undo"});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("„Bert“ wurde inzwischen geändert")), qPrintable(refused.err));
        // Undoing would have put back the number 2 and lost the 4 written in between, so the
        // refusal must leave the file alone.
        QCOMPARE(fileBytes(dataPath()), changed);
    }

    // The window's one-per-session lock is the window's alone: while a window runs, every
    // change from the command line goes on (the window lists the file anew by itself).
    void changesWhileTheWindowRuns() {
        // The util-linux command `flock` plays the part of the window by holding the lock file in
        // another process while four changes run one after the other.
        useRecords({person("Anna", "1")});
        QProcess holder;
        // flock holds the lock until its command ends: cat ends when its input is closed.
        holder.start(QStringLiteral("flock"), {lockPath(), "sh", "-c", "echo gesperrt; exec cat >/dev/null"});
        QVERIFY2(holder.waitForStarted(), "flock from util-linux is missing");
        QByteArray said;
        // The word is printed by the command flock starts once it has the lock, so the loop waits
        // until the lock is really held. It gives up when nothing arrives for ten seconds or the
        // process ends.
        while (!said.contains("gesperrt") && holder.waitForReadyRead(10000))
            said += holder.readAllStandardOutput();
        QVERIFY2(said.contains("gesperrt"), said.constData());

        const QString cards = runtime->filePath(QStringLiteral("neu.vcf"));
        QVERIFY(writeFile(cards, twoCards));
        // The order matters: Bert has to be added before he can be deleted, and the import comes
        // last, onto a file that holds only Anna.
        for (const QStringList &change :
             {QStringList{"add", "--name", "Bert"}, QStringList{"edit", "Anna", "--telefon", "2"},
              QStringList{"delete", "Bert"}, QStringList{"import", cards}}) {
            const Result r = cli(change);
            QVERIFY2(r.exitCode == 0, qPrintable(change.join(u' ') + u':' + r.err));
        }
        // Anna keeps the 2 from the edit although the cards carry 99 for her, so an import without
        // --on-duplicate leaves existing contacts alone.
        QCOMPARE(namesAndPhones(readRecordFile(dataPath())),
                 QStringList({"Anna=2", QStringLiteral("Jürgen Öhler=030 1")}));

        // Closing its input ends cat and with it flock, which releases the lock. The exit code 0
        // shows that it ended this way and had not failed earlier.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        QCOMPARE(holder.exitCode(), 0);
    }
};

// The tests only start processes and read files, so an application object without a GUI is enough
// and no display is needed.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
