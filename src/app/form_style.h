#pragma once
// Fonts and the program icon shared by the windows.

#include <QFont>
#include <QIcon>
#include <limits>

class QWidget;

namespace kartolino {

// The faces the forms were designed with. They are rarely installed here, so each falls back to
// its nearest metric look-alike.
enum class FormFace { SansSerif, Arial, TimesNewRoman };

QFont formFont(FormFace face, int pixelHeight, bool bold = false);

// The program icon in all its drawn sizes.
QIcon programIcon();

// A control laid out for a narrower font than the one installed: grows to its text from its
// top-left corner up to maxWidth; a text still too wide gets a narrowed font (at most to 80 %).
// Without maxWidth it just grows to its text.
void fitToText(QWidget *widget, int maxWidth = std::numeric_limits<int>::max());

} // namespace kartolino
