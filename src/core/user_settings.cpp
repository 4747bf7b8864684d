/*
 * Opens Qt's settings with Kartolino as organization and application name.
 */
#include "core/user_settings.h"

namespace kartolino {

QSettings userSettings() {
    return QSettings(QStringLiteral("Kartolino"), QStringLiteral("Kartolino"));
}

} // namespace kartolino
