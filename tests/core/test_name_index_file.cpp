// The sorted list kept between starts: shown at once only when it was made from this very file
// under the same collation, and checked against the file's names before the list counts as
// complete; a stale or damaged one is never the list the user is left with.

#include "core/address_book.h"
#include "core/name_index_file.h"

#include "gated_io.h"
#include "record_files.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using namespace kartolino;
using namespace kartolino::test;

namespace {

QList<Contact> people(const QStringList &names) {
    QList<Contact> list;
    for (const QString &name : names)
        list << contact(name);
    return list;
}

QStringList someNames(int count, const QString &stem) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("%1 %2").arg(i % 3 ? stem : QStringLiteral("Ärger"),
                                             QString::number((i * 37) % count));
    return names;
}

QStringList freshListing(const QString &folder) {
    AddressBook reference(westernCodePage(), folder);
    reference.open();
    return reference.names().texts();
}

} // namespace

class TestNameIndexFile : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString dataPath() const { return dir->filePath(QStringLiteral("Records.dat")); }
    QString indexPath() const { return NameIndexFile::pathFor(dataPath()); }
    NameIndexFile::Identity identity() const {
        const auto id = NameIndexFile::identify(dataPath(), 1252, QLocale(), ListOrder::Dictionary);
        return id ? *id : NameIndexFile::Identity{};
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Never the user's own cache.
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                    .startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));
        QVERIFY(!qEnvironmentVariableIsEmpty("XDG_CACHE_HOME"));
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    // A second start shows the kept list before its check has read the file, and it is the list
    // a fresh listing gives.
    void keptListShownBeforeTheCheck() {
        QVERIFY(writeRecordFile(dataPath(), people(someNames(2000, "Müller"))));
        const QStringList expected = freshListing(dir->path());
        {
            AddressBook first(westernCodePage(), dir->path());
            QSignalSpy listed(&first, &AddressBook::listed);
            first.openInBackground();
            QVERIFY(listed.wait(10000));
            QCOMPARE(first.names().texts(), expected);
        }
        QVERIFY(QFile::exists(indexPath()));
        QCOMPARE(QFile::permissions(indexPath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());

        auto io = std::make_shared<GatedIo>();
        io->close();
        AddressBook second(westernCodePage(), dir->path(), io);
        QSignalSpy listed(&second, &AddressBook::listed);
        second.openInBackground();
        QTRY_COMPARE(second.names().count(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(io->workerWaiting(), 10000); // the list may show before the check begins
        QVERIFY(second.isBusy());                             // not complete until checked
        QCOMPARE(listed.size(), 0);
        QCOMPARE(second.names().texts(), expected);
        io->release();
        QVERIFY(listed.wait(10000));
        QVERIFY(!second.isBusy());
        QCOMPARE(second.names().texts(), expected);
        QCOMPARE(second.lookUp(expected.last())->contact.Name, expected.last());
    }

    // A kept list that claims this very file but holds other names (a change the file's times do
    // not show) is shown only until the check, then replaced by the file's list and rewritten.
    void staleListReplacedAfterTheCheck() {
        const QStringList names = someNames(500, "Müller");
        QVERIFY(writeRecordFile(dataPath(), people(names)));
        NameTable wrong;
        for (int i = 0; i < names.size(); ++i)
            wrong.append(i == 250 ? QStringLiteral("Falsch") : names[i], i);
        QVERIFY(wrong.sort(QLocale(), ListOrder::Dictionary));
        QVERIFY(NameIndexFile::write(indexPath(), identity(), wrong));

        auto io = std::make_shared<GatedIo>();
        io->close();
        AddressBook book(westernCodePage(), dir->path(), io);
        QSignalSpy listed(&book, &AddressBook::listed);
        book.openInBackground();
        QTRY_COMPARE(book.names().count(), 500);
        QVERIFY(book.names().texts().contains("Falsch"));
        io->release();
        QVERIFY(listed.wait(10000));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(book.names().texts(), freshListing(dir->path()));
        const auto rewritten = NameIndexFile::read(indexPath(), identity(), 500);
        QVERIFY(rewritten);
        QVERIFY(!NameIndexFile::namesByRecord(*rewritten).empty());
        QCOMPARE(NameIndexFile::namesByRecord(*rewritten)[250], NameIndexFile::nameHash(names[250]));
    }

    // A change by a program of ours after the list was kept: the next start lists the change.
    void changedFileListedAnew() {
        QVERIFY(writeRecordFile(dataPath(), people(someNames(300, "Zander"))));
        {
            AddressBook first(westernCodePage(), dir->path());
            QSignalSpy listed(&first, &AddressBook::listed);
            first.openInBackground();
            QVERIFY(listed.wait(10000));
            first.save(contact("Aachen"), std::nullopt);
            first.save(contact("Aachen 2"),
                       AddressBook::Replacing{0, first.lookUp("Aachen")->position, "Aachen"});
        }
        AddressBook second(westernCodePage(), dir->path());
        QSignalSpy listed(&second, &AddressBook::listed);
        second.openInBackground();
        QVERIFY(listed.wait(10000));
        QCOMPARE(second.names().texts(), freshListing(dir->path()));
        QCOMPARE(second.names().textAt(0), QStringLiteral("Aachen 2"));
    }

    // The window keeps its changed list at the end, so the next start shows it at once; but only
    // a list in the order a fresh listing gives.
    void changedListKeptForNextStart() {
        QVERIFY(writeRecordFile(dataPath(), people(someNames(300, "Zander") << "Bert"
                                                                            << "Anna")));
        {
            AddressBook first(westernCodePage(), dir->path());
            first.open();
            first.save(contact("Aachen"), std::nullopt);
            first.keepListForNextStart();
        }
        QVERIFY(NameIndexFile::isCurrent(indexPath(), identity(), 303));
        auto io = std::make_shared<GatedIo>();
        io->close();
        {
            AddressBook second(westernCodePage(), dir->path(), io);
            QSignalSpy listed(&second, &AddressBook::listed);
            second.openInBackground();
            QTRY_COMPARE(second.names().count(), 303);
            QTRY_VERIFY_WITH_TIMEOUT(io->workerWaiting(), 10000); // the list may show before the check begins
            QCOMPARE(second.names().texts(), freshListing(dir->path()));
            io->release();
            QVERIFY(listed.wait(10000));

            // "Bert" (record 300) renamed "anna": it collates as "Anna" (record 301) and goes after
            // it, where a fresh listing puts it before. Such a list is not kept.
            second.save(contact("anna"),
                        AddressBook::Replacing{second.names().findExact("Bert"), 300, "Bert"});
            QCOMPARE(second.names().texts().filter("nna"), QStringList({"Anna", "anna"}));
            second.keepListForNextStart();
            QVERIFY(!NameIndexFile::isCurrent(indexPath(), identity(), 303));
        }
        QCOMPARE(freshListing(dir->path()).filter("nna"), QStringList({"anna", "Anna"}));
    }

    // What the kept list is refused for: anything that made it being different, and any damage.
    void refusedUnlessMadeFromThisFile_data() {
        QTest::addColumn<std::function<void(NameIndexFile::Identity &, int &, QByteArray &)>>("change");
        using Change = std::function<void(NameIndexFile::Identity &, int &, QByteArray &)>;
        QTest::newRow("as made") << Change{};
        QTest::newRow("longer file") << Change([](auto &id, int &, QByteArray &) { id.size += 879; });
        QTest::newRow("written since") << Change([](auto &id, int &, QByteArray &) { id.modifiedNs += 1; });
        QTest::newRow("times set back") << Change([](auto &id, int &, QByteArray &) { id.changedNs += 1; });
        QTest::newRow("another file") << Change([](auto &id, int &, QByteArray &) { id.inode += 1; });
        QTest::newRow("another code page")
            << Change([](auto &id, int &, QByteArray &) { id.codePage = 1250; });
        QTest::newRow("phone book order") << Change([](auto &id, int &, QByteArray &) { id.order = 1; });
        QTest::newRow("other collation rules")
            << Change([](auto &id, int &, QByteArray &) { id.collation += "x"; });
        QTest::newRow("other record count") << Change([](auto &, int &count, QByteArray &) { ++count; });
        QTest::newRow("cut short") << Change([](auto &, int &, QByteArray &bytes) { bytes.chop(7); });
        QTest::newRow("empty") << Change([](auto &, int &, QByteArray &bytes) { bytes.clear(); });
        QTest::newRow("a damaged name")
            << Change([](auto &, int &, QByteArray &bytes) { bytes[bytes.size() - 3] ^= 0x20; });
        QTest::newRow("a damaged entry") << Change([](auto &, int &, QByteArray &bytes) { bytes[150] ^= 1; });
        QTest::newRow("another format") << Change([](auto &, int &, QByteArray &bytes) { bytes[8] ^= 1; });
    }
    void refusedUnlessMadeFromThisFile() {
        QFETCH(std::function<void(NameIndexFile::Identity &, int &, QByteArray &)>, change);
        const QStringList names = someNames(40, "Meier");
        QVERIFY(writeRecordFile(dataPath(), people(names)));
        NameTable table;
        for (int i = 0; i < names.size(); ++i)
            table.append(names[i], i);
        QVERIFY(table.sort(QLocale(), ListOrder::Dictionary));
        NameIndexFile::Identity id = identity();
        QVERIFY(NameIndexFile::write(indexPath(), id, table));
        int count = names.size();
        QByteArray bytes = fileBytes(indexPath());
        if (change)
            change(id, count, bytes);
        QVERIFY(writeFile(indexPath(), bytes));
        const auto read = NameIndexFile::read(indexPath(), id, count);
        QCOMPARE(bool(read), !change);
        if (read) {
            QStringList texts;
            for (int i = 0; i < read->count(); ++i)
                texts << read->text(i).toString();
            QCOMPARE(texts, freshListing(dir->path()));
        }
    }

    // The cache folder made for the kept lists is the user's alone; a folder that was there
    // already (shared, as the temporary folder) keeps its rights.
    void folderRights() {
        QVERIFY(writeRecordFile(dataPath(), people({"Anna"})));
        NameTable table;
        table.append(QStringLiteral("Anna"), 0);
        const QString made = dir->filePath(QStringLiteral("cache/kartolino"));
        QVERIFY(NameIndexFile::write(made + QStringLiteral("/names"), identity(), table));
        QCOMPARE(QFile::permissions(made) &
                     (QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());

        const QString shared = dir->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::WriteGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(shared, open));
        const auto before = QFile::permissions(shared);
        QVERIFY(NameIndexFile::write(shared + QStringLiteral("/names"), identity(), table));
        QCOMPARE(QFile::permissions(shared), before);
        QVERIFY(NameIndexFile::read(shared + QStringLiteral("/names"), identity(), 1));
    }

    // What a write cut short left behind goes with the next write, once it is an hour old; a newer
    // one may be another window's write in progress, and other files stay.
    void leftOverWritesRemoved() {
        QVERIFY(writeRecordFile(dataPath(), people({"Anna"})));
        NameTable table;
        table.append(QStringLiteral("Anna"), 0);
        const QString folder = dir->filePath(QStringLiteral("cache"));
        const QString index = folder + QStringLiteral("/names-1");
        QVERIFY(QDir().mkpath(folder));
        const QStringList names{"names-1.aB3xYz", "names-1.q9Q9q9", "names-1.fresh1", "names-2.aB3xYz",
                                "other"};
        for (const QString &name : names) {
            QFile f(folder + u'/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write("torn") == 4 && f.flush());
            if (name != QStringLiteral("names-1.fresh1"))
                QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-2 * 3600),
                                      QFileDevice::FileModificationTime));
        }
        QVERIFY(NameIndexFile::write(index, identity(), table));
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 QStringList({"names-1", "names-1.fresh1", "names-2.aB3xYz", "other"}));
        QVERIFY(NameIndexFile::read(index, identity(), 1));
    }

    // Entries that do not cover each record exactly once are refused even with a right checksum.
    void refusedWhenRecordsRepeat() {
        QVERIFY(writeRecordFile(dataPath(), people({"Anna", "Bert"})));
        NameTable table;
        table.append(QStringLiteral("Anna"), 0);
        table.append(QStringLiteral("Bert"), 0);
        QVERIFY(NameIndexFile::write(indexPath(), identity(), table));
        QVERIFY(!NameIndexFile::read(indexPath(), identity(), 2));
    }
};

QTEST_GUILESS_MAIN(TestNameIndexFile)
#include "test_name_index_file.moc"
