// The sync dialog without a server: what goes into the settings file, what into the key ring, the
// desktop without a key ring, and the checks before anything is sent.

#include "dialog_watch.h"
#include "memory_secret_store.h"
#include "message_box_answerer.h"
#include "record_files.h"
#include "sync/sync_settings.h"
#include "ui/sync/sync_dialog.h"
#include "ui/sync/sync_messages.h"
#include "widget_lookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// Searched for as raw bytes in the settings file below, so it has to differ from everything else
// the tests store there; a short or common word could turn up by chance.
const QString secret = QStringLiteral("geheim-Passwort-42");

} // namespace

// One temporary configuration folder serves the whole class, while the settings in it and the
// message box answerer start afresh for each test and each data row. The tests drive the dialog by
// the object names of its widgets and then look at what it left behind in the file and in a store
// held in memory.
class TestSyncDialog : public QObject {
    Q_OBJECT
    QTemporaryDir config;
    // Records the boxes of the current test only, so a check on `shown` counts nothing from an
    // earlier row.
    std::unique_ptr<MessageBoxAnswerer> boxes;

    // The file QSettings writes under the redirected folder. It is read as bytes, past the
    // settings classes, so that nothing written there can go unnoticed.
    QString settingsPath() const { return config.filePath(QStringLiteral("Kartolino/Kartolino.conf")); }

private slots:
    void initTestCase() {
        QVERIFY(config.isValid());
        // Before the first QSettings: Qt reads the folder once.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    }
    // The folder outlives the single test, so without the clearing an account saved by one row
    // would fill the dialog of the next.
    void init() {
        syncSettingsFile()->clear();
        boxes = std::make_unique<MessageBoxAnswerer>();
    }
    // Ended here rather than left to the assignment in `init`, which would build the new answerer
    // while the old one still exists.
    void cleanup() { boxes.reset(); }

    void settingsAndPasswordKeptApart_data() {
        QTest::addColumn<bool>("keyRing");
        QTest::newRow("mit Schlüsselbund") << true;
        QTest::newRow("ohne Schlüsselbund") << false;
    }
    void settingsAndPasswordKeptApart() {
        QFETCH(bool, keyRing);
        // With false the store stands for a desktop without a key ring, and the dialog has to
        // report the same through secretStoreAvailable().
        MemorySecretStore store(keyRing);
        {
            // The inner scope ends this dialog before the file is read and before `again` is
            // built, so what the second one shows can come only from the settings and the store.
            SyncDialog dialog(store);
            dialog.show();
            QCOMPARE(dialog.secretStoreAvailable(), keyRing);
            // The box is missing altogether without a key ring, not just disabled, and the note
            // takes its place: exactly one of the two exists. findChild is used because a null
            // result is one of the expected outcomes.
            QCOMPARE(dialog.findChild<QCheckBox *>(QStringLiteral("SavePasswordBox")) != nullptr, keyRing);
            QLabel *note = dialog.findChild<QLabel *>(QStringLiteral("NoStoreNote"));
            QCOMPARE(note != nullptr, !keyRing);
            if (note)
                QCOMPARE(note->text(), QStringLiteral("Kein Schlüsselbund verfügbar – das Passwort wird bei "
                                                      "jeder Synchronisation abgefragt."));
            QCOMPARE(child<QLineEdit>(dialog, "PasswordEdit")->echoMode(), QLineEdit::Password);
            // Typed without a scheme: meant for https.
            child<QLineEdit>(dialog, "ServerEdit")->setText(QStringLiteral("cloud.example.org:8443/dav"));
            child<QLineEdit>(dialog, "UserEdit")->setText(QStringLiteral("anna"));
            child<QLineEdit>(dialog, "PasswordEdit")->setText(secret);
            // The box exists only in this case, so it may be looked up and ticked only here.
            if (keyRing)
                child<QCheckBox>(dialog, "SavePasswordBox")->setChecked(true);
            QTest::mouseClick(child<QPushButton>(dialog, "CloseButton"), Qt::LeftButton);
        }

        // The settings file lies under $XDG_CONFIG_HOME and holds the account, never the password.
        const QByteArray written = fileBytes(settingsPath());
        // This has to hold before the two negative checks below mean anything: an empty or wrong
        // file would not contain the password either.
        QVERIFY2(written.contains("anna"), written.constData());
        QVERIFY(written.contains("https://cloud.example.org:8443/dav"));
        QVERIFY(!written.contains(secret.toUtf8()));
        // A password merely encoded would get past the plain search above.
        QVERIFY(!written.contains(secret.toUtf8().toBase64()));
        // Without a key ring the password was typed all the same, yet nothing may reach the store;
        // with one there is exactly one entry.
        QCOMPARE(store.secrets.values(), keyRing ? QStringList{secret} : QStringList{});
        QVERIFY(boxes->shown.isEmpty());

        const sync::SyncSettings loaded = sync::SyncSettings::load(*syncSettingsFile());
        QCOMPARE(loaded.server, QUrl(QStringLiteral("https://cloud.example.org:8443/dav")));
        QCOMPARE(loaded.user, QStringLiteral("anna"));

        // Opened again: the account as it was; the password only where a key ring kept it.
        SyncDialog again(store);
        // The address comes back with the https that was added on saving, not as it was typed.
        QCOMPARE(child<QLineEdit>(again, "ServerEdit")->text(),
                 QStringLiteral("https://cloud.example.org:8443/dav"));
        QCOMPARE(child<QLineEdit>(again, "UserEdit")->text(), QStringLiteral("anna"));
        QCOMPARE(child<QLineEdit>(again, "PasswordEdit")->text(), keyRing ? secret : QString());
        if (keyRing)
            QVERIFY(child<QCheckBox>(again, "SavePasswordBox")->isChecked());
    }

    // A password found in the store ticks the box on opening; taking the tick away and closing has
    // to remove the entry, not just stop further writing.
    void savePasswordUntickedForgetsIt() {
        MemorySecretStore store;
        sync::SyncSettings account{
            QUrl(QStringLiteral("https://dav.example.org")), QStringLiteral("bert"), {}, {}};
        account.save(*syncSettingsFile());
        // Filed under the same server and user as the saved account, which is how the dialog can
        // find it on opening.
        store.write(account.server, account.user, secret);

        SyncDialog dialog(store);
        dialog.show();
        auto *save = child<QCheckBox>(dialog, "SavePasswordBox");
        QVERIFY(save->isChecked());
        QCOMPARE(child<QLineEdit>(dialog, "PasswordEdit")->text(), secret);
        save->setChecked(false);
        QTest::mouseClick(child<QPushButton>(dialog, "CloseButton"), Qt::LeftButton);
        QVERIFY(store.secrets.isEmpty());
    }

    // "Schließen" keeps what was typed, Escape leaves the settings file and the key ring as they were.
    void escapeDiscardsCloseKeeps_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("Schließen") << false;
    }
    // Both rows make the same edits and differ only in how the dialog is left, so any difference
    // in what is stored comes from Escape or the button.
    void escapeDiscardsCloseKeeps() {
        QFETCH(bool, escape);
        MemorySecretStore store;
        const sync::SyncSettings account{QUrl(QStringLiteral("https://dav.example.org")),
                                         QStringLiteral("bert"),
                                         QUrl(QStringLiteral("https://dav.example.org/bert/book/")),
                                         {}};
        account.save(*syncSettingsFile());
        // The values are on start, periodic, minutes, after a change. Only the start is on here,
        // and the 30 minutes are kept although the periodic sync is off.
        const sync::AutoSyncSettings automatic{true, false, 30, false};
        automatic.save(*syncSettingsFile());
        store.write(account.server, account.user, secret);

        SyncDialog dialog(store);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(child<QCheckBox>(dialog, "AutoOnStartBox")->isChecked());
        // The minutes can be edited only while the periodic sync is ticked; the check after
        // ticking it shows the other half of the rule.
        QVERIFY(!child<QSpinBox>(dialog, "AutoMinutesBox")->isEnabled());
        // Account, password and all the automatic settings get new values, so a part that Escape
        // failed to discard would show up below.
        child<QLineEdit>(dialog, "ServerEdit")->setText(QStringLiteral("https://other.example.org"));
        child<QLineEdit>(dialog, "UserEdit")->setText(QStringLiteral("carla"));
        child<QLineEdit>(dialog, "PasswordEdit")->setText(QStringLiteral("neu"));
        child<QCheckBox>(dialog, "AutoOnStartBox")->setChecked(false);
        child<QCheckBox>(dialog, "AutoPeriodicBox")->setChecked(true);
        QVERIFY(child<QSpinBox>(dialog, "AutoMinutesBox")->isEnabled());
        child<QSpinBox>(dialog, "AutoMinutesBox")->setValue(7);
        child<QCheckBox>(dialog, "AutoAfterChangeBox")->setChecked(true);
        // The key goes to an edit field that was just changed, so it has to travel on from there
        // to the dialog to close it.
        if (escape)
            QTest::keyClick(child<QLineEdit>(dialog, "UserEdit"), Qt::Key_Escape);
        else
            QTest::mouseClick(child<QPushButton>(dialog, "CloseButton"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        // Both ways end as Rejected, so the result cannot tell a caller whether something was
        // saved; Accepted is the result of "Jetzt synchronisieren".
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

        const sync::SyncSettings keptAccount = sync::SyncSettings::load(*syncSettingsFile());
        const sync::AutoSyncSettings keptAuto = sync::AutoSyncSettings::load(*syncSettingsFile());
        if (escape) {
            QCOMPARE(keptAccount, account);
            QCOMPARE(keptAuto, automatic);
            QCOMPARE(store.secrets.values(), QStringList{secret});
        } else {
            QCOMPARE(keptAccount.server, QUrl(QStringLiteral("https://other.example.org")));
            QCOMPARE(keptAccount.user, QStringLiteral("carla"));
            // The extra parentheses keep the commas within the braces from splitting the macro's
            // arguments.
            QCOMPARE(keptAuto, (sync::AutoSyncSettings{false, true, 7, true}));
            // Only the new entry is looked for. Server and user changed as well, so this says
            // nothing about the entry of the former account.
            QVERIFY(store.secrets.values().contains(QStringLiteral("neu")));
        }
        QVERIFY(boxes->shown.isEmpty());
    }

    // A hand-edited settings file cannot make the window sync every moment.
    void intervalStaysWithinItsRange_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("minutes");
        QTest::newRow("0") << QVariant(0) << 1;
        QTest::newRow("negativ") << QVariant(-5) << 1;
        // 24 * 60 is worked out before it is streamed into the row: 100000 comes down to 1440
        // minutes, one day.
        QTest::newRow("zu groß") << QVariant(100000) << 24 * 60;
        // Text that is no number gives 30, not 1: it is not read as 0 and then raised to the lower
        // limit as in the first row.
        QTest::newRow("keine Zahl") << QVariant(QStringLiteral("oft")) << 30;
        QTest::newRow("15") << QVariant(15) << 15;
    }
    void intervalStaysWithinItsRange() {
        QFETCH(QVariant, stored);
        QFETCH(int, minutes);
        // Written by its key, past AutoSyncSettings::save, the way an edit by hand would put it
        // there.
        syncSettingsFile()->setValue(QStringLiteral("Sync/autoMinutes"), stored);
        QCOMPARE(sync::AutoSyncSettings::load(*syncSettingsFile()).minutes, minutes);
        MemorySecretStore store;
        SyncDialog dialog(store);
        // The dialog has to show the limited value too, otherwise closing it could store something
        // else than what was loaded.
        QCOMPARE(child<QSpinBox>(dialog, "AutoMinutesBox")->value(), minutes);
    }

    void checksBeforeAnythingIsSent_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("told");
        const QString search = QStringLiteral("SearchButton");
        const QString syncNow = QStringLiteral("SyncNowButton");
        QTest::newRow("suchen ohne Server") << ""
                                            << "anna"
                                            << "pw" << search << "Adresse des Servers angeben";
        QTest::newRow("suchen mit ftp") << "ftp://dav.example.org"
                                        << "anna"
                                        << "pw" << search << "ungültig";
        QTest::newRow("suchen ohne Benutzer") << "https://dav.example.org"
                                              << ""
                                              << "pw" << search << "Benutzernamen angeben";
        QTest::newRow("suchen ohne Passwort") << "https://dav.example.org"
                                              << "anna"
                                              << "" << search << "Passwort angeben";
        // All the fields are filled here. What is missing is the address book, because `init`
        // emptied the settings and no search has run.
        QTest::newRow("synchronisieren ohne Adressbuch") << "https://dav.example.org"
                                                         << "anna"
                                                         << "pw" << syncNow << "Adressbücher suchen";
    }
    void checksBeforeAnythingIsSent() {
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, button);
        QFETCH(QString, told);
        MemorySecretStore store;
        SyncDialog dialog(store);
        dialog.show();
        child<QLineEdit>(dialog, "ServerEdit")->setText(server);
        child<QLineEdit>(dialog, "UserEdit")->setText(user);
        child<QLineEdit>(dialog, "PasswordEdit")->setText(password);
        // The Latin-1 copy of the name lives until the end of this statement, long enough for the
        // lookup.
        QTest::mouseClick(child<QPushButton>(dialog, button.toLatin1().constData()), Qt::LeftButton);
        QCOMPARE(boxes->shown.size(), 1);
        QVERIFY2(boxes->shown[0].text.contains(told), qPrintable(boxes->shown[0].text));
        QVERIFY(!dialog.searching());
        QVERIFY(dialog.isVisible());
        // Rejected is also the value of a dialog nobody has finished, so together with isVisible()
        // this shows that the button did not accept it.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // Collects the texts of labels and buttons alike, since a label can carry the access key of
    // the field beside it.
    void accessKeysDoNotClash() {
        MemorySecretStore store;
        SyncDialog dialog(store);
        QSet<QChar> keys;
        QStringList texts;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            texts << label->text();
        for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
            texts << button->text();
        for (const QString &text : texts) {
            const qsizetype amp = text.indexOf(u'&');
            if (amp < 0)
                continue;
            // The letter after the first `&` is the key, in lower case because Alt+S and Alt+s are
            // the same key: "A&bc" and "&Bcd" would both give b and clash.
            const QChar key = text.at(amp + 1).toLower();
            QVERIFY2(!keys.contains(key), qPrintable(text));
            keys.insert(key);
        }
        // Server, Benutzername, Passwort, speichern, suchen, Abbrechen, Adressbuch, Programmstart,
        // alle, nach einer Änderung, synchronisieren, Schließen.
        QCOMPARE(keys.size(), 12);
    }
};

// The class with Q_OBJECT is defined in this source file, so the output of moc has to be included
// after it; without that its meta-object would be missing when linking.
QTEST_MAIN(TestSyncDialog)
#include "test_sync_dialog.moc"
