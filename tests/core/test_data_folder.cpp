// Where the data lives: beside the program when that folder can be written, else in the user's
// data folder, made for the user alone.

#include "core/data_folder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace kartolino;

class TestDataFolder : public QObject {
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
        if (saved.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", saved);

        QCOMPARE(chosen, dataHome + QStringLiteral("/Kartolino"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(chosen).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }
};

QTEST_GUILESS_MAIN(TestDataFolder)
#include "test_data_folder.moc"
