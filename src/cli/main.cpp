// kartolino-cli: the address book from the command line, on the same core as the window.

#include "cli/commands.h"
#include "cli/commands/print_command.h"
#include "cli/file_access.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace {

// The arguments as the shell gave their bytes (after Qt took its own options out): a path that is
// not UTF-8 stays the path it names, where QCoreApplication::arguments() would lose its bytes.
int runArguments(int argc, char *argv[]) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << kartolino::cli::argumentText(QByteArray(argv[i]));
    return kartolino::cli::run(args, QCoreApplication::applicationDirPath());
}

} // namespace

int main(int argc, char *argv[]) {
    // Printing needs fonts, so a Gui application; every other command starts faster without one.
    if (kartolino::cli::runsPrintCommand(argc, argv)) {
        kartolino::cli::useOffscreenWithoutDisplay();
        QGuiApplication app(argc, argv);
        return runArguments(argc, argv);
    }
    QCoreApplication app(argc, argv);
    return runArguments(argc, argv);
}
