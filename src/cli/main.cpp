// kartolino-cli: the address book from the command line, on the same core as the window.

#include "cli/commands.h"
#include "cli/print_command.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace {

int runArguments() {
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return kartolino::cli::run(args, QCoreApplication::applicationDirPath());
}

} // namespace

int main(int argc, char *argv[]) {
    // Printing needs fonts, so a Gui application; every other command starts faster without one.
    if (kartolino::cli::runsPrintCommand(argc, argv)) {
        kartolino::cli::useOffscreenWithoutDisplay();
        QGuiApplication app(argc, argv);
        return runArguments();
    }
    QCoreApplication app(argc, argv);
    return runArguments();
}
