// The data folder and Qt's German standard texts.

#include "core/data_folder.h"
#include "app/translation.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace kartolino;

// Tests the choice of the data folder and the German texts of Qt's standard buttons. The folder
// tests call chooseDataFolder() with a temporary folder and with a path that does not exist, and
// the second one redirects XDG_DATA_HOME meanwhile. The button test reads the labels off a message
// box that is never shown.
class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void writableProgramFolderKeepsItsData() {
        QTemporaryDir program;
        QCOMPARE(chooseDataFolder(program.path()), program.path());
    }

    void installedProgramUsesUserDataFolder() {
        // A program folder that cannot be written (here: one that is not there at all).
        QTemporaryDir home;
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        const QString dataHome = home.filePath(QStringLiteral("share"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        const QString chosen = chooseDataFolder(home.filePath(QStringLiteral("no/such/bin")));
        // Put back before the first comparison, because a failing QCOMPARE returns at once. A null
        // array means the variable was not set, which differs from set but empty.
        if (saved.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", saved);

        QCOMPARE(chosen, dataHome + QStringLiteral("/Kartolino"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(chosen).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        // The mask drops the file type bits; 0700 leaves the folder to its owner alone.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }

    void standardButtonsSpeakGerman() {
        QVERIFY(installGermanQtTranslation());
        QVERIFY(installGermanQtTranslation()); // a second call changes nothing
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("t"), QStringLiteral("x"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ok);
        // Removes the mnemonic mark, so "&Ja" compares as "Ja".
        const auto shown = [&](QMessageBox::StandardButton b) {
            return box.button(b)->text().remove(QLatin1Char('&'));
        };
        QCOMPARE(shown(QMessageBox::Yes), QStringLiteral("Ja"));
        QCOMPARE(shown(QMessageBox::No), QStringLiteral("Nein"));
        QCOMPARE(shown(QMessageBox::Cancel), QStringLiteral("Abbrechen"));
        QCOMPARE(shown(QMessageBox::Ok), QStringLiteral("OK"));
    }
};

QTEST_MAIN(TestPlatform)
#include "test_platform.moc"
