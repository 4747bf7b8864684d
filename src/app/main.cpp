// Kartolino: one copy per session, the code page of the records, German texts, then the window.

#include "app/translation.h"
#include "core/data_folder.h"
#include "core/single_instance.h"
#include "store/codepage.h"
#include "ui/common/error_box.h"
#include "ui/common/form_style.h"
#include "ui/common/message_box.h"
#include "ui/main/main_window.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[]) {
    // Taken before anything else and held until the process ends; the kernel releases it.
    const kartolino::InstanceLock lock =
        kartolino::acquireSingleInstanceLock(kartolino::singleInstanceLockPath());

    QApplication app(argc, argv);
    if (lock.state == kartolino::InstanceLockState::HeldByOther) {
        const QString text = QStringLiteral("Kartolino ist bereits geöffnet");
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        kartolino::showMessageBox({QStringLiteral("Information"), text});
        return 0;
    }

    kartolino::installGermanQtTranslation();
    // The application's name, not its display name: Qt would append a display name to every
    // window title ("Kartolino  — Kartolino").
    QApplication::setApplicationName(QStringLiteral("Kartolino"));
    QApplication::setWindowIcon(kartolino::programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("kartolino"));

    const kartolino::CodePageChoice choice = kartolino::chooseCodePage();
    if (!choice.codePage) {
        kartolino::showErrorBox(QString::fromStdString(choice.error));
        return 1;
    }

    MainWindow window(kartolino::chooseDataFolder(QCoreApplication::applicationDirPath()), *choice.codePage);
    window.show();
    // A benchmark aid (bench/startup.sh): the program ends as soon as its list is complete, without
    // closing its window (which may offer the reseller's page).
    // KARTOLINO_QUIT_WHEN_SHOWN ends it once the window is there, whether its list is or not.
    const auto end = [] { QCoreApplication::exit(0); };
    if (qEnvironmentVariableIsSet("KARTOLINO_QUIT_WHEN_SHOWN")) {
        // At once: a listing still running would otherwise be waited for.
        QMetaObject::invokeMethod(
            &app, [] { std::_Exit(0); }, Qt::QueuedConnection);
    } else if (qEnvironmentVariableIsSet("KARTOLINO_QUIT_WHEN_LISTED")) {
        if (window.book().isBusy())
            QObject::connect(&window.book(), &kartolino::AddressBook::listed, &app, end,
                             Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(&app, end, Qt::QueuedConnection);
    }
    return app.exec();
}
