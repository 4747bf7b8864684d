// kartolino-cli and the files it is given: targets that are no regular file, paths whose bytes are
// not UTF-8, and the German reason of every file error. Run as a real process with the arguments
// as raw bytes, as a shell hands them over.

#include "record_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Spawns the program with exact argument bytes and compares its exit code, its two output streams
// and the files it leaves with what each case expects. Before each case init() builds fresh
// scratch folders, a data file with the one contact Anna, and the environment that the child
// inherits through environ. runRaw() starts the child, waits for it and hands back a Run; typeOf()
// and bytesOf() then look at the disk through system calls, so that no path has to pass through a
// QString. The table-driven tests make their files first, run once and check afterwards.
extern char **environ;

using namespace kartolino;
using namespace kartolino::test;

namespace {

// What one process left behind. exitCode stays -1 when the program could not be started or was
// ended by a signal, so it cannot match an expected 0 or 2.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Reads from the current position to the end of the file. The caller keeps ownership of fd and
// closes it.
QByteArray readAll(int fd) {
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal may interrupt read() before any byte arrives; that is neither an end nor a
        // failure, so the read is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and a negative value a real error; both return the bytes
        // collected so far.
        if (n <= 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

// The program with these argument bytes; standard output and error through files, so that neither
// pipe can fill up while the other is read.
Run runRaw(const QByteArray &program, const QList<QByteArray> &args, const QByteArray &scratch) {
    Run run;
    // The two names are the same for every run in a scratch folder, so a later run overwrites the
    // output of the one before.
    const QByteArray outPath = scratch + "/stdout", errPath = scratch + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty standard input: a child that reads from it gets end of file at once instead of
    // waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // O_TRUNC matters where a test runs the program several times: without it, the tail of a
    // longer earlier output would remain behind a shorter new one.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn wants writable char pointers, so the arguments are copied into a list of our
    // own. By convention the program path comes first, as argv[0].
    QList<QByteArray> all{program};
    all << args;
    // The pointers refer to the buffers inside all, which must neither change nor go out of scope
    // before posix_spawn has returned.
    std::vector<char *> argv;
    for (QByteArray &a : all)
        argv.push_back(a.data());
    // The argument vector has no length of its own; the null pointer ends it.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno. Passing environ hands
    // over the variables that init() has set in this process.
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    // Only an interrupted wait is repeated. The child has ended once this loop is over, so its
    // output files are complete when they are read below.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // WEXITSTATUS has a meaning only after a normal exit; after a signal exitCode keeps its -1,
    // while the output is still collected.
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    // Each file is paired with the member that receives it. A file that cannot be opened leaves
    // its member empty.
    for (auto [path, into] : {std::pair{outPath, &run.out}, std::pair{errPath, &run.err}}) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            *into = readAll(fd);
            ::close(fd);
        }
    }
    return run;
}

// The file type bits of the mode, or 0 when the path cannot be examined. With follow set to false
// lstat() looks at the link itself, so a link that was replaced by a regular file shows up as a
// changed type.
mode_t typeOf(const QByteArray &path, bool follow = true) {
    struct stat info {};
    const int rc = follow ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info);
    return rc == 0 ? (info.st_mode & S_IFMT) : 0;
}

// The whole file, or nothing when it cannot be opened, so a search for expected text in a missing
// file fails the test.
QByteArray bytesOf(const QByteArray &path) {
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        bytes = readAll(fd);
        ::close(fd);
    }
    return bytes;
}

} // namespace

// init() replaces the three folders before every test function and every data row, so no case sees
// the files of another.
class TestCliFiles : public QObject {
    Q_OBJECT

    QByteArray program;
    std::unique_ptr<QTemporaryDir> dir;     // scratch: the data folder and the files
    std::unique_ptr<QTemporaryDir> runtime; // XDG_RUNTIME_DIR, the window's lock
    std::unique_ptr<QTemporaryDir> output;  // the process's captured output

    // Joins raw bytes instead of QStrings: a name such as caf\xe9 is not valid UTF-8 and would not
    // survive the way through a QString.
    QByteArray at(const QByteArray &name) const { return QFile::encodeName(dir->path()) + '/' + name; }
    // Appends the scratch data folder to the arguments. Rows that need another data folder call
    // runRaw() directly.
    Run cli(const QList<QByteArray> &args) {
        return runRaw(program, args + QList<QByteArray>{"--data", QFile::encodeName(dir->path())},
                      QFile::encodeName(output->path()));
    }

private slots:
    void initTestCase() {
        program = QFile::encodeName(qEnvironmentVariable("KARTOLINO_CLI"));
        // An unset variable gives an empty name, which does not exist either. A failure here keeps
        // QtTest from running the test functions at all.
        QVERIFY2(QFile::exists(QFile::decodeName(program)),
                 "KARTOLINO_CLI does not name the built kartolino-cli");
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        runtime = std::make_unique<QTemporaryDir>();
        output = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid() && runtime->isValid() && output->isValid());
        // These variables are set in the test process itself; the child receives them through
        // environ in runRaw().
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
        qputenv("LC_ALL", "de_DE.UTF-8");
        // A value left over from the shell that starts the tests must not reach the child.
        qunsetenv("KARTOLINO_CODEPAGE");
        QVERIFY(writeRecordFile(QFile::decodeName(at("Records.dat")), {contact(u"Anna"_qs, u"1"_qs)}));
    }

    // `export --force` replaces a regular file or, through a link, the file it points to; a pipe,
    // a folder or a link to a pipe stays as it is, and the reason says what it is.
    void exportReplacesOnlyRegularFiles_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        // An empty reason belongs to a successful export, where the test looks at the written card
        // instead.
        QTest::newRow("regular file") << QByteArray("datei.vcf") << 0 << "";
        QTest::newRow("link to a regular file") << QByteArray("link-datei.vcf") << 0 << "";
        QTest::newRow("pipe") << QByteArray("pipe") << 2 << "ist eine Pipe (FIFO) und wird nicht ersetzt";
        QTest::newRow("link to a pipe")
            << QByteArray("link-pipe") << 2 << "ist eine Pipe (FIFO) und wird nicht ersetzt";
        QTest::newRow("folder") << QByteArray("ordner") << 2 << "ist ein Ordner und wird nicht ersetzt";
    }
    void exportReplacesOnlyRegularFiles() {
        QFETCH(QByteArray, target);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        // The temporary QFile creates an empty file and closes it at the end of the statement. A
        // later FN:Anna in it can therefore only come from the export.
        QVERIFY(QFile(QFile::decodeName(at("datei.vcf"))).open(QIODevice::WriteOnly));
        QCOMPARE(::mkfifo(at("pipe").constData(), 0600), 0);
        QCOMPARE(::mkdir(at("ordner").constData(), 0700), 0);
        // The link targets are relative and resolve inside the scratch folder, next to the links.
        QCOMPARE(::symlink("datei.vcf", at("link-datei.vcf").constData()), 0);
        QCOMPARE(::symlink("pipe", at("link-pipe").constData()), 0);
        // Taken before the run and without following links, to be compared with the type
        // afterwards.
        const mode_t before = typeOf(at(target), false);

        const Run r = cli({"export", at(target), "--force"});
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(typeOf(at(target), false), before); // a link stays a link, a pipe a pipe
        if (exitCode == 0) {
            // Both successful rows are checked at datei.vcf: the row with the link must have
            // written through it to this file.
            QVERIFY2(bytesOf(at("datei.vcf")).contains("FN:Anna"), r.err.constData());
        } else {
            QVERIFY2(QString::fromUtf8(r.err).contains(reason), r.err.constData());
            QVERIFY(r.out.isEmpty());
            // Records.dat, datei.vcf, pipe, ordner and the two links make six. QDir::System is
            // needed because QDir does not list a pipe otherwise.
            QCOMPARE(
                QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
                6); // no file left behind
        }
    }

    // Every file error names its cause in German, and a path that is not UTF-8 is the file it names:
    // as the data folder, as the file to import and as the file to export to.
    void fileErrorsAndPathBytes_data() {
        QTest::addColumn<QList<QByteArray>>("args"); // "@" stands for the scratch folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");       // on stderr when it fails, else on stdout
        QTest::addColumn<QByteArray>("checked"); // a file afterwards, below the scratch folder
        QTest::addColumn<QByteArray>("holds");   // ... and bytes it holds
        QTest::addColumn<bool>("needsPermissions");
        using L = QList<QByteArray>;
        QTest::newRow("import a folder")
            << L{"import", "@/ordner", "--data", "@"} << 2
            << u"kann nicht gelesen werden: das ist ein Ordner"_qs << QByteArray() << QByteArray() << false;
        QTest::newRow("import a missing file")
            << L{"import", "@/fehlt.vcf", "--data", "@"} << 2 << u"Datei oder Ordner nicht gefunden"_qs
            << QByteArray() << QByteArray() << false;
        QTest::newRow("import without permission")
            << L{"import", "@/gesperrt.vcf", "--data", "@"} << 2 << u"Zugriff verweigert"_qs << QByteArray()
            << QByteArray() << true;
        QTest::newRow("export into a folder without permission")
            << L{"export", "@/nurlesen/aus.vcf", "--data", "@"} << 2
            << u"kann nicht geschrieben werden: Zugriff verweigert"_qs << QByteArray() << QByteArray()
            << true;
        QTest::newRow("export into a missing folder")
            << L{"export", "@/fehlt/aus.vcf", "--data", "@"} << 2
            << u"kann nicht geschrieben werden: Datei oder Ordner nicht gefunden"_qs << QByteArray()
            << QByteArray() << false;
        // kreis/Records.dat is a link to its own name, so resolving it never reaches a file and
        // the system gives up.
        QTest::newRow("data file a link in a circle")
            << L{"list", "--data", "@/kreis"} << 2 << u"symbolische Verknüpfungen"_qs << QByteArray()
            << QByteArray() << false;
        QTest::newRow("change through a link in a circle")
            << L{"add", "--name", "Bert", "--data", "@/kreis"} << 2 << u"symbolische Verknüpfungen"_qs
            << QByteArray() << QByteArray() << false;
        QTest::newRow("data folder not UTF-8, list")
            << L{"list", "--data", "@/caf\xe9"} << 0 << u"Anna\n"_qs << QByteArray() << QByteArray() << false;
        QTest::newRow("data folder not UTF-8, add")
            << L{"add", "--name", "Bert", "--data", "@/caf\xe9"} << 0 << u"Bert"_qs
            << QByteArray("caf\xe9/Records.dat") << QByteArray("Bert") << false;
        // In UTF-8 the byte e9 opens a three-byte sequence, which the slash cannot continue.
        // Decoding the message therefore shows U+FFFD in its place.
        QTest::newRow("missing data folder not UTF-8")
            << L{"list", "--data", "@/fehlt\xe9"} << 2 << u"fehlt\uFFFD/Records.dat"_qs << QByteArray()
            << QByteArray() << false;
        QTest::newRow("import a file not UTF-8")
            << L{"import", "@/karte\xe9.vcf", "--data", "@"} << 0 << u"1 neu"_qs << QByteArray("Records.dat")
            << QByteArray("Bert") << false;
        QTest::newRow("import a missing file not UTF-8")
            << L{"import", "@/fehlt\xe9.vcf", "--data", "@"} << 2
            << u"fehlt\uFFFD.vcf“ kann nicht gelesen werden: Datei oder Ordner nicht gefunden"_qs
            << QByteArray() << QByteArray() << false;
        QTest::newRow("export to a file not UTF-8")
            << L{"export", "@/aus\xe9.vcf", "--data", "@"} << 0 << u"1 Kontakte nach"_qs
            << QByteArray("aus\xe9.vcf") << QByteArray("FN:Anna") << false;
        QTest::newRow("export into a folder not UTF-8")
            << L{"export", "@/caf\xe9/aus.csv", "--format", "csv", "--data", "@"} << 0
            << u"1 Kontakte nach"_qs << QByteArray("caf\xe9/aus.csv") << QByteArray("Anna;") << false;
    }
    void fileErrorsAndPathBytes() {
        QFETCH(QList<QByteArray>, args);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(QByteArray, checked);
        QFETCH(QByteArray, holds);
        QFETCH(bool, needsPermissions);
        // Mode bits do not stop root, so the rows that rely on a refused access would fail for the
        // wrong reason.
        if (needsPermissions && ::geteuid() == 0)
            QSKIP("root reads and writes whatever the mode says");
        QCOMPARE(::mkdir(at("ordner").constData(), 0700), 0);
        QVERIFY(QFile(QFile::decodeName(at("gesperrt.vcf"))).open(QIODevice::WriteOnly));
        QCOMPARE(::chmod(at("gesperrt.vcf").constData(), 0), 0);
        // Mode 0500 lets the folder be listed and entered, but no new file be created in it.
        QCOMPARE(::mkdir(at("nurlesen").constData(), 0500), 0);
        QCOMPARE(::mkdir(at("kreis").constData(), 0700), 0);
        // The target is relative to kreis itself, which makes the link point to itself and not to
        // the Records.dat one level up.
        QCOMPARE(::symlink("Records.dat", at("kreis/Records.dat").constData()), 0);
        QCOMPARE(::mkdir(at("caf\xe9").constData(), 0700), 0);
        // A hard link gives the same data file a second name below the folder that is not UTF-8,
        // so listing there finds Anna too.
        QCOMPARE(::link(at("Records.dat").constData(), at("caf\xe9/Records.dat").constData()), 0);
        const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bert\r\nEND:VCARD\r\n";
        // Created with open() because the name holds a byte that is not UTF-8; O_EXCL makes the
        // call fail if the file already exists.
        const int fd = ::open(at("karte\xe9.vcf").constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, card.constData(), card.size()), ssize_t(card.size()));
        ::close(fd);

        // Only a leading @ is replaced: @/ordner becomes the scratch path followed by /ordner, and
        // arguments such as --data pass unchanged.
        for (QByteArray &arg : args)
            if (arg.startsWith('@'))
                arg = QFile::encodeName(dir->path()) + arg.mid(1);
        const Run r = runRaw(program, args, QFile::encodeName(output->path()));
        ::chmod(at("nurlesen").constData(), 0700);
        QCOMPARE(r.exitCode, exitCode);
        const QString shown = QString::fromUtf8(exitCode == 0 ? r.out : r.err);
        QVERIFY2(shown.contains(said), qPrintable(shown));
        // Fragments of the system's and Qt's English messages, such as "Permission denied". They
        // must be absent from stderr in the successful rows as well.
        for (const char *english : {"denied", "Unknown", "No such", "directory", "Filename", "error"})
            QVERIFY2(!r.err.contains(english), r.err.constData());
        if (!checked.isEmpty())
            QVERIFY2(bytesOf(at(checked)).contains(holds), qPrintable(r.err));
    }

    // Field arguments from a macOS terminal carry decomposed umlauts; they are stored composed,
    // without a note, and a name typed either way finds the entry.
    void decomposedArgumentsAreComposed() {
        // The u is followed by the combining diaeresis U+0308: eight bytes in UTF-8, where the
        // composed Müller has seven.
        const QByteArray decomposed = u"Mu\u0308ller"_qs.toUtf8();
        const Run added = cli({"add", "--name", decomposed, "--anschrift", u"Ko\u0308ln"_qs.toUtf8()});
        QCOMPARE(added.exitCode, 0);
        QVERIFY2(!added.err.contains("Hinweis"), added.err.constData());
        const QList<Contact> stored = readRecordFile(QFile::decodeName(at("Records.dat")));
        // Anna and the new entry. The size is checked before stored[1] is used, since a failed
        // QCOMPARE leaves the function.
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[1].Name, u"Müller"_qs);
        QCOMPARE(stored[1].Anschrift, u"Köln"_qs);
        for (const QByteArray &typed : {decomposed, u"Müller"_qs.toUtf8()}) {
            const Run shown = cli({"show", typed});
            QCOMPARE(shown.exitCode, 0);
            QVERIFY2(shown.out.contains(u"Köln"_qs.toUtf8()), shown.out.constData());
        }
        const Run found = cli({"search", u"Mu\u0308"_qs.toUtf8()});
        QCOMPARE(found.exitCode, 0);
        // Compared as a whole: the decomposed search text finds the composed name, and Anna is not
        // listed.
        QCOMPARE(found.out, u"Müller\n"_qs.toUtf8());
    }
};

// Creates a QCoreApplication only, so the test itself runs without a display. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCliFiles)
#include "test_cli_files.moc"
