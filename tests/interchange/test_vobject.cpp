// Exports read back through an independent parser (Debian's python3-vobject).

#include "interchange/vcard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kartolino;
using namespace kartolino::interchange;

namespace {

// A key missing from the card gives an undefined value, whose toArray() is empty, so an absent
// field yields an empty list. The comparisons below rely on this for contacts without phone, mail,
// URL or note.
QStringList strings(const QJsonValue &value) {
    QStringList list;
    for (const QJsonValue &v : value.toArray())
        list << v.toString();
    return list;
}

// vobject gives line breaks as "\n" (2.1: as written, CR LF).
QString lf(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

// Writes contacts to a temporary .vcf, lets a Python script parse it and print JSON, then compares
// that JSON with the source contacts. Cards are matched to contacts by index, so the export must
// keep their order.
class VObject : public QObject {
    Q_OBJECT
private slots:
    void parsesExport_data();
    void parsesExport();
};

void VObject::parsesExport_data() {
    QTest::addColumn<int>("version");
    QTest::newRow("2.1") << int(VCardVersion::V2_1);
    QTest::newRow("3.0") << int(VCardVersion::V3_0);
    QTest::newRow("4.0") << int(VCardVersion::V4_0);
}

void VObject::parsesExport() {
    QFETCH(int, version);
    // The first contact carries the characters that need care in a vCard: semicolons, commas, a
    // backslash, quotes, CR LF and non-ASCII letters. The note's 30 repeats of five characters add
    // 150, enough to need line folding. The second contact leaves most fields empty.
    const QList<Contact> contacts{
        {u"Jürgen Weiß"_qs, u"Königstraße 12; Hinterhaus, links\r\n70173 Stuttgart\r\nÖsterreich"_qs,
         u"0711 123456"_qs, u"0711 99"_qs, u"0171 98"_qs, u"+49 711 555-0"_qs, u"juergen@example.de"_qs,
         u"https://example.de/a,b;c"_qs,
         u"Grüße; an, alle \\ \"hier\"\r\nZweite Zeile mit €"_qs + QString(u" lang"_qs).repeated(30)},
        {u"Anna Schmidt"_qs, {}, u"030 1"_qs, {}, {}, {}, {}, {}, {}},
    };
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("export.vcf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(writeVCards(file, contacts, VCardVersion(version)));
    // Closing flushes the buffered cards, which the Python process needs to see in full.
    file.close();

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {qEnvironmentVariable("KARTOLINO_TEST_SOURCE_DIR") +
                      QStringLiteral("/tests/interchange/vobject_dump.py"),
                  path});
    // False on a timeout or if the interpreter could not start, so the exit code is read only from
    // a process that ended.
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    // Output that is no JSON array becomes an empty array and fails the size check, which also
    // keeps cards[i] in range below.
    const QJsonArray cards = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QCOMPARE(cards.size(), contacts.size());

    for (qsizetype i = 0; i < contacts.size(); ++i) {
        const Contact &c = contacts[i];
        const QJsonObject card = cards[i].toObject();
        QCOMPARE(card[u"fn"].toString(), c.Name);
        // The expected parts come from splitName itself, so this checks that they survive the
        // file, not where the name is split.
        const PersonName name = splitName(c.Name);
        QCOMPARE(card[u"family"].toString(), name.family);
        QCOMPARE(card[u"given"].toString(), name.given);
        // Order counts here: the numbers must come back in exactly this sequence, with empty ones
        // left out rather than written as blank entries.
        QStringList tels;
        for (const QString &t : {c.Telefon, c.Fax, c.Handy, c.Firmentelefon})
            if (!t.isEmpty())
                tels << t;
        QCOMPARE(strings(card[u"tel"]), tels);
        QCOMPARE(strings(card[u"email"]), c.EMail.isEmpty() ? QStringList() : QStringList{c.EMail});
        QCOMPARE(strings(card[u"url"]), c.URL.isEmpty() ? QStringList() : QStringList{c.URL});
        QStringList notes = strings(card[u"note"]);
        for (QString &n : notes)
            n = lf(n);
        QCOMPARE(notes, c.Bemerkung.isEmpty() ? QStringList() : QStringList{lf(c.Bemerkung)});
        const CardAddress address = splitAddress(c.Anschrift);
        QCOMPARE(lf(card[u"street"].toString()), lf(address.street));
        QCOMPARE(card[u"code"].toString(), address.postalCode);
        QCOMPARE(card[u"city"].toString(), address.city);
        QCOMPARE(card[u"country"].toString(), address.country);
        QCOMPARE(strings(card[u"uid"]).size(), 1);
        // The size check above makes front() valid. A substring match accepts any prefix around
        // the UUID.
        QVERIFY(strings(card[u"uid"]).front().contains(contactUid(c).toString(QUuid::WithoutBraces)));
    }
}

QTEST_GUILESS_MAIN(VObject)
#include "test_vobject.moc"
