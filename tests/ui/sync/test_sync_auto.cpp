// "Automatisch synchronisieren" against a real Radicale on 127.0.0.1, with minutes and pauses made
// short: a change here reaches the server without anything pressed, the periodic sync fetches what
// a phone sent and never starts a second run beside the first, a sync that would need a question
// asks nothing in the background and waits for the next sync by hand, and the dialog shows the
// book's name and the last sync when opened again.

#include "store/codepage.h"
#include "sync/merge.h"
#include "sync/sync_run.h"
#include "sync/sync_settings.h"
#include "sync_fixture.h"
#include "sync_window_fixture.h"
#include "ui/sync/sync_dialog.h"
#include "ui/sync/sync_messages.h"
#include "ui/sync/sync_runner.h"
#include "ui/sync/sync_scheduler.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;
using namespace std::chrono_literals;

namespace {

// One sync of the data folder outside any window, waited for.
bool syncOnce(const QString &folder, const sync::SyncSettings &settings, const QString &password) {
    AddressBook book(westernCodePage(), folder);
    book.open();
    return runSync(book, settings, password).finished;
}

} // namespace

class TestSyncAuto : public QObject, SyncWindowFixture {
    Q_OBJECT

    static void automatically(bool onStart, bool periodic, bool afterChange) {
        sync::AutoSyncSettings{onStart, periodic, 1, afterChange}.save(*syncSettingsFile());
    }
    static SyncRunner &runner(MainWindow &window) { return *window.findChild<SyncRunner *>(); }
    QStringList serverNames() const { return byName(serverContacts(*server)).keys(); }
    // Every start of a run is followed by its end before the next start.
    static bool oneAtATime(const QSignalSpy &spy) {
        for (qsizetype i = 0; i < spy.size(); ++i)
            if (spy.at(i).at(0).toBool() != (i % 2 == 0))
                return false;
        return true;
    }
    static int starts(const QSignalSpy &spy) {
        int n = 0;
        for (const QList<QVariant> &call : spy)
            n += call.at(0).toBool() ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase() {
        setUpTestCase();
        // A "minute" of 300 ms, a pause after a change of 300 ms.
        SyncScheduler::setTiming({300ms, 300ms, 100ms});
    }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void changeHereArrivesWithoutPressing() {
        startServer();
        QCOMPARE(server->put(QStringLiteral("zoe.vcf"), phoneCard("zoe-1", "Zoe Server", "030 9")), 201);
        presetAccount();
        useStore(true, server->password());
        automatically(false, false, true);
        f.useRecords({contact("Anna", "1")});
        auto window = f.openWindow();
        QSignalSpy runs(&runner(*window), &SyncRunner::runningChanged);
        // No change, no sync.
        QTest::qWait(800);
        QCOMPARE(runs.size(), 0);
        QCOMPARE(server->cards().size(), 1);

        // Three changes in a row: one sync once they paused.
        for (const char *name : {"Bert", "Carl", "Dora"})
            window->book().save(contact(QString::fromLatin1(name), "030 1"), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(serverNames() == QStringList({"Anna", "Bert", "Carl", "Dora", "Zoe Server"}),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!runner(*window).running(), 30000);
        QCOMPARE(statusText(*window), QStringLiteral("Synchronisiert: 1 empfangen, 4 gesendet"));
        QCOMPARE(window->names().count(), 5);
        QVERIFY(f.boxes->shown.isEmpty());
        // What the sync itself wrote here (Zoe) is no change that calls for another sync.
        QTest::qWait(1000);
        QCOMPARE(starts(runs), 1);
        QVERIFY(oneAtATime(runs));

        // A change after that goes the same way, as do its changes of existing contacts.
        window->book().save(contact("Bert", "0171 99"), window->book().locate(QStringLiteral("Bert")));
        QTRY_COMPARE_WITH_TIMEOUT(byName(serverContacts(*server)).value(QStringLiteral("Bert")).Telefon,
                                  QStringLiteral("0171 99"), 30000);
        QVERIFY(f.boxes->shown.isEmpty());
    }

    void periodicSyncFetchesWhatArrivedThere() {
        startServer();
        // Enough cards that a run lasts longer than the "minute" between two turns.
        for (int i = 0; i < 150; ++i)
            server->writeCardFile(
                QStringLiteral("c%1.vcf").arg(i),
                phoneCard(QStringLiteral("c%1").arg(i), QStringLiteral("Kontakt %1").arg(i), "1"));
        presetAccount();
        useStore(true, server->password());
        automatically(false, true, false);
        f.useRecords({contact("Anna", "1")});
        auto window = f.openWindow();
        QSignalSpy runs(&runner(*window), &SyncRunner::runningChanged);
        QTRY_COMPARE_WITH_TIMEOUT(window->names().count(), 151, 60000);

        // A phone adds a card: the next turn brings it here.
        QCOMPARE(server->put(QStringLiteral("phone.vcf"), phoneCard("phone-1", "Paula Handy", "0160 5")),
                 201);
        QTRY_VERIFY_WITH_TIMEOUT(window->names().texts().contains(QStringLiteral("Paula Handy")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!runner(*window).running(), 30000);
        QVERIFY(starts(runs) >= 2);
        QVERIFY2(oneAtATime(runs), "a second sync started while one was running");
        QVERIFY(f.boxes->shown.isEmpty());
        QCOMPARE(server->cards().size(), 152);
    }

    // With the editor (or any dialog) open the sync waits, then runs once the dialog is closed.
    void waitsWhileADialogIsOpen() {
        startServer();
        QCOMPARE(server->put(QStringLiteral("bernd.vcf"), phoneCard("bernd-1", "Bernd Server", "030 5")),
                 201);
        presetAccount();
        useStore(true, server->password());
        automatically(true, false, false);
        f.useRecords({contact("Anna", "1")});
        auto window = f.openWindow();
        QDialog busy;
        busy.setObjectName(QStringLiteral("SomeDialog"));
        bool ranWhileOpen = true;
        QTimer::singleShot(0, &busy, [&] {
            QTest::qWait(1000);
            ranWhileOpen = server->cards().size() != 1 || window->names().count() != 1;
            busy.accept();
        });
        busy.exec();
        QVERIFY(!ranWhileOpen);
        QTRY_VERIFY_WITH_TIMEOUT(statusText(*window).startsWith(QStringLiteral("Synchronisiert")), 30000);
        QCOMPARE(window->names().count(), 2);
        QCOMPARE(server->cards().size(), 2);
    }

    void questionsWaitForTheUser_data() {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("told");
        QTest::newRow("kein Passwort") << "password"
                                       << "kein Passwort gespeichert";
        QTest::newRow("Passwort abgelehnt") << "refused"
                                            << "Anmeldung abgelehnt";
        QTest::newRow("fast alles gelöscht") << "deletion"
                                             << "viele Kontakte löschen";
    }
    void questionsWaitForTheUser() {
        QFETCH(QString, why);
        QFETCH(QString, told);
        startServer();
        presetAccount();
        useStore(why != QStringLiteral("password"),
                 why == QStringLiteral("refused") ? QStringLiteral("falsch") : server->password());
        // Twelve, so that with one more added here a server that lost them all still deletes most.
        QList<Contact> twelve;
        for (int i = 1; i <= 12; ++i)
            twelve << contact(QStringLiteral("Kontakt %1").arg(i, 2, 10, QLatin1Char('0')), "1");
        f.useRecords(twelve);
        if (why == QStringLiteral("deletion")) {
            // Synced once; then the server loses every card.
            QVERIFY(syncOnce(f.dir->path(), settingsFor(*server), server->password()));
            for (const QString &name : server->cards().keys())
                QCOMPARE(server->remove(name), 200);
        }
        const QByteArray records = fileBytes(f.dataPath());
        const QMap<QString, QByteArray> cards = server->cards();
        automatically(true, true, true);
        int prompts = 0;
        watch.whenShown("PasswordPrompt", [&](QDialog &prompt) {
            ++prompts;
            child<QLineEdit>(prompt, "PromptPassword")->setText(server->password());
            prompt.accept();
        });

        auto window = f.openWindow();
        QTRY_VERIFY_WITH_TIMEOUT(
            statusText(*window).startsWith(QStringLiteral("Automatische Synchronisation angehalten")), 30000);
        QVERIFY2(statusText(*window).contains(told), qPrintable(statusText(*window)));
        QSignalSpy runs(&runner(*window), &SyncRunner::runningChanged);
        // Several turns and a change later: nothing asked, nothing run, nothing changed.
        window->book().save(contact("Dora", "4"), std::nullopt);
        const QByteArray withDora = fileBytes(f.dataPath());
        QTest::qWait(1500);
        QCOMPARE(runs.size(), 0);
        QCOMPARE(prompts, 0);
        QVERIFY(f.boxes->shown.isEmpty());
        QVERIFY(statusText(*window).contains(told));
        QCOMPARE(server->cards(), cards);
        QVERIFY(records != withDora);
        QCOMPARE(fileBytes(f.dataPath()), withDora);

        // The user's own sync asks what the background could not.
        f.boxes->answer(QMessageBox::No);
        syncFromMenu(*window);
        if (why == QStringLiteral("password")) {
            QTRY_VERIFY_WITH_TIMEOUT(serverNames().contains(QStringLiteral("Dora")), 30000);
            QCOMPARE(prompts, 1);
            // From now on the background syncs again, with the password typed for this session.
            window->book().save(contact("Emil", "5"), std::nullopt);
            QTRY_VERIFY_WITH_TIMEOUT(serverNames().contains(QStringLiteral("Emil")), 30000);
            QCOMPARE(prompts, 1);
            QCOMPARE(store->writes, 0);
            QVERIFY(f.boxes->shown.isEmpty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(f.boxes->shown.size() == 1 && !runner(*window).running(), 30000);
        QVERIFY2(f.boxes->shown[0].text.contains(why == QStringLiteral("refused")
                                                     ? QStringLiteral("Anmeldung abgelehnt")
                                                     : QStringLiteral("wirklich löschen?")),
                 qPrintable(f.boxes->shown[0].text));
        // Refused again, or "Nein": the background still waits.
        runs.clear();
        QTest::qWait(1000);
        QCOMPARE(runs.size(), 0);
        QCOMPARE(f.boxes->shown.size(), 1);
        QCOMPARE(server->cards(), cards);
    }

    void dialogShowsNameAndLastSync() {
        startServer();
        QCOMPARE(server->put(QStringLiteral("bernd.vcf"), phoneCard("bernd-1", "Bernd Server", "030 5")),
                 201);
        useStore(true);
        {
            SyncDialog dialog(*store);
            dialog.show();
            QCOMPARE(child<QLabel>(dialog, "LastSyncLabel")->text(),
                     QStringLiteral("Noch nicht synchronisiert."));
            typeAccount(dialog);
            QTest::mouseClick(child<QPushButton>(dialog, "SearchButton"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.searching(), 20000);
            QCOMPARE(child<QComboBox>(dialog, "AddressBookBox")->currentText(), QStringLiteral("Kontakte"));
            child<QCheckBox>(dialog, "SavePasswordBox")->setChecked(true);
            child<QCheckBox>(dialog, "AutoOnStartBox")->setChecked(true);
            QTest::mouseClick(child<QPushButton>(dialog, "CloseButton"), Qt::LeftButton);
        }

        // The window syncs on start; the dialog opened again shows the book by name and that sync.
        f.useRecords({contact("Anna", "1")});
        auto window = f.openWindow();
        QTRY_VERIFY_WITH_TIMEOUT(statusText(*window).startsWith(QStringLiteral("Synchronisiert")), 30000);
        QVERIFY(f.boxes->shown.isEmpty());
        QString shownBook, shownLast, shownTip;
        watch.whenShown("SyncDialog", [&](QDialog &d) {
            auto *books = child<QComboBox>(d, "AddressBookBox");
            shownBook = books->currentText();
            shownTip = books->itemData(books->currentIndex(), Qt::ToolTipRole).toString();
            shownLast = child<QLabel>(d, "LastSyncLabel")->text();
            d.reject();
        });
        child<QAction>(*window, "actionSync")->trigger();
        QCOMPARE(shownBook, QStringLiteral("Kontakte"));
        QCOMPARE(shownTip, server->bookUrl().toString());
        QVERIFY2(shownLast.startsWith(QStringLiteral("Letzte Synchronisation: ")) &&
                     shownLast.endsWith(QStringLiteral("Synchronisiert: 1 empfangen, 1 gesendet")),
                 qPrintable(shownLast));

        // Another book chosen elsewhere (the command line): its address, not the old name.
        sync::SyncSettings other = settingsFor(*server);
        other.addressBook = QUrl(server->baseUrl().toString() + QStringLiteral("anna/andere/"));
        other.save(*syncSettingsFile());
        SyncDialog again(*store);
        QCOMPARE(child<QComboBox>(again, "AddressBookBox")->currentText(), other.addressBook.toString());
    }
};

QTEST_MAIN(TestSyncAuto)
#include "test_sync_auto.moc"
