// Many writers on one data file, as real processes: the data file's lock queues them whatever
// session they run in, a change killed with SIGKILL at a random moment leaves the old file or the
// new one byte for byte, and a file the user may only read is read without write access.

#include "core/contact.h"
#include "store/record.h"

#include "cli_fixture.h"
#include "process_run.h"
#include "record_files.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace kartolino;
using namespace kartolino::test;

namespace {

QList<Contact> people(int count, const QString &prefix) {
    QList<Contact> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        Contact c = contact(QStringLiteral("%1 %2").arg(prefix).arg(i, 6, 10, QLatin1Char('0')),
                            QStringLiteral("030 %1").arg(i));
        c.Anschrift = QStringLiteral("Weg %1\r\n10115 Berlin").arg(i);
        out << c;
    }
    return out;
}

QByteArray vcards(int count, const QString &prefix) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:%1 %2\r\nTEL:0%2\r\nEMAIL:p%2@example.org\r\n"
                              "END:VCARD\r\n")
                   .arg(prefix)
                   .arg(i)
                   .toUtf8();
    return out;
}

// Holds an flock on `path` in this process until it is released (a second open of the file is
// a lock of its own, as another program's would be).
class LockHolder {
public:
    explicit LockHolder(const QString &path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
    }
    ~LockHolder() { release(); }
    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool held_ = false;
};

} // namespace

class TestCliWriters : public QObject, CliFixture {
    Q_OBJECT

    QString dataLockPath() const { return dataPath() + QStringLiteral(".lock"); }
    QStringList withData(const QStringList &args) const { return args + QStringList{"--data", dir->path()}; }
    ProcessResult cli(const QStringList &args, int timeoutMs = 60000) {
        return runProcess(program, withData(args), env, timeoutMs);
    }

    // Starts a command, kills it with SIGKILL after `delayUs`, and waits for it.
    void killAfter(const QStringList &args, int delayUs) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, withData(args));
        QVERIFY(p.waitForStarted());
        QThread::usleep(static_cast<unsigned long>(delayUs));
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(60000);
    }

    // Whole-process time of a command on a fresh copy of `before`.
    qint64 durationUs(const QByteArray &before, const QStringList &args) {
        writeFile(dataPath(), before);
        QElapsedTimer timer;
        timer.start();
        const ProcessResult r = cli(args);
        if (r.exitCode != 0)
            qWarning("%s", qPrintable(r.err));
        return timer.nsecsElapsed() / 1000;
    }

private slots:
    void initTestCase() { QVERIFY2(findProgram(), "KARTOLINO_CLI does not name the built kartolino-cli"); }
    void init() { QVERIFY(setUp()); }

    // Adds at once from two login sessions (a terminal and a cron job without XDG_RUNTIME_DIR):
    // each waits for the one before it, and every one is in the file.
    void writersQueueAcrossSessions() {
        QVERIFY(writeRecordFile(dataPath(), people(5, "Alt")));
        QTemporaryDir session;
        QVERIFY(session.isValid());
        QProcessEnvironment terminal = env;
        terminal.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.path());
        QProcessEnvironment cron = env;
        cron.remove(QStringLiteral("XDG_RUNTIME_DIR"));

        constexpr int Writers = 24;
        std::vector<std::unique_ptr<QProcess>> running;
        for (int i = 0; i < Writers; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(i % 2 ? cron : terminal);
            p->start(program, withData({"add", "--name", QStringLiteral("Neu %1").arg(i), "--telefon",
                                        QString::number(i)}));
            running.push_back(std::move(p));
        }
        for (int i = 0; i < Writers; ++i) {
            QProcess &p = *running[std::size_t(i)];
            QVERIFY(p.waitForFinished(60000));
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                     qPrintable(QStringLiteral("writer %1: %2").arg(i).arg(err)));
        }
        const QList<Contact> records = readRecordFile(dataPath());
        QCOMPARE(fileBytes(dataPath()).size(), qsizetype((5 + Writers) * RecordSize));
        QStringList names;
        for (const Contact &c : records)
            names << c.Name;
        for (int i = 0; i < Writers; ++i)
            QVERIFY2(names.contains(QStringLiteral("Neu %1").arg(i)), qPrintable(names.join(u',')));
    }

    // A writer that finds the lock taken waits, says so after a second, and writes once it is
    // free; one that waits in vain changes nothing and names the cause.
    void writerWaitsForTheLock() {
        QVERIFY(writeRecordFile(dataPath(), people(2, "Alt")));
        {
            LockHolder holder(dataLockPath());
            QVERIFY(holder.held());
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(program, withData({"add", "--name", "Wartend"}));
            QVERIFY(p.waitForStarted());
            QThread::msleep(1600);
            QCOMPARE(p.state(), QProcess::Running);
            holder.release();
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 0);
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QVERIFY2(err.contains(QStringLiteral("Warte auf eine andere Änderung")), qPrintable(err));
        }
        QCOMPARE(readRecordFile(dataPath()).size(), 3);

        const QByteArray before = fileBytes(dataPath());
        LockHolder holder(dataLockPath());
        QVERIFY(holder.held());
        const ProcessResult refused = cli({"delete", "Wartend"});
        QCOMPARE(refused.exitCode, 3);
        QVERIFY2(refused.err.contains(QStringLiteral("Eine andere Änderung an dieser Datendatei läuft gerade")),
                 qPrintable(refused.err));
        QCOMPARE(fileBytes(dataPath()), before);
    }

    // A change of another data folder is not held up by this one's lock.
    void otherFoldersDoNotBlock() {
        QTemporaryDir other;
        QVERIFY(other.isValid());
        LockHolder otherFolder(QFileInfo(other.path()).canonicalFilePath() + QStringLiteral("/Records.dat.lock"));
        QVERIFY(otherFolder.held());

        const ProcessResult added = cli({"add", "--name", "Anna"}, 8000);
        QVERIFY2(added.exitCode == 0, qPrintable(added.err));
        QCOMPARE(readRecordFile(dataPath()).size(), 1);
    }

    // A symbolic link to the data file shares its lock: a writer through the link waits too.
    void linkedDataFileSharesTheLock() {
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString target = elsewhere.filePath(QStringLiteral("kontakte.dat"));
        QVERIFY(writeRecordFile(target, people(1, "Alt")));
        QVERIFY(QFile::link(target, dataPath()));
        LockHolder holder(target + QStringLiteral(".lock"));
        QVERIFY(holder.held());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, withData({"add", "--name", "Durch den Link"}));
        QVERIFY(p.waitForStarted());
        QThread::msleep(500);
        QCOMPARE(p.state(), QProcess::Running);
        holder.release();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(readRecordFile(target).size(), 2);
        QVERIFY(QFileInfo(dataPath()).isSymLink());
    }

    // SIGKILL at seeded random moments during an import, a delete and an edit: afterwards (once
    // a reader has opened the file) it is the old file or the new one, byte for byte, and no
    // listed name is empty.
    void killedChangesLeaveOldOrNew_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("change");
        const QByteArray base = [] {
            QByteArray bytes;
            for (const Contact &c : people(5000, "Alt"))
                bytes += recordBytes(c);
            return bytes;
        }();
        QTest::newRow("import") << base << QStringList{"import", "@cards"};
        QByteArray big;
        for (const Contact &c : people(40000, "Alt"))
            big += recordBytes(c);
        QTest::newRow("delete") << big << QStringList{"delete", "Alt 000007"};
        QTest::newRow("edit") << base << QStringList{"edit", "Alt 004000", "--anschrift", "Neuer Weg 2\n20095 Hamburg"};
    }
    void killedChangesLeaveOldOrNew() {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, change);
        const QString cards = dir->filePath(QStringLiteral("neu.vcf"));
        QVERIFY(writeFile(cards, vcards(10000, QStringLiteral("Neu"))));
        change.replaceInStrings(QStringLiteral("@cards"), cards);

        const qint64 full = durationUs(before, change);
        const QByteArray after = fileBytes(dataPath());
        QVERIFY(after != before && !after.isEmpty());

        QRandomGenerator random(20261216);
        int sawOld = 0, sawNew = 0;
        for (int round = 0; round < 8; ++round) {
            QVERIFY(writeFile(dataPath(), before));
            killAfter(change, int(random.bounded(quint32(std::max<qint64>(full * 6 / 5, 1000)))));
            // The next reader undoes what the killed change left half done.
            const ProcessResult listed = cli({"list"});
            QCOMPARE(listed.exitCode, 0);
            QVERIFY2(!listed.out.contains(QStringLiteral("\n\n")) && !listed.out.startsWith(u'\n'),
                     "an empty name is listed");
            const QByteArray now = fileBytes(dataPath());
            QVERIFY2(now == before || now == after,
                     qPrintable(QStringLiteral("round %1: %2 bytes, neither old (%3) nor new (%4)")
                                    .arg(round)
                                    .arg(now.size())
                                    .arg(before.size())
                                    .arg(after.size())));
            (now == before ? sawOld : sawNew)++;
            QVERIFY(!QFile::exists(dataPath() + QStringLiteral(".journal")));
        }
        qInfo("old %d, new %d", sawOld, sawNew);
    }

    // A file the user may read but not write (in a folder they may not write either) is listed
    // and exported; a change is refused with the reason, and nothing changes.
    void readOnlyFileIsRead() {
        QVERIFY(writeRecordFile(dataPath(), people(3, "Alt")));
        const QByteArray before = fileBytes(dataPath());
        QStringList prefix;
        QString exe = program;
        QTemporaryDir programCopy;
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadOther | QFileDevice::ExeOther;
        if (::geteuid() == 0) {
            // Root may write anything: the user without rights is "nobody", running a copy of the
            // program where nobody may run it (the build may lie in a folder only root enters).
            QVERIFY(programCopy.isValid());
            QVERIFY(QFile::setPermissions(programCopy.path(), open));
            const QString copy = programCopy.filePath(QStringLiteral("kartolino-cli"));
            QVERIFY(QFile::copy(program, copy));
            QVERIFY(QFile::setPermissions(copy, open));
            QVERIFY(QFile::setPermissions(dir->path(), open));
            QVERIFY(QFile::setPermissions(dataPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ReadOther));
            prefix = {"-u", "nobody", "--", copy};
            exe = QStringLiteral("runuser");
        } else {
            QVERIFY(QFile::setPermissions(dataPath(), QFileDevice::ReadOwner));
            QVERIFY(QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        const auto run = [&](const QStringList &args) { return runProcess(exe, prefix + withData(args), env, 30000); };
        const ProcessResult listed = run({"list"});
        QVERIFY2(listed.exitCode == 0, qPrintable(listed.err));
        QCOMPARE(listed.out, QStringLiteral("Alt 000000\nAlt 000001\nAlt 000002\n"));
        const ProcessResult shown = run({"show", "Alt 000001"});
        QVERIFY2(shown.exitCode == 0, qPrintable(shown.err));
        const ProcessResult refused = run({"edit", "Alt 000001", "--telefon", "1"});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains(QStringLiteral("verweigert")) || refused.err.contains(QStringLiteral("Sperrdatei")),
                 qPrintable(refused.err));
        QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(fileBytes(dataPath()), before);
    }
};

QTEST_GUILESS_MAIN(TestCliWriters)
#include "test_cli_writers.moc"
