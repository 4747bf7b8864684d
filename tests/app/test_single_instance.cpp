// One copy per session: the lock in-process, and real copies of the program.

#include "single_instance.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kartolino;

namespace {

const QByteArray Refusal = QStringLiteral("Kartolino ist bereits geöffnet").toUtf8();

// Whether some process holds the lock file: our own try must fail with EWOULDBLOCK.
bool lockIsHeld(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void lockInProcess() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kartolino.lock"));
        const InstanceLock first = acquireSingleInstanceLock(path);
        QCOMPARE(first.state, InstanceLockState::Acquired);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QVERIFY(::fcntl(first.fd, F_GETFD) & FD_CLOEXEC);

        QCOMPARE(acquireSingleInstanceLock(path).state, InstanceLockState::HeldByOther);
        ::close(first.fd); // what the kernel does when the first copy ends
        const InstanceLock again = acquireSingleInstanceLock(path);
        QCOMPARE(again.state, InstanceLockState::Acquired);
        ::close(again.fd);
    }

    void symbolicLinkIsNotFollowed() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("elsewhere"));
        const QString link = dir.filePath(QStringLiteral("kartolino.lock"));
        QVERIFY(QFile::link(target, link));
        QCOMPARE(acquireSingleInstanceLock(link).state, InstanceLockState::Unavailable);
        QVERIFY(!QFile::exists(target));
    }

    void missingFolderMeansNoLock() {
        QCOMPARE(acquireSingleInstanceLock(QStringLiteral("/nonexistent-kartolino-dir/kartolino.lock")).state,
                 InstanceLockState::Unavailable);
    }

    void lockPathFollowsRuntimeFolder() {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", "/run/user/4711");
        QCOMPARE(singleInstanceLockPath(), QStringLiteral("/run/user/4711/kartolino.lock"));
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(singleInstanceLockPath(), QStringLiteral("/tmp/kartolino-%1.lock").arg(::getuid()));
        if (!saved.isNull())
            qputenv("XDG_RUNTIME_DIR", saved);
    }

    void secondCopyIsRefusedUntilFirstEnds() {
        const QString program = qEnvironmentVariable("KARTOLINO_PROGRAM");
        if (program.isEmpty() || !QFile::exists(program))
            QSKIP("KARTOLINO_PROGRAM does not name the built program");
        QTemporaryDir runtime;
        QTemporaryDir folder; // the program's copy keeps its data beside itself, out of the build tree
        const QString copy = folder.filePath(QStringLiteral("kartolino"));
        QVERIFY(QFile::copy(program, copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString lockPath = runtime.filePath(QStringLiteral("kartolino.lock"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        auto start = [&](QProcess &p) {
            p.setProcessEnvironment(env);
            p.start(copy, {});
            QVERIFY(p.waitForStarted());
        };

        QProcess first;
        start(first);
        QTRY_VERIFY_WITH_TIMEOUT(lockIsHeld(lockPath), 10000);

        QProcess second;
        start(second);
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += second.readAllStandardError()).contains(Refusal), 10000);
        QCOMPARE(second.state(), QProcess::Running); // its box waits for OK; no window of its own
        second.kill();
        QVERIFY(second.waitForFinished());

        // A crash of the first copy releases the lock with the process.
        first.kill();
        QVERIFY(first.waitForFinished());
        QVERIFY(!lockIsHeld(lockPath));

        QProcess third;
        start(third);
        QTRY_VERIFY_WITH_TIMEOUT(lockIsHeld(lockPath), 10000);
        QTest::qWait(200); // a refusal would be printed at once; give it the chance to show up
        QVERIFY(!third.readAllStandardError().contains(Refusal));
        QCOMPARE(third.state(), QProcess::Running);
        third.kill();
        QVERIFY(third.waitForFinished());
    }
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
