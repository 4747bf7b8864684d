#pragma once
// The subcommands of kartolino-cli and how a command line runs.

#include <QString>
#include <QStringList>

namespace kartolino::cli {

enum ExitCode : int {
    ExitOk = 0,
    ExitUserError = 1, // unknown name, duplicate, bad option, missing argument
    ExitFileError = 2, // the data file is missing or cannot be read or written
    ExitLocked = 3,    // another change of the data file is under way (or happened meanwhile)
};

// Runs one command line (the arguments after the program's name). The data lives in
// chooseDataFolder(programFolder) unless --data names a folder.
int run(const QStringList &args, const QString &programFolder);

} // namespace kartolino::cli
