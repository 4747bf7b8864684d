#pragma once
// Fonts, the program icon and the sizing and typing rules shared by the windows.

#include <QFont>
#include <QIcon>
#include <limits>

class QLineEdit;
class QString;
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

// Typing into edit stops at `limit` UTF-16 units; a longer text the program puts in stays whole
// until the user shortens it.
void limitTyping(QLineEdit *edit, int limit);
// Puts text into edit whole, whatever its typing limit.
void setWholeText(QLineEdit *edit, const QString &text);

} // namespace kartolino
