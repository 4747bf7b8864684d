#pragma once
// Runs a program as a real process and keeps what it printed: the command-line tests run
// kartolino-cli this way.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kartolino::test {

struct ProcessResult {
    int exitCode = -1; // -1: the process did not end normally within the time
    QString out;
    QString err;
};

// The program with its arguments and environment, `input` on its standard input; killed after
// `timeoutMs` (exitCode -1 then, with a warning naming the command).
inline ProcessResult runProcess(const QString &program, const QStringList &args,
                                const QProcessEnvironment &environment, int timeoutMs,
                                const QByteArray &input = {}) {
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    ProcessResult r;
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished();
        qWarning("%s %s did not end normally", qPrintable(program), qPrintable(args.join(u' ')));
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace kartolino::test
