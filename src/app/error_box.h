#pragma once
// The program's error box, shared by every window: caption "Kartolino", error icon, one OK button.

#include <QString>

namespace kartolino {

// Shows text modally, with the closing full stop every error text gets (withFullStop()).
void showErrorBox(const QString &text);

} // namespace kartolino
