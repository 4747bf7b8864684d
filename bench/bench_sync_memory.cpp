// Peak memory of `kartolino-cli sync` as a process of its own, against a Radicale on 127.0.0.1
// holding 1,000 to 100,000 cards, each beside the floor in the same run:
//   SyncMemory/First/N     an empty book's first sync: all N cards listed, fetched, imported
//   SyncMemory/NoChange/N  the next sync, with nothing to do
//   SyncMemory/Empty       (reference) a sync with a server book without cards: what the process
//                          costs before a single card
// peak_rss_mb is the child's own peak resident memory (wait4), card_mb the cards' bytes on the server.
// The wall time includes Radicale's work; the figure here is the memory.

#include "http_call.h"
#include "radicale_server.h"
#include "server_card.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

extern char **environ;

using namespace kartolino::test;

namespace {

QString cliPath() {
    const QString given = qEnvironmentVariable("KARTOLINO_CLI");
    if (!given.isEmpty())
        return given;
    // The build tree: bench/ beside src/cli/.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/cli/kartolino-cli"));
}

struct ChildRun {
    int exitCode = -1;
    double peakRssMb = 0;
};
ChildRun syncProcess(const RadicaleServer &server, const QString &data, const QString &home);

struct Server {
    std::unique_ptr<RadicaleServer> radicale;
    qint64 cardBytes = 0;
};

// One server per size, filled straight into its storage and started once.
Server &serverWith(int count) {
    static std::map<int, Server> servers;
    Server &s = servers[count];
    if (s.radicale)
        return s;
    s.radicale = std::make_unique<RadicaleServer>();
    for (int i = 0; i < count; ++i) {
        const QByteArray c = kartolino::bench::serverCard(i);
        s.cardBytes += c.size();
        s.radicale->writeCardFile(QStringLiteral("bench-%1.vcf").arg(i), c);
    }
    QString error;
    if (!s.radicale->start(&error))
        qFatal("Radicale: %s", qPrintable(error));
    // Radicale builds its caches on the first listing of a large collection, slowly enough on a
    // busy machine to run into the sync's time limits: done once here, before anything is measured,
    // first by a listing that waits as long as it takes, then by a sync.
    if (count > 0) {
        const HttpResult listed = httpCall(
            "REPORT", s.radicale->bookUrl(), s.radicale->user().toUtf8(), s.radicale->password().toUtf8(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:sync-collection xmlns:D=\"DAV:\">"
            "<D:sync-token/><D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop>"
            "</D:sync-collection>",
            {{"Content-Type", "application/xml; charset=utf-8"}, {"Depth", "0"}}, 30 * 60 * 1000);
        if (listed.status != 207)
            qFatal("Radicale: the first listing answered %d", listed.status);
        QTemporaryDir data, home;
        syncProcess(*s.radicale, data.path(), home.path());
    }
    return s;
}

// `kartolino-cli sync` on `data` with the password on its standard input; its own rusage.
ChildRun syncProcess(const RadicaleServer &server, const QString &data, const QString &home) {
    const QByteArray program = QFile::encodeName(cliPath());
    const QList<QByteArray> args{program,
                                 "sync",
                                 "--password-stdin",
                                 "--server",
                                 server.baseUrl().toString().toUtf8(),
                                 "--user",
                                 server.user().toUtf8(),
                                 "--address-book",
                                 server.bookUrl().toString().toUtf8(),
                                 "--data",
                                 QFile::encodeName(data)};
    std::vector<char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);

    QList<QByteArray> env;
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (!entry.startsWith("XDG_CONFIG_HOME=") && !entry.startsWith("XDG_RUNTIME_DIR=") &&
            !entry.startsWith("KARTOLINO_SYNC_PASSWORD="))
            env << entry;
    }
    env << "XDG_CONFIG_HOME=" + QFile::encodeName(home) << "XDG_RUNTIME_DIR=" + QFile::encodeName(home)
        << "KARTOLINO_CODEPAGE=1252";
    std::vector<char *> envp;
    for (const QByteArray &e : env)
        envp.push_back(const_cast<char *>(e.constData()));
    envp.push_back(nullptr);

    int input[2];
    if (pipe(input) != 0)
        qFatal("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    if (spawned != 0)
        qFatal("cannot start %s", program.constData());
    const QByteArray password = server.password().toUtf8() + "\n";
    if (write(input[1], password.constData(), size_t(password.size())) != password.size())
        qFatal("cannot hand over the password");
    close(input[1]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        qFatal("wait4");
    ChildRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakRssMb = double(usage.ru_maxrss) / 1024.0;
    return run;
}

void checked(benchmark::State &state, const ChildRun &run) {
    if (run.exitCode != 0)
        state.SkipWithError("kartolino-cli sync failed");
}

void First(benchmark::State &state) {
    Server &server = serverWith(int(state.range(0)));
    ChildRun run;
    for (auto _ : state) {
        QTemporaryDir data, home;
        run = syncProcess(*server.radicale, data.path(), home.path());
        if (!QFileInfo(data.filePath(QStringLiteral("Records.dat"))).size() && state.range(0) > 0)
            state.SkipWithError("nothing was imported");
    }
    checked(state, run);
    state.counters["peak_rss_mb"] = run.peakRssMb;
    state.counters["card_mb"] = double(server.cardBytes) / (1024.0 * 1024.0);
}

void NoChange(benchmark::State &state) {
    Server &server = serverWith(int(state.range(0)));
    QTemporaryDir data, home;
    checked(state, syncProcess(*server.radicale, data.path(), home.path()));
    ChildRun run;
    for (auto _ : state)
        run = syncProcess(*server.radicale, data.path(), home.path());
    checked(state, run);
    state.counters["peak_rss_mb"] = run.peakRssMb;
    state.counters["card_mb"] = double(server.cardBytes) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (!QFileInfo(cliPath()).isExecutable()) {
        std::fprintf(stderr, "kartolino-cli not found at %s (set KARTOLINO_CLI)\n", qPrintable(cliPath()));
        return 1;
    }
    benchmark::RegisterBenchmark("SyncMemory/Empty", First)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    for (const int count : {1000, 10000, 30000, 100000}) {
        benchmark::RegisterBenchmark("SyncMemory/First", First)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark("SyncMemory/NoChange", NoChange)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
