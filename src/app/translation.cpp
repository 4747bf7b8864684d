/*
 * Installs Qt's German catalogue once per process, with a function-local static remembering
 * success.
 */
#include "app/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kartolino {

bool installGermanQtTranslation() {
    static QTranslator *translator = nullptr;
    if (translator)
        return true;
    auto *candidate = new QTranslator(QCoreApplication::instance());
    if (!candidate->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(candidate)) {
        // The static stays null after a failure, so a later call tries again.
        delete candidate;
        return false;
    }
    translator = candidate;
    return true;
}

} // namespace kartolino
