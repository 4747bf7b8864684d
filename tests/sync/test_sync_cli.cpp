// kartolino-cli sync as a real process against Radicale: settings from the window's settings file
// or from options, the password from stdin or the environment, the exit codes and the window's lock.

#include "sync/merge.h"
#include "sync/sync_settings.h"

#include "process_run.h"
#include "radicale_server.h"
#include "record_files.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

using Result = ProcessResult;

} // namespace

class SyncCli : public QObject {
    Q_OBJECT

    QString program;
    std::unique_ptr<RadicaleServer> server;
    std::unique_ptr<QTemporaryDir> data, config, runtime;
    QProcessEnvironment env;

    Result cli(const QStringList &args, const QByteArray &input = {},
               const QProcessEnvironment *environment = nullptr) {
        return runProcess(program, args + QStringList{u"--data"_qs, data->path()},
                          environment ? *environment : env, 120000, input);
    }
    // What the window's sync dialog shows as "Letzte Synchronisation".
    sync::LastSync lastSync() const {
        QSettings settings(config->filePath(u"Kartolino/Kartolino.conf"_qs), QSettings::IniFormat);
        return sync::LastSync::load(settings);
    }
    QStringList serverOptions() const {
        return {u"--server"_qs, server->baseUrl().toString(), u"--user"_qs,
                server->user(), u"--address-book"_qs,         server->bookUrl().toString()};
    }

private slots:
    void initTestCase() {
        program = qEnvironmentVariable("KARTOLINO_CLI");
        QVERIFY2(QFile::exists(program), "KARTOLINO_CLI does not name the built kartolino-cli");
        QString error;
        server = RadicaleServer::started(&error);
        QVERIFY2(server, qPrintable(error));
    }
    void init() {
        data = std::make_unique<QTemporaryDir>();
        config = std::make_unique<QTemporaryDir>();
        runtime = std::make_unique<QTemporaryDir>();
        env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_qs, config->path());
        env.insert(u"XDG_RUNTIME_DIR"_qs, runtime->path());
        env.insert(u"KARTOLINO_CODEPAGE"_qs, u"1252"_qs);
        env.remove(u"KARTOLINO_SYNC_PASSWORD"_qs);
        for (const QString &name : server->cards().keys())
            server->remove(name);
    }

    void syncFromOptionsAndFromSettings() {
        QCOMPARE(cli({u"add"_qs, u"--name"_qs, u"Anna"_qs, u"--telefon"_qs, u"030 1"_qs}).exitCode, 0);
        const Result first =
            cli(QStringList{u"sync"_qs, u"--password-stdin"_qs} + serverOptions(), "geheim\n");
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        QCOMPARE(first.out, u"1 gesendet\n"_qs);
        const QDateTime after = QDateTime::currentDateTimeUtc();
        sync::LastSync last = lastSync();
        QVERIFY(last.ok);
        QCOMPARE(last.result, u"Synchronisiert: 1 gesendet"_qs);
        QVERIFY2(qAbs(last.when.secsTo(after)) < 120, qPrintable(last.when.toString(Qt::ISODate)));
        QCOMPARE(server->cards().size(), 1);
        QCOMPARE(sync::readRemoteCard(server->cards().first(), westernCodePage()).contact.Telefon,
                 u"030 1"_qs);

        // The window's settings (~/.config/Kartolino/Kartolino.conf) and the environment's password.
        {
            QSettings settings(config->filePath(u"Kartolino/Kartolino.conf"_qs), QSettings::IniFormat);
            settings.setValue(u"Sync/server"_qs, server->baseUrl());
            settings.setValue(u"Sync/user"_qs, server->user());
            settings.setValue(u"Sync/addressBook"_qs, server->bookUrl());
        }
        QCOMPARE(server->put(u"b.vcf"_qs,
                             "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:b\r\nFN:Bert\r\nEMAIL:bert@x.de\r\n"
                             "EMAIL:b2@x.de\r\nEND:VCARD\r\n"),
                 201);
        QProcessEnvironment withPassword = env;
        withPassword.insert(u"KARTOLINO_SYNC_PASSWORD"_qs, u"geheim"_qs);
        const Result second = cli({u"sync"_qs}, {}, &withPassword);
        QVERIFY2(second.exitCode == 0, qPrintable(second.err));
        QCOMPARE(second.out.split(u'\n').front(), u"1 empfangen"_qs);
        const Result shown = cli({u"show"_qs, u"Bert"_qs});
        QVERIFY2(shown.out.contains(u"bert@x.de"_qs) && shown.out.contains(u"E-Mail 2: b2@x.de"_qs),
                 qPrintable(shown.out));
        QCOMPARE(cli({u"sync"_qs}, {}, &withPassword).out, u"Nichts zu tun\n"_qs);
    }

    void failuresAndTheirExitCodes() {
        QCOMPARE(cli({u"add"_qs, u"--name"_qs, u"Anna"_qs}).exitCode, 0);
        const Result wrong =
            cli(QStringList{u"sync"_qs, u"--password-stdin"_qs} + serverOptions(), "falsch\n");
        QCOMPARE(wrong.exitCode, 1);
        QVERIFY2(wrong.err.contains(u"Passwort"_qs), qPrintable(wrong.err));
        const sync::LastSync refused = lastSync();
        QVERIFY(!refused.ok && refused.when.isValid());
        QVERIFY2(refused.result.startsWith(u"fehlgeschlagen: "_qs) && refused.result.contains(u"Passwort"_qs),
                 qPrintable(refused.result));
        const Result noPassword = cli(QStringList{u"sync"_qs} + serverOptions());
        QCOMPARE(noPassword.exitCode, 1);
        QVERIFY2(noPassword.err.contains(u"KARTOLINO_SYNC_PASSWORD"_qs), qPrintable(noPassword.err));
        // Nobody listens on that port: a network error.
        const QString closed = u"http://127.0.0.1:%1/anna/kontakte/"_qs.arg(RadicaleServer::freePort());
        const Result down =
            cli({u"sync"_qs, u"--password-stdin"_qs, u"--server"_qs, closed, u"--user"_qs, u"anna"_qs},
                "geheim\n");
        QCOMPARE(down.exitCode, 2);
        QVERIFY2(down.err.contains(u"Verbindung abgelehnt"_qs), qPrintable(down.err));
        // Neither Qt's English nor its complaints reach the user.
        QVERIFY2(!down.err.contains(u"Connection"_qs) && !down.err.contains(u"QIODevice"_qs),
                 qPrintable(down.err));
        const Result plain =
            cli({u"sync"_qs, u"--password-stdin"_qs, u"--server"_qs, u"http://example.org/"_qs}, "geheim\n");
        QCOMPARE(plain.exitCode, 1);
        QVERIFY2(plain.err.contains(u"unverschlüsselt"_qs), qPrintable(plain.err));
        QVERIFY(server->cards().isEmpty());
        QVERIFY(cli({u"sync"_qs, u"--help"_qs}).out.contains(u"--password-stdin"_qs));
    }

    // A server that lost every card would empty the book: nothing changes without --force-delete.
    void emptiedServerNeedsForceDelete() {
        for (const QString &name : {u"Anna"_qs, u"Bert"_qs, u"Carl"_qs})
            QCOMPARE(cli({u"add"_qs, u"--name"_qs, name}).exitCode, 0);
        QCOMPARE(cli(QStringList{u"sync"_qs, u"--password-stdin"_qs} + serverOptions(), "geheim\n").exitCode,
                 0);
        for (const QString &name : server->cards().keys())
            QCOMPARE(server->remove(name), 200);
        const QByteArray stateBefore = [&] {
            QFile f(data->filePath(u"Records.sync"_qs));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        const Result refused =
            cli(QStringList{u"sync"_qs, u"--password-stdin"_qs} + serverOptions(), "geheim\n");
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(u"3 von 3 Kontakten hier löschen"_qs) &&
                     refused.err.contains(u"--force-delete"_qs),
                 qPrintable(refused.err));
        QCOMPARE(cli({u"list"_qs}).out, u"Anna\nBert\nCarl\n"_qs);
        QFile state(data->filePath(u"Records.sync"_qs));
        QVERIFY(state.open(QIODevice::ReadOnly));
        QCOMPARE(state.readAll(), stateBefore);

        const Result forced =
            cli(QStringList{u"sync"_qs, u"--password-stdin"_qs, u"--force-delete"_qs} + serverOptions(),
                "geheim\n");
        QVERIFY2(forced.exitCode == 0, qPrintable(forced.err));
        QCOMPARE(forced.out, u"3 hier gelöscht\n"_qs);
        QCOMPARE(cli({u"list"_qs}).out, QString());

        // A sync that changes nothing here leaves the last change as the one to take back.
        QCOMPARE(cli(QStringList{u"sync"_qs, u"--password-stdin"_qs} + serverOptions(), "geheim\n").exitCode,
                 0);
        // The sync's deletions are one change: undo brings all three back, not just the last add.
        const Result undone = cli({u"undo"_qs});
        QVERIFY2(undone.exitCode == 0, qPrintable(undone.err));
        QCOMPARE(cli({u"list"_qs}).out, u"Anna\nBert\nCarl\n"_qs);
    }

    // Where the undo file cannot be written, a sync that changes something here still does and
    // says that it cannot be taken back; one that changes nothing here says nothing of it.
    void undoFileThatCannotBeWritten() {
        for (const QString &name : {u"Anna"_qs, u"Bert"_qs, u"Carl"_qs})
            QCOMPARE(cli({u"add"_qs, u"--name"_qs, name}).exitCode, 0);
        const QStringList sync =
            QStringList{u"sync"_qs, u"--password-stdin"_qs, u"--force-delete"_qs} + serverOptions();
        QCOMPARE(cli(sync, "geheim\n").exitCode, 0);
        const QString undo = data->filePath(u"Records.dat.undo"_qs);
        QVERIFY(QFile::remove(undo));
        QVERIFY(QDir().mkdir(undo));

        const Result unchanged = cli(sync, "geheim\n");
        QVERIFY2(unchanged.exitCode == 0, qPrintable(unchanged.err));
        QVERIFY2(!unchanged.err.contains(u"undo"_qs), qPrintable(unchanged.err));

        QCOMPARE(server->remove(server->cards().keys().first()), 200);
        const Result changed = cli(sync, "geheim\n");
        QVERIFY2(changed.exitCode == 0, qPrintable(changed.err));
        QVERIFY2(changed.err.contains(u"kann nicht mit „undo“ zurückgenommen werden"_qs),
                 qPrintable(changed.err));
        QCOMPARE(changed.out, u"1 hier gelöscht\n"_qs);
        QCOMPARE(cli({u"list"_qs}).out.count(u'\n'), 2);
    }

    // The window's one-per-session lock does not stop a sync from the command line; another
    // change of the same data file under way does (after the tool's wait), and nothing is synced.
    void locks() {
        QCOMPARE(cli({u"add"_qs, u"--name"_qs, u"Anna"_qs}).exitCode, 0);
        QProcess holder;
        holder.start(u"flock"_qs, {data->filePath(u"Records.dat.lock"_qs), u"sh"_qs, u"-c"_qs,
                                   u"echo gesperrt; exec cat >/dev/null"_qs});
        QVERIFY2(holder.waitForStarted(), "flock from util-linux is missing");
        QByteArray said;
        while (!said.contains("gesperrt") && holder.waitForReadyRead(10000))
            said += holder.readAllStandardOutput();
        const Result refused =
            cli(QStringList{u"sync"_qs, u"--password-stdin"_qs} + serverOptions(), "geheim\n");
        QCOMPARE(refused.exitCode, 3);
        QVERIFY2(refused.err.contains(u"Eine andere Änderung an dieser Datendatei"_qs),
                 qPrintable(refused.err));
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        QVERIFY(!QFile::exists(data->filePath(u"Records.sync"_qs)));

        QProcess window;
        window.start(u"flock"_qs, {runtime->filePath(u"kartolino.lock"_qs), u"sh"_qs, u"-c"_qs,
                                   u"echo gesperrt; exec cat >/dev/null"_qs});
        QVERIFY(window.waitForStarted());
        said.clear();
        while (!said.contains("gesperrt") && window.waitForReadyRead(10000))
            said += window.readAllStandardOutput();
        const Result synced =
            cli(QStringList{u"sync"_qs, u"--password-stdin"_qs} + serverOptions(), "geheim\n");
        QVERIFY2(synced.exitCode == 0, qPrintable(synced.err));
        window.closeWriteChannel();
        QVERIFY(window.waitForFinished());
        QVERIFY(QFile::exists(data->filePath(u"Records.sync"_qs)));
    }
};

QTEST_GUILESS_MAIN(SyncCli)
#include "test_sync_cli.moc"
