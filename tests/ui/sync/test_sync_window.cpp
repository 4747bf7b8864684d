// A sync as the user runs it, against a real Radicale on 127.0.0.1: the address books found in
// the dialog, the whole sync from the file menu with its status bar, cancel, a refused password,
// the desktop without a key ring and a certificate nobody trusts yet.

#include "sync/sync_settings.h"
#include "sync_window_fixture.h"
#include "ui/sync/sync_dialog.h"
#include "ui/sync/sync_messages.h"

#include <QAction>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSslCertificate>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// A minimal vCard 3.0 with the CRLF line ends the format demands. The values go in unescaped, so
// they must hold no line break and nothing vCard would want escaped. The one arg() call with three
// values replaces all places in a single pass, so a "%1" within a name stays as it is.
QByteArray card(const QString &uid, const QString &name, const QString &telefon) {
    return QStringLiteral(
               "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nFN:%2\r\nTEL;TYPE=HOME:%3\r\nEND:VCARD\r\n")
        .arg(uid, name, telefon)
        .toUtf8();
}

// Object names of actions and of buttons alike: everything that could change the book while a sync
// works on it.
const char *const changingCommands[] = {"actionNew",  "actionEdit",   "actionDelete", "actionImport",
                                        "actionSync", "deleteButton", "editButton",   "newButton"};

// True only if every command is in the wanted state, so a result for `false` is more than the
// opposite of one for `true`: a mixture fails both. Actions and buttons share no class below
// QObject that has isEnabled(), hence the lookup through the property. A name that is not found
// counts as a failure, so renaming a command cannot make the check pass unnoticed.
bool changingCommandsEnabled(const MainWindow &window, bool enabled) {
    for (const char *name : changingCommands) {
        const QObject *o = window.findChild<QObject *>(QLatin1String(name));
        if (!o || o->property("enabled").toBool() != enabled)
            return false;
    }
    return true;
}

} // namespace

// The tests that sync from the window first prepare the server, the account, the password store
// and the records, and open the window last, so it starts from finished files. They then trigger
// the sync and wait for the text in the status bar, which tells how the run ended. The fixture
// holds the server, the store and the window's surroundings, and is set up and torn down around
// each test.
class TestSyncWindow : public QObject, SyncWindowFixture {
    Q_OBJECT

    // A certificate no one signed, for 127.0.0.1, into `dir`; its SHA-256 into *fingerprint.
    static RadicaleServer::Tls selfSignedCertificate(const QTemporaryDir &dir, QByteArray *fingerprint) {
        QString error;
        const std::optional<RadicaleServer::Tls> tls = RadicaleServer::selfSignedTls(dir.path(), &error);
        // qFatal instead of QVERIFY: the QtTest macros leave with a plain `return`, which a
        // function with a result does not allow.
        if (!tls)
            qFatal("%s", qPrintable(error));
        *fingerprint = RadicaleServer::fingerprint(*tls);
        // An empty fingerprint would equal the setting of an account that trusts nothing, and the
        // checks for "Ja" could then pass without anything being stored.
        if (fingerprint->isEmpty())
            qFatal("no certificate in %s", qPrintable(tls->certificate));
        return *tls;
    }

private slots:
    void initTestCase() { setUpTestCase(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void searchFillsTheAddressBooks() {
        startServer();
        // An empty store of its own, so the account and password can come only from what is typed
        // into the dialog.
        MemorySecretStore keys;
        SyncDialog dialog(keys);
        dialog.show();
        typeAccount(dialog);
        QTest::mouseClick(child<QPushButton>(dialog, "SearchButton"), Qt::LeftButton);
        // Busy and cancellable while the server is asked.
        QVERIFY(dialog.searching());
        // These states hold only while the search is out, so they are checked before the wait
        // below lets the answer in.
        QVERIFY(child<QProgressBar>(dialog, "SearchBusy")->isVisible());
        QVERIFY(child<QPushButton>(dialog, "CancelSearchButton")->isVisible());
        QVERIFY(!child<QPushButton>(dialog, "SearchButton")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.searching(), 20000);
        QVERIFY(f.boxes->shown.isEmpty());
        QVERIFY(!child<QProgressBar>(dialog, "SearchBusy")->isVisible());

        auto *books = child<QComboBox>(dialog, "AddressBookBox");
        QCOMPARE(books->count(), 1);
        // Each entry keeps the address as its data and its tool tip, while the visible text may be
        // the book's name. Code that needs the address has to take the data, not the text.
        QCOMPARE(books->currentData().toUrl(), server->bookUrl());
        QCOMPARE(books->itemData(0, Qt::ToolTipRole).toString(), server->bookUrl().toString());
        QVERIFY(!books->currentText().isEmpty());

        // "Jetzt synchronisieren" keeps the chosen book for the next time.
        QTest::mouseClick(child<QPushButton>(dialog, "SyncNowButton"), Qt::LeftButton);
        // Accepted is what sets this button apart from "Schließen" and Escape, which both end as
        // Rejected.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(sync::SyncSettings::load(*syncSettingsFile()).addressBook, server->bookUrl());
    }

    void cancelledSearchChangesNothing() {
        startServer();
        MemorySecretStore keys;
        SyncDialog dialog(keys);
        dialog.show();
        typeAccount(dialog);
        QTest::mouseClick(child<QPushButton>(dialog, "SearchButton"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(dialog, "CancelSearchButton"), Qt::LeftButton);
        // Cancelling takes effect at once, without waiting for the server to answer, and the
        // search can be started again right away.
        QVERIFY(!dialog.searching());
        QVERIFY(child<QPushButton>(dialog, "SearchButton")->isEnabled());
        QTest::qWait(500); // an answer that still arrives must not land
        QCOMPARE(child<QComboBox>(dialog, "AddressBookBox")->count(), 0);
        QVERIFY(f.boxes->shown.isEmpty());
    }

    void wholeSyncFromTheMenu() {
        startServer();
        // One card there and two contacts here, none known to the other side: this is where the "1
        // empfangen, 2 gesendet" below comes from.
        QCOMPARE(server->put(QStringLiteral("bernd.vcf"), card("bernd-1", "Bernd Server", "030 555")), 201);
        presetAccount();
        useStore(true, server->password());
        f.useRecords({contact("Zora", "1"), contact("Anna", "2")});
        auto window = f.openWindow(nullptr, true);
        // The user looks at Zora, the second name.
        window->names().select(1);
        // The list is in alphabetical order, so index 1 is Zora even though she was handed over
        // first.
        window->onNameListClicked();
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Zora"));
        // Kept to show that the progress display in the status bar neither moves nor squeezes the
        // form.
        const QRect formBefore = window->centralWidget()->geometry();

        syncFromMenu(*window);
        // Running: progress and "Abbrechen" in the status bar, the changing commands off.
        QVERIFY(child<QProgressBar>(*window, "SyncProgress")->isVisible());
        QVERIFY(child<QToolButton>(*window, "SyncCancelButton")->isVisible());
        QVERIFY(!child<QLabel>(*window, "SyncStatusText")->text().isEmpty());
        QVERIFY(changingCommandsEnabled(*window, false));
        // The height is the fixed 538 plus whatever the menu bar wants in the current style, so
        // only the latter may vary between desktops.
        QCOMPARE(window->size(), QSize(544, 538 + window->menuBar()->sizeHint().height()));
        QCOMPARE(window->centralWidget()->geometry(), formBefore);

        QTRY_VERIFY_WITH_TIMEOUT(statusText(*window).startsWith(QStringLiteral("Synchronisiert")), 30000);
        QCOMPARE(statusText(*window), QStringLiteral("Synchronisiert: 1 empfangen, 2 gesendet"));
        QVERIFY(!child<QProgressBar>(*window, "SyncProgress")->isVisible());
        QVERIFY(changingCommandsEnabled(*window, true));
        QVERIFY(f.boxes->shown.isEmpty());

        // The list shows the new state, and Zora is still the one on display, at her new place.
        QCOMPARE(window->names().texts(), QStringList({"Anna", "Bernd Server", "Zora"}));
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Zora"));
        // Bernd Server was sorted in between Anna and Zora, so her index went from 1 to 2. A
        // selection kept by index would now show Bernd Server instead; list and current row both
        // have to follow the contact.
        QCOMPARE(window->names().selectedIndex(), 2);
        QCOMPARE(window->currentRow(), 2);
        // The card that was there and the two sent.
        QCOMPARE(server->cards().size(), 3);
    }

    // A cut name is no failure: the contact arrives, the status bar reports success, and one box
    // names it afterwards.
    void whatCouldNotBeKeptIsListed() {
        startServer();
        // A name longer than the data file's field arrives cut, and the user is told which one.
        const QString longName = QStringLiteral("Bernd ") + QString(120, u'x');
        // The name has 6 + 120 = 126 characters.
        QCOMPARE(server->put(QStringLiteral("lang.vcf"), card("lang-1", longName, "0171 1")), 201);
        presetAccount();
        useStore(true, server->password());
        f.useRecords({contact("Anna", "2")});
        auto window = f.openWindow();
        syncFromMenu(*window);
        QTRY_VERIFY_WITH_TIMEOUT(statusText(*window).startsWith(QStringLiteral("Synchronisiert")), 30000);
        QCOMPARE(window->names().count(), 2);
        QCOMPARE(f.boxes->shown.size(), 1);
        QCOMPARE(f.boxes->shown[0].title, QStringLiteral("Synchronisation"));
        // Only the beginning of the name is looked for, so the check does not depend on where it
        // was cut.
        QVERIFY2(f.boxes->shown[0].text.contains(QStringLiteral("Bernd xxx")),
                 qPrintable(f.boxes->shown[0].text));
    }

    // A server that lost every card would empty the book: the window asks first, and "Nein"
    // leaves everything as it was.
    void emptiedServerAsksBeforeDeleting() {
        startServer();
        presetAccount();
        useStore(true, server->password());
        f.useRecords({contact("Anna", "1"), contact("Bert", "2"), contact("Carl", "3")});
        auto window = f.openWindow();
        // This first sync matters: it sends the three contacts and makes them known on both sides.
        // Only then can a missing card mean a deletion; contacts never synced would simply be sent
        // to the empty server.
        syncFromMenu(*window);
        QTRY_VERIFY_WITH_TIMEOUT(statusText(*window).startsWith(QStringLiteral("Synchronisiert")), 30000);
        for (const QString &name : server->cards().keys())
            QCOMPARE(server->remove(name), 200);
        // The bytes of the data file, so that after "Nein" even a rewrite with other content would
        // be noticed and not just a change in the list.
        const QByteArray records = fileBytes(f.dataPath());

        // The answer has to be set before the sync that asks for it.
        f.boxes->answer(QMessageBox::No);
        syncFromMenu(*window);
        QTRY_VERIFY_WITH_TIMEOUT(statusText(*window).startsWith(QStringLiteral("Synchronisation angehalten")),
                                 30000);
        // One box in all, so the first sync, which only sent contacts, asked nothing.
        QCOMPARE(f.boxes->shown.size(), 1);
        QVERIFY2(f.boxes->shown[0].text.contains(QStringLiteral("3 von 3 Kontakten hier löschen")) &&
                     f.boxes->shown[0].text.endsWith(QStringLiteral("wirklich löschen?")),
                 qPrintable(f.boxes->shown[0].text));
        QCOMPARE(window->names().count(), 3);
        QCOMPARE(fileBytes(f.dataPath()), records);

        // "Nein" settles nothing for good: the cards are still missing on the server, so the next
        // sync finds the same three deletions and asks again, which makes two boxes.
        f.boxes->answer(QMessageBox::Yes);
        syncFromMenu(*window);
        QTRY_VERIFY_WITH_TIMEOUT(statusText(*window).startsWith(QStringLiteral("Synchronisiert")), 30000);
        QCOMPARE(f.boxes->shown.size(), 2);
        // Nothing is reported as sent, so the contacts were not put back on the server before they
        // were deleted here.
        QCOMPARE(statusText(*window), QStringLiteral("Synchronisiert: 3 hier gelöscht"));
        QCOMPARE(window->names().count(), 0);
    }

    void cancelEndsTheRun() {
        startServer();
        // Enough cards that the run is still at work when the click on "Abbrechen" comes.
        for (int i = 0; i < 200; ++i)
            server->writeCardFile(
                QStringLiteral("c%1.vcf").arg(i),
                card(QStringLiteral("c%1").arg(i), QStringLiteral("Kontakt %1").arg(i), "1"));
        presetAccount();
        f.useRecords({});
        useStore(true, server->password());
        auto window = f.openWindow();
        syncFromMenu(*window);
        QTest::mouseClick(child<QToolButton>(*window, "SyncCancelButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(statusText(*window), QStringLiteral("Synchronisation abgebrochen."), 30000);
        // Only an upper limit, because how far the run got before it noticed the cancel differs
        // from time to time. Stopping by the user's wish is also no error, so no box may appear.
        QVERIFY(window->names().count() < 200);
        QVERIFY(f.boxes->shown.isEmpty());
        QVERIFY(changingCommandsEnabled(*window, true));
        QVERIFY(!child<QProgressBar>(*window, "SyncProgress")->isVisible());
    }

    // Takes the window away in the middle of a run. The run must neither touch what is gone nor
    // leave a data file that is empty or cannot be read.
    void closingTheWindowDuringARunLeavesTheFileWhole() {
        startServer();
        for (int i = 0; i < 200; ++i)
            server->writeCardFile(
                QStringLiteral("c%1.vcf").arg(i),
                card(QStringLiteral("c%1").arg(i), QStringLiteral("Kontakt %1").arg(i), "1"));
        presetAccount();
        useStore(true, server->password());
        f.useRecords({contact("Anna", "2")});
        auto window = f.openWindow();
        syncFromMenu(*window);
        QTest::qWait(50); // the run is under way
        window->close();
        // Closing alone keeps the object; the reset destroys it, and the wait after it gives
        // leftover events of the run a chance to arrive and do harm.
        window.reset();
        QTest::qWait(200); // nothing of the run may arrive after the window
        // Read straight from the file, since there is no window left to ask.
        const QList<Contact> left = readRecordFile(f.dataPath());
        QVERIFY(!left.isEmpty());
        // Anna was there before the run and sorts ahead of every "Kontakt", so she comes first no
        // matter how many cards had been stored by then.
        QCOMPARE(left.first().Name, QStringLiteral("Anna"));
        QVERIFY(f.boxes->shown.isEmpty());
    }

    void refusedPasswordIsTold_data() {
        QTest::addColumn<bool>("search");
        QTest::newRow("Adressbücher suchen") << true;
        QTest::newRow("synchronisieren") << false;
    }
    // Search and sync reach the server by different ways but have to tell the refusal alike, so
    // the checks after the two branches hold for both.
    void refusedPasswordIsTold() {
        QFETCH(bool, search);
        startServer();
        presetAccount();
        // The store has a password, only a wrong one, so no prompt comes up and the refusal is the
        // server's.
        useStore(true, QStringLiteral("falsch"));
        f.useRecords({contact("Anna", "2")});
        auto window = f.openWindow();
        if (search) {
            SyncDialog dialog(*store);
            dialog.show();
            QTest::mouseClick(child<QPushButton>(dialog, "SearchButton"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.searching(), 20000);
        } else {
            syncFromMenu(*window);
            // A failed run has a text of its own, apart from the one for a cancelled run and the
            // one for a run halted by a "Nein".
            QTRY_COMPARE_WITH_TIMEOUT(statusText(*window), QStringLiteral("Synchronisation fehlgeschlagen."),
                                      30000);
            QVERIFY(changingCommandsEnabled(*window, true));
        }
        QCOMPARE(f.boxes->shown.size(), 1);
        QVERIFY2(f.boxes->shown[0].text.contains(QStringLiteral("Anmeldung abgelehnt")),
                 qPrintable(f.boxes->shown[0].text));
        QCOMPARE(window->names().texts(), QStringList{"Anna"});
        // The server had no cards and must still have none: Anna was not sent before the login was
        // refused.
        QVERIFY(server->cards().isEmpty());
    }

    // Two runs in the same window, because only the second shows that a password typed for one
    // sync by hand is not taken over for the next.
    void withoutKeyRingThePasswordIsAskedEachTime() {
        startServer();
        presetAccount();
        useStore(false);
        f.useRecords({contact("Anna", "2")});
        auto window = f.openWindow();
        int prompts = 0;
        for (int run = 1; run <= 2; ++run) {
            watch.whenShown("PasswordPrompt", [&](QDialog &prompt) {
                ++prompts;
                child<QLineEdit>(prompt, "PromptPassword")->setText(server->password());
                prompt.accept();
            });
            syncFromMenu(*window);
            // Checked as soon as the command returns, without waiting, so the prompt has to be
            // shown and answered before that; the count goes 1, then 2.
            QCOMPARE(prompts, run);
            QTRY_VERIFY_WITH_TIMEOUT(statusText(*window).startsWith(QStringLiteral("Synchronisiert")), 30000);
        }
        QCOMPARE(store->writes, 0);
        // Still one card after two runs: the second recognised Anna and did not send her again
        // under another name.
        QCOMPARE(server->cards().size(), 1);
        const QByteArray settingsFile =
            fileBytes(config.filePath(QStringLiteral("Kartolino/Kartolino.conf")));
        // The user's name shows that this is the right file and that it was written; only then
        // does the missing password prove anything.
        QVERIFY(settingsFile.contains(server->user().toUtf8()));
        QVERIFY(!settingsFile.contains(server->password().toUtf8()));
    }

    void untrustedCertificate_data() {
        QTest::addColumn<bool>("trust");
        QTest::newRow("Ja") << true;
        QTest::newRow("Nein") << false;
    }
    void untrustedCertificate() {
        QFETCH(bool, trust);
        // Holds the certificate files for the length of the test; QTemporaryDir deletes them when
        // it goes out of scope.
        QTemporaryDir pem;
        QByteArray fingerprint;
        const RadicaleServer::Tls tls = selfSignedCertificate(pem, &fingerprint);
        startServer(&tls);

        MemorySecretStore keys;
        SyncDialog dialog(keys);
        dialog.show();
        typeAccount(dialog);
        f.boxes->answer(trust ? QMessageBox::Yes : QMessageBox::No);
        QTest::mouseClick(child<QPushButton>(dialog, "SearchButton"), Qt::LeftButton);
        // Both conditions are needed. With "Ja" a second search follows the box, so the box alone
        // would be too early for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(!f.boxes->shown.isEmpty() && !dialog.searching(), 20000);

        // One box for "Ja" as well: the repeated search accepts the certificate now and does not
        // ask again.
        QCOMPARE(f.boxes->shown.size(), 1);
        const QString asked = f.boxes->shown[0].text;
        QVERIFY2(asked.contains(fingerprintText(fingerprint)), qPrintable(asked));
        QVERIFY(asked.endsWith(QStringLiteral("Diesem Zertifikat vertrauen?")));
        QCOMPARE(f.boxes->shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
        // The answer is stored at once, although the dialog is still open and nothing was closed
        // or synced. "Nein" leaves the setting empty, so the question would come up again.
        QCOMPARE(sync::SyncSettings::load(*syncSettingsFile()).trustedCertificateSha256,
                 trust ? fingerprint : QByteArray());
        // Ja searches again, now with the certificate trusted; Nein leaves it there.
        QCOMPARE(child<QComboBox>(dialog, "AddressBookBox")->count(), trust ? 1 : 0);
        if (trust)
            QCOMPARE(child<QComboBox>(dialog, "AddressBookBox")->currentData().toUrl(), server->bookUrl());
    }

    // The same question, raised by a run from the menu instead of a search: the account is
    // complete, but no fingerprint is stored with it.
    void certificateQuestionDuringSync() {
        // The account was set up before the server got its new certificate.
        QTemporaryDir pem;
        QByteArray fingerprint;
        const RadicaleServer::Tls tls = selfSignedCertificate(pem, &fingerprint);
        startServer(&tls);
        presetAccount();
        useStore(true, server->password());
        f.useRecords({contact("Anna", "2")});
        auto window = f.openWindow();
        f.boxes->answer(QMessageBox::Yes);
        syncFromMenu(*window);
        // The user pressed only once, so after "Ja" the sync has to go on to its end by itself.
        QTRY_VERIFY_WITH_TIMEOUT(statusText(*window).startsWith(QStringLiteral("Synchronisiert")), 30000);
        QCOMPARE(f.boxes->shown.size(), 1);
        QVERIFY(f.boxes->shown[0].text.contains(fingerprintText(fingerprint)));
        // Stored in the settings, not just used for this run, so later syncs need no question.
        QCOMPARE(sync::SyncSettings::load(*syncSettingsFile()).trustedCertificateSha256, fingerprint);
        // Anna has arrived exactly once, although the first attempt was stopped by the
        // certificate.
        QCOMPARE(server->cards().size(), 1);
        QVERIFY(changingCommandsEnabled(*window, true));
    }
};

QTEST_MAIN(TestSyncWindow)
#include "test_sync_window.moc"
