// kartolino-cli: the address book from the command line, on the same core as the window.

#include "cli/commands.h"

#include <QCoreApplication>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return kartolino::cli::run(args, QCoreApplication::applicationDirPath());
}
