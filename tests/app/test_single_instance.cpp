// One copy per session: the lock in-process, and real copies of the program.

#include "core/single_instance.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace kartolino;

namespace {

const QByteArray Refusal = QStringLiteral("Kartolino ist bereits geöffnet").toUtf8();

// The process that holds the lock file's flock, as the kernel lists it in /proc/locks, or 0 when
// none does. It only looks: taking the lock to test it would refuse a copy starting just then.
qint64 lockHolder(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return -1;
    // "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF", numbers of the device in
    // hex; a waiting lock has "->" after the number and holds nothing.
    const QByteArray file = QString::asprintf("%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                                              static_cast<unsigned long long>(info.st_ino))
                                .toLatin1();
    for (QByteArray line = locks.readLine(); !line.isEmpty(); line = locks.readLine()) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[5] == file)
            return fields[4].toLongLong();
    }
    return 0;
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

        QCOMPARE(lockHolder(path), QCoreApplication::applicationPid());

        QCOMPARE(acquireSingleInstanceLock(path).state, InstanceLockState::HeldByOther);
        ::close(first.fd); // what the kernel does when the first copy ends
        QCOMPARE(lockHolder(path), 0);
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

        QVERIFY2(QFile(QStringLiteral("/proc/locks")).open(QIODevice::ReadOnly),
                 "/proc/locks is not readable");
        QProcess first;
        start(first);
        QTRY_COMPARE_WITH_TIMEOUT(lockHolder(lockPath), first.processId(), 10000);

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
        QCOMPARE(lockHolder(lockPath), 0);

        QProcess third;
        start(third);
        QTRY_COMPARE_WITH_TIMEOUT(lockHolder(lockPath), third.processId(), 10000);
        QTest::qWait(200); // a refusal would be printed at once; give it the chance to show up
        QVERIFY(!third.readAllStandardError().contains(Refusal));
        QCOMPARE(third.state(), QProcess::Running);
        third.kill();
        QVERIFY(third.waitForFinished());
    }
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
