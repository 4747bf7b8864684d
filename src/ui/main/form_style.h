#pragma once
// Fonts and the program icon shared by the windows.

#include <QFont>
#include <QIcon>

namespace kartolino {

// The faces the forms were designed with. They are rarely installed here, so each falls back to
// its nearest metric look-alike.
enum class FormFace { SansSerif, Arial, TimesNewRoman };

QFont formFont(FormFace face, int pixelHeight, bool bold = false);

// The program icon in all its drawn sizes.
QIcon programIcon();

} // namespace kartolino
