#pragma once
// The user's settings, kept by Qt where the platform keeps them (on Linux ~/.config/Kartolino).

#include <QSettings>

namespace kartolino {

QSettings userSettings();

} // namespace kartolino
