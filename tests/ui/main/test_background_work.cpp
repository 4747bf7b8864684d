// The window while the book works in the background: a long list read at start-up with the window
// already there and the search field taking what is typed, and a delete whose compaction runs
// with progress while the commands wait.

#include "core/contact.h"
#include "core/name_index_file.h"
#include "failing_io.h"
#include "gated_io.h"
#include "record_files.h"
#include "store/record_store.h"
#include "ui/main/main_window.h"
#include "widget_lookup.h"
#include "window_fixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

QStringList listed(MainWindow &window) {
    QStringList names;
    for (int i = 0; i < window.names().count(); ++i)
        names << window.names().text(i);
    return names;
}

QString status(MainWindow &window) {
    return child<QStatusBar>(window, "statusLine")->currentMessage();
}

} // namespace

class TestBackgroundWork : public QObject, public WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() { useGermanCollation(); }
    void init() {
        setUp();
        // Every file counts as long here.
        MainWindow::setBackgroundFrom(1);
    }
    void cleanup() {
        MainWindow::setBackgroundFrom(20000);
        tearDown();
    }

    // The window is there before its list; what is typed meanwhile finds its entry once the
    // list is complete.
    void typingDuringStartUpEndsOnTheTypedEntry() {
        QList<Contact> records;
        for (int i = 0; i < 4000; ++i)
            records << contact(QStringLiteral("Müller %1").arg(i), QString::number(i));
        records.insert(2500, contact(QStringLiteral("Zander, Ute"), QStringLiteral("0301")));
        useRecords(records);
        auto window = openWindow(nullptr, true);
        QVERIFY(window->isVisible());
        QVERIFY(window->book().isBusy());
        QCOMPARE(window->names().count(), 0);
        QVERIFY(status(*window).startsWith(QStringLiteral("Liste wird geladen …")));
        QCOMPARE(child<QLabel>(*window, "totalCountLabel")->text(), QStringLiteral("4001"));

        auto *search = child<QLineEdit>(*window, "searchEdit");
        QVERIFY(search->isEnabled());
        QTest::keyClicks(search, QStringLiteral("zan"));
        QCOMPARE(desktop->beeps, 0); // nothing to find yet is no miss

        QTRY_VERIFY_WITH_TIMEOUT(!window->book().isBusy(), 10000);
        QCOMPARE(window->names().count(), 4001);
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Zander, Ute"));
        QCOMPARE(window->displayedContact().Telefon, QStringLiteral("0301"));
        QCOMPARE(window->shownRecordPosition(), 2500);
        QCOMPARE(window->names().selectedIndex(), 4000);
        QCOMPARE(child<QLabel>(*window, "recordNumberLabel")->text(), QStringLiteral("4001"));
        QCOMPARE(status(*window), QString());
        QCOMPARE(desktop->beeps, 0);
    }

    // Without anything typed the first entry shows once the list is there.
    void startUpInBackgroundShowsTheFirstEntry() {
        useRecords({contact("Zoe", "1"), contact("Anna", "2")});
        auto window = openWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!window->book().isBusy(), 5000);
        QCOMPARE(listed(*window), QStringList({"Anna", "Zoe"}));
        QCOMPARE(window->displayedContact(), contact("Anna", "2"));
        QCOMPARE(window->shownRecordPosition(), 1);
    }

    // A list changed in the window is kept when it closes; the next start shows it before the
    // file has been read again, and takes it as complete once the check agrees.
    void listChangedHereShownAtOnceNextStart() {
        useRecords({contact("Zoe", "1"), contact("Berta", "2")});
        {
            auto window = openWindow();
            QTRY_VERIFY_WITH_TIMEOUT(!window->book().isBusy(), 5000);
            window->book().save(contact("Anna", "3"), std::nullopt);
            window->close();
        }
        const auto identity = NameIndexFile::identify(dataPath(), 1252, QLocale(), ListOrder::Dictionary);
        QVERIFY(identity);
        QVERIFY(NameIndexFile::isCurrent(NameIndexFile::pathFor(dataPath()), *identity, 3));

        auto io = std::make_shared<GatedIo>();
        io->close();
        auto window = openWindow(io);
        QTRY_COMPARE(listed(*window), QStringList({"Anna", "Berta", "Zoe"}));
        // The kept list is handed over before the worker starts reading the file to check it.
        QTRY_VERIFY(io->workerWaiting());
        QVERIFY(window->book().isBusy());
        io->release();
        QTRY_VERIFY_WITH_TIMEOUT(!window->book().isBusy(), 5000);
        QCOMPARE(listed(*window), QStringList({"Anna", "Berta", "Zoe"}));
        QCOMPARE(window->displayedContact(), contact("Anna", "3"));
        QCOMPARE(window->shownRecordPosition(), 2);
    }

    // The compaction runs while the window paints its progress; no second change can start; at
    // the end list, display and file agree.
    void deleteCompactsInTheBackground() {
        useRecords({contact("Zoe", "1"), contact("Anna", "2"), contact("Max", "3"), contact("Bert", "4")});
        auto window = openWindow(nullptr, true);
        QTRY_VERIFY_WITH_TIMEOUT(!window->book().isBusy(), 5000);
        window->showRow(0);
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Anna"));

        boxes->answer(QMessageBox::Yes);
        QTest::mouseClick(child<QPushButton>(*window, "deleteButton"), Qt::LeftButton);
        QCOMPARE(window->book().work(), AddressBook::Work::Compacting);
        QVERIFY(status(*window).startsWith(QStringLiteral("Datei wird aufgeräumt …")));
        for (const char *name : {"printButton", "deleteButton", "editButton", "newButton"})
            QVERIFY2(!child<QPushButton>(*window, name)->isEnabled(), name);
        for (const char *name : {"actionNew", "actionEdit", "actionDelete", "actionImport", "actionPrint"})
            QVERIFY2(!child<QAction>(*window, name)->isEnabled(), name);
        QVERIFY(!child<QListView>(*window, "nameList")->isEnabled());
        QVERIFY_THROWS_EXCEPTION(BusyError, window->book().save(contact("Neu"), std::nullopt));
        // A file dropped meanwhile is refused with a word, not imported.
        window->importFile(dir->filePath("neu.vcf"));
        QCOMPARE(boxes->shown.size(), 2);
        QCOMPARE(boxes->shown.last().text, BusyError().message() + u'.');

        QTRY_VERIFY_WITH_TIMEOUT(!window->book().isBusy(), 5000);
        QCOMPARE(readRecordFile(dataPath()),
                 QList<Contact>({contact("Zoe", "1"), contact("Max", "3"), contact("Bert", "4")}));
        QCOMPARE(listed(*window), QStringList({"Bert", "Max", "Zoe"}));
        QCOMPARE(window->displayedContact(), contact("Bert", "4"));
        QCOMPARE(window->shownRecordPosition(), 2);
        QCOMPARE(child<QLabel>(*window, "totalCountLabel")->text(), QStringLiteral("3"));
        QCOMPARE(status(*window), QString());
        QVERIFY(child<QPushButton>(*window, "newButton")->isEnabled());
        QVERIFY(child<QAction>(*window, "actionDelete")->isEnabled());
        QVERIFY(child<QListView>(*window, "nameList")->isEnabled());
        QCOMPARE(boxes->shown.size(), 2);
    }

    // A compaction that fails: the list shows what the file holds, then the error.
    void failedBackgroundCompactionShowsTheFile() {
        useRecords({contact("Zoe"), contact("Anna"), contact("Max")});
        auto io = std::make_shared<FailingIo>();
        auto window = openWindow(io);
        QTRY_VERIFY_WITH_TIMEOUT(!window->book().isBusy(), 5000);
        io->failRename = true;
        boxes->answer(QMessageBox::Yes);
        window->onDeleteClicked();
        QTRY_VERIFY_WITH_TIMEOUT(!window->book().isBusy(), 5000);
        QTRY_COMPARE(boxes->shown.size(), 2);
        QCOMPARE(boxes->shown.last().text, StoreError(1117).message());
        // The contact was never blanked: it is in the file whole and listed again.
        QCOMPARE(listed(*window), QStringList({"Anna", "Max", "Zoe"}));
        QCOMPARE(readRecordFile(dataPath()).size(), 3);
        QCOMPARE(window->names().selectedIndex(), 0);
    }
};

QTEST_MAIN(TestBackgroundWork)
#include "test_background_work.moc"
